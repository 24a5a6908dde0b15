#pragma once

#include "keyvane/middlewares/AppMiddleware.h"
#include "shared/identities/CredentialIdentityStoreProtocol.h"
#include "shared/passkeys/PasskeyManagerProtocol.h"
#include "shared/storage/CredentialsStorageProtocol.h"

namespace keyvane::app {

// Deletes the chosen passkeys from the token and from the records, publishes the identities
// without them, then asks for a fresh listing of the token.
//
// Once the token has deleted them, the deletion is done whatever follows: the state's list
// drops them after the copies' writes, and should their records or the published identities
// not be written (a full disk, a folder that takes no writes), the alert says that the
// passkeys are deleted and which copy could not be updated, and why (StaleCopiesError). The
// identities are published without them even when their records stay; no listing follows
// then, as it would fail the same way and its alert would hide this one. The next listing of
// the token corrects both.
class OnDeleteCredentials final : public AppMiddleware {
public:
    OnDeleteCredentials();
    MaybeStream process(const AppAction& action) override;

private:
    std::shared_ptr<PasskeyManagerProtocol> passkeyManager_;
    std::shared_ptr<CredentialsStorageProtocol> credentialsStorage_;
    std::shared_ptr<CredentialIdentityStoreProtocol> credentialIdentityStore_;
};

} // namespace keyvane::app
