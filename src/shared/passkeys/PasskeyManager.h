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
// matched in memory, and a listing that may tidy up once more for left public keys. A search
// walks every object of some tokens (SoftHSM2 among them), so a search per passkey would make
// listing quadratic.
//
// A registration in any process holds the token's registration lock (a file of the group
// directory) while its passkey is incomplete; a listing tidies up (orphaned metadata, public
// keys that registrations left) only when it can take that lock at its start, without waiting,
// and holds it to its end.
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
    std::unique_ptr<RegistrationHold> holdForRegistration(const std::string& serial,
                                                          const std::function<void()>& waiting) override;
    void deleteCredentials(const std::set<Bytes>& keyIds, const std::string& serial) override;

    // The private key whose CKA_ID is the identifier, or nothing: one search of the token.
    // Several keys, or an empty identifier (which could match another application's key
    // without an identifier), are errors.
    std::optional<Pkcs11Object> findPrivateKey(const Pkcs11TokenProtocol& token, const Bytes& keyId) const;

private:
    // Runs the body on the token of the serial as one job, checking that its session is logged
    // in before and after: listing an unlogged session would find no private objects and read as
    // "no passkeys". `operation` names the job in the error of a login lost meanwhile.
    void withLoggedInToken(const std::string& serial, const char* function, const char* operation,
                           const std::function<void(const Pkcs11TokenProtocol&)>& body);

    // The lock file that a registration of the token holds and a listing takes, without
    // waiting, before it decides about orphans.
    std::filesystem::path registrationLockPath(const std::string& serial) const;
    // That lock, exclusive, if no registration holds it now; nothing otherwise, or when the lock
    // file cannot be used (logged): orphans then stay where they are.
    std::optional<SharedFileLock> lockOutRegistrations(const std::string& serial) const;

    std::shared_ptr<Pkcs11ManagerProtocol> pkcsManager_;
    GroupFolder lockFolder_;
};

// The search for passkey metadata objects: the data-object template with passkeyObjectId().
Pkcs11Template passkeyMetadataTemplate();

// DER object identifier 1.2.840.10045.3.1.7: the curve P-256, CKA_EC_PARAMS of passkeys' keys.
const Bytes& p256Parameters();
// The public key that a registration generates with its passkey's private key, CKA_ID and
// CKA_LABEL aside: a P-256 key kept on the token. Also the search for those a registration left.
Pkcs11Template passkeyPublicKeyTemplate();

} // namespace keyvane
