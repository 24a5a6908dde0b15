#pragma once

#include "shared/copies/PasskeyCopiesProtocol.h"
#include "shared/identities/CredentialIdentityStoreProtocol.h"
#include "shared/storage/CredentialsStorageProtocol.h"

#include <mutex>

namespace keyvane {

// The copies over the three services. It keeps, in memory, the passkeys that a deletion took
// off their token while their records could not be written, and whether the identities still
// wait for a publication that failed: a program installs one (the main program's composition
// root for the whole run, the extension's entry for each request), so that every middleware
// sees them. Thread-safe.
class PasskeyCopies final : public PasskeyCopiesProtocol {
public:
    PasskeyCopies(std::shared_ptr<PasskeyManagerProtocol> passkeys, std::shared_ptr<CredentialsStorageProtocol> records,
                  std::shared_ptr<CredentialIdentityStoreProtocol> identities);

    TokenRefresh refreshFromToken(const std::string& serial) override;
    TokenDeletion deleteFromToken(const std::set<Bytes>& keyIds, const std::string& serial) override;
    std::optional<AnyError> forgetToken(const std::string& serial, const std::function<void()>& forget) override;
    std::vector<PasskeyCredentials> recordedPasskeys() override;
    std::optional<AnyError> publish(const Publication& change) override;

private:
    // Writes what earlier operations could not: the records of deleted passkeys, then the
    // identities. Failures leave them waiting.
    void catchUp();
    std::vector<PasskeyCredentials> withoutDeleted(std::vector<PasskeyCredentials> passkeys) const;

    std::shared_ptr<PasskeyManagerProtocol> passkeys_;
    std::shared_ptr<CredentialsStorageProtocol> records_;
    std::shared_ptr<CredentialIdentityStoreProtocol> identities_;
    mutable std::mutex mutex_;
    std::set<Bytes> deleted_;         // off their token, their records not written yet
    bool identitiesWaiting_ = false;  // the last publication failed
};

} // namespace keyvane
