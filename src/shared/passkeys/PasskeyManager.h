#pragma once

#include "shared/files/GroupDirectory.h"
#include "shared/files/SecureFile.h"
#include "shared/passkeys/PasskeyManagerProtocol.h"
#include "shared/passkeys/PasskeyMetadata.h"
#include "shared/pkcs11/Pkcs11ManagerProtocol.h"
#include "shared/pkcs11/Pkcs11Object.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keyvane {

// Lists and deletes the passkeys on the tokens that the PKCS#11 manager keeps open. It holds
// no state but the manager, so overlapping calls need no serialising of their own: each listing
// or deletion runs as one job on the PKCS#11 executor and handles its objects one after the
// other.
//
// A listing or deletion searches the token a fixed number of times whatever the number of
// passkeys: once for the metadata objects and once for all private keys, whose CKA_ID are then
// matched in memory. A search walks every object of some tokens (SoftHSM2 among them), so a
// search per passkey would make listing quadratic.
//
// A registration in any process holds the token's registration lock (a file of the group
// directory) until its outcome is settled, and notes the passkey it makes beside the lock
// (RegistrationHold). A listing tidies up only when it can take that lock at its start,
// without waiting, and holds it to its end: it takes the passkeys of a note left by a
// registration that never settled off the token, then destroys orphaned metadata. Nothing
// else is ever removed: a token is shared with other programs, whose objects may look like
// ours, so an object goes only when our own metadata or a note names it.
//
// The lock is named after the token's short serial, which two tokens may share; the note after
// what tells the token from every other (registrationNotePath), so that a listing of one token
// never acts on, nor clears, another's note. The lock keeps the name that every version of
// both programs takes: a version running beside this one is kept out of this one's
// registrations, and this one out of its own, by the same file. Two tokens of one short serial
// only wait for each other's registrations. A note that versions before kept under the short
// serial (shortSerialRegistrationNotePath) is still acted on, under the same lock, for the
// identifiers our metadata on this token names; only those leave it, as the rest may be
// another token's.
//
// A listing or deletion stands only when the token's session is logged in before it and still
// after its last search: a search on a session that lost its login finds no private object.
//
// Key generation and signing belong to the extension: its manager, derived from this one,
// adds them.
class PasskeyManager : public virtual PasskeyManagerProtocol {
public:
    // Reads the PKCS#11 manager from the registry.
    PasskeyManager();
    // The registrations' locks are files of the folder, by default the group directory.
    explicit PasskeyManager(std::shared_ptr<Pkcs11ManagerProtocol> pkcsManager,
                            std::optional<std::filesystem::path> lockFolder = std::nullopt);

    std::shared_ptr<Pkcs11TokenProtocol> getToken(const std::string& serial) override;
    std::vector<PasskeyCredentials> getCredentials(const std::string& serial) override;
    std::vector<ListedPasskey> listPasskeys(const std::string& serial) override;
    // The hold must not outlive this manager.
    std::unique_ptr<RegistrationHold> holdForRegistration(const std::string& serial,
                                                          const std::function<void()>& waiting) override;
    void deleteCredentials(const std::set<Bytes>& keyIds, const std::string& serial) override;

    // The private key whose CKA_ID is the identifier, or nothing: one search of the token.
    // Several keys, or an empty identifier (which could match another application's key
    // without an identifier), are errors.
    std::optional<Pkcs11Object> findPrivateKey(const Pkcs11TokenProtocol& token, const Bytes& keyId) const;

private:
    // Which tokens a registration note may speak for: the one it is named after, or every token
    // of a short serial (the note of versions before).
    enum class NoteOf { thisToken, tokensOfTheShortSerial };

    // Runs the body on the token of the serial as one job, checking that its session is logged
    // in before and after: listing an unlogged session would find no private objects and read as
    // "no passkeys". `operation` names the job in the error of a login lost meanwhile.
    void withLoggedInToken(const std::string& serial, const char* function, const char* operation,
                           const std::function<void(const Pkcs11TokenProtocol&)>& body);
    // The same on a token already found.
    static void withLoggedIn(const Pkcs11TokenProtocol& token, const char* function, const char* operation,
                             const std::function<void()>& body);

    // The lock file that a registration of the token holds and a listing takes, without
    // waiting, before it decides about orphans.
    std::filesystem::path registrationLockPath(const std::string& serial) const;
    // That lock, exclusive, if no registration holds it now; nothing otherwise, or when the lock
    // file cannot be used (logged): orphans then stay where they are.
    std::optional<SharedFileLock> lockOutRegistrations(const std::string& serial) const;
    // Takes the passkeys that the note names off the token (private key, metadata object and a
    // public key left with their identifier), in a job on a logged-in session, under the
    // registration lock, and clears the note: the token's own note whole, a note of the short
    // serial of what was acted on alone. A note that cannot be read or written fails with
    // FileError.
    void rollBackNoted(const Pkcs11TokenProtocol& token, const std::filesystem::path& note, NoteOf of,
                       const char* function) const;
    // Takes the passkeys off the token: of each identifier, a public key of the pair first (a
    // registration may have ended before removing it), then the private key, then the metadata
    // object. By a note (onlyWithMetadata), only identifiers that our metadata object names:
    // the note may be damaged, or left before the object was written, and another program's
    // keys may carry the identifier.
    // Answers the identifiers it acted on.
    // Of the identifiers asked for and not in `gone`, those whose private key is still on the
    // token; nothing when that cannot be told (the token fails, or its login is lost).
    std::optional<std::set<Bytes>> keyedAmong(const Pkcs11TokenProtocol& token, const std::set<Bytes>& keyIds,
                                              const std::set<Bytes>& gone) const;
    std::set<Bytes> rollBack(const Pkcs11TokenProtocol& token, std::set<Bytes> keyIds, bool onlyWithMetadata,
                             const char* function, const char* operation) const;
    // The same in a listing, for both notes of the token, where a note that is not ours to read
    // is logged and left.
    void rollBackNotedIfReadable(const Pkcs11TokenProtocol& token, const std::string& serial) const;
    // Destroys, of each passkey named, the private key and then the metadata object, and a
    // private key of the identifier whose metadata is gone. Adds to `gone`, as it goes, each
    // identifier whose private key is off the token, so that a failure midway can tell what it
    // took off already.
    void destroyPasskeys(const Pkcs11TokenProtocol& token, const std::set<Bytes>& keyIds, const char* function,
                         const char* operation, std::set<Bytes>& gone) const;

    std::shared_ptr<Pkcs11ManagerProtocol> pkcsManager_;
    GroupFolder lockFolder_;
};

// The note of the registrations under way on the token, in the folder of the registration
// locks: "registration-<uniqueId>.note", so that tokens sharing a short serial never share it.
std::filesystem::path registrationNotePath(const std::filesystem::path& folder, const Pkcs11TokenProtocol& token);
// Where versions before kept that note: "registration-<short serial in hex>.note", beside the
// lock, shared by every token of the short serial.
std::filesystem::path shortSerialRegistrationNotePath(const std::filesystem::path& folder, const std::string& serial);

// The search for passkey metadata objects: the data-object template with passkeyObjectId().
Pkcs11Template passkeyMetadataTemplate();

// DER object identifier 1.2.840.10045.3.1.7: the curve P-256, CKA_EC_PARAMS of passkeys' keys.
const Bytes& p256Parameters();
// The public key that a registration generates with its passkey's private key, CKA_ID and
// CKA_LABEL aside: a P-256 key kept on the token. Also the search for one that a registration
// which never settled left, by the identifier its note names.
Pkcs11Template passkeyPublicKeyTemplate();

} // namespace keyvane
