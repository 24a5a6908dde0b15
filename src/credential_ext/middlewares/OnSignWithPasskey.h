#pragma once

#include "credential_ext/middlewares/ExtMiddleware.h"
#include "credential_ext/passkey_manager/ExtensionPasskeyManagerProtocol.h"
#include "credential_ext/state/AppState.h"
#include "shared/copies/PasskeyCopiesProtocol.h"
#include "shared/pkcs11/Pkcs11ManagerProtocol.h"
#include "shared/storage/TokenStorageProtocol.h"

#include <memory>

namespace keyvane::ext {

// The assertion ceremony, after the login to the chosen passkey's token: refreshes the
// records of that token, signs the authenticator data and the client-data hash on the token
// with the key that the refresh's listing found (a passkey that listing no longer holds is
// credsNotFound) and completes the request with the assertion. Records and identities that cannot be written
// are logged, never a reason to refuse a signature: a sign-in needs no free disk.
//
// It knows the request it answers: a passkey that the request does not admit (another relying
// party, or not among the credentials the request allows) is refused before anything is
// signed, and the assertion names the request's relying party. One ceremony runs at a time.
// A sign-in is the follow-up of the verified login to the passkey's token: its failures are
// reported as that (FailedWork::loginFollowUp).
class OnSignWithPasskey final : public ExtMiddleware {
public:
    explicit OnSignWithPasskey(AuthState request);

    MaybeStream process(const AppAction& action) override;

private:
    AuthState request_;
    std::shared_ptr<Pkcs11ManagerProtocol> pkcsManager_;
    std::shared_ptr<ExtensionPasskeyManagerProtocol> passkeyManager_;
    std::shared_ptr<TokenStorageProtocol> tokenStorage_;
    std::shared_ptr<PasskeyCopiesProtocol> passkeyCopies_;
    CeremonyGuard guard_;
};

} // namespace keyvane::ext
