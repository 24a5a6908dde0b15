#pragma once

#include "shared/dependencies/DependencyRegistry.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/pkcs11/Pkcs11TokenProtocol.h"
#include "shared/model/PasskeyCredentials.h"
#include "shared/utils/Bytes.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace keyvane {

// A passkey as one listing found it on its token: what the records keep of it and its private
// key as that listing's key search found it (the handle in the token's session then). It is
// what a sign-in hands from the listing that refreshed its records to the signature, so the
// token is listed once per sign-in. The handle says which key to sign with, never that the key
// is still there: the signature checks that on the token first (sign).
struct ListedPasskey {
    PasskeyCredentials credentials;
    Pkcs11Object privateKey;

    bool operator==(const ListedPasskey&) const = default;
};

// What a registration holds while its passkey is incomplete on the token (holdForRegistration),
// and its note of the passkey it makes: a file of the group directory that outlives the
// process. A registration that ends before its outcome is settled (killed, the display gone,
// the token pulled out, the login lost) leaves the note, and whoever holds the token's
// registration lock next, this program or the other, takes the passkey it names off the token
// before anything lists it. Both fail with FileError.
class RegistrationHold {
public:
    virtual ~RegistrationHold() = default;
    // Notes, written through to the disk, that the registration makes the passkey with this
    // identifier: called before its first write on the token.
    virtual void noteUnderWay(const Bytes& keyId) = 0;
    // Takes the passkey that this registration made off the token, in one job on its logged-in
    // session: a public key of the identifier, the private key, and the metadata object last,
    // so that an interruption leaves what the next holder of the lock finishes by the note.
    // The note keeps naming it until settle. Fails with PasskeyManagerError.
    virtual void takeBack(const Bytes& keyId) = 0;
    // The passkey's outcome is settled: it stays (and is answered only after this returns), or
    // it is off the token. The note no longer names it.
    virtual void settle(const Bytes& keyId) = 0;
};

// The passkeys on a connected token, as both programs use them. Every failure is a
// PasskeyManagerError. The token's session must be logged in for everything but getToken and
// holdForRegistration. Generating a passkey's key pair and signing with it belong to the
// extension's build alone (ExtensionPasskeyManagerProtocol, which extends this one).
class PasskeyManagerProtocol {
public:
    virtual ~PasskeyManagerProtocol() = default;

    // The open token with the serial; none is tokenNotFound, and a serial that more than one
    // connected token has is sharedSerial: every operation below finds its token here first,
    // so none reaches either of two tokens that share a serial.
    virtual std::shared_ptr<Pkcs11TokenProtocol> getToken(const std::string& serial) = 0;
    // The passkeys in the order the token lists their metadata objects. Unless a registration
    // holds the token, first takes off it the passkeys that notes of unsettled registrations
    // name (RegistrationHold), then destroys metadata objects whose private key is gone, once
    // the session is known to be still logged in after the key search; no other object is
    // touched; skips (and logs) a metadata object that cannot be read, leaving it on the
    // token. A session that is not logged in before the listing, or no longer after its last
    // search, is an error (nothing found after a lost login is destroyed), never a short list.
    virtual std::vector<PasskeyCredentials> getCredentials(const std::string& serial) = 0;
    // The same listing (one job, the same checks and tidying up), each passkey with its
    // private key.
    virtual std::vector<ListedPasskey> listPasskeys(const std::string& serial) = 0;
    // While the answer lives, no other registration of this token starts in any process and no
    // listing tidies the token up: a registration holds it from before its duplicate check
    // until its outcome is settled, so its check and its metadata object are one step for other
    // registrations, and a listing never takes its metadata object, whose key does not exist
    // yet, for an orphan, nor acts on its note. Waits while another registration or a listing
    // that is tidying up holds it, and then calls `waiting` first, so that the user can be told
    // why nothing happens. Once held, the passkeys that notes of unsettled registrations name
    // are taken off the token (the session must be logged in then) and the notes cleared;
    // failing that, the hold is given up and the failure thrown (a note that is not ours to
    // read as FileError).
    virtual std::unique_ptr<RegistrationHold> holdForRegistration(const std::string& serial,
                                                                  const std::function<void()>& waiting) = 0;
    // Destroys, for each listed key identifier, the private key and then the metadata object
    // (an interruption in between leaves metadata that a listing removes), and a private key of
    // the identifier whose metadata is gone already. Fails like a listing when the session is
    // not logged in, or no longer after its last search. The token destroys one object per
    // call: a failure after a private key went is partlyDeleted, which names the passkeys whose
    // key is off the token (deleted, whatever became of their metadata) and the others.
    virtual void deleteCredentials(const std::set<Bytes>& keyIds, const std::string& serial) = 0;
};

std::shared_ptr<PasskeyManagerProtocol> makeLivePasskeyManager();

// The extension's entry installs its own manager (one that signs) under this key too.
inline const DependencyKey<PasskeyManagerProtocol> passkeyManager{"passkeyManager", makeLivePasskeyManager,
                                                                  makeLivePasskeyManager};

} // namespace keyvane
