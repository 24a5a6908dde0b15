#pragma once

#include "credential_ext/middlewares/ExtMiddleware.h"
#include "credential_ext/middlewares/RegistrationOutcome.h"
#include "credential_ext/passkey_manager/ExtensionPasskeyManagerProtocol.h"
#include "shared/identities/CredentialIdentityStoreProtocol.h"
#include "shared/storage/CredentialsStorageProtocol.h"

#include <memory>

namespace keyvane::ext {

class PasskeysLeftOnToken;

// The registration ceremony, after the login to the chosen token: holds the token against other
// registrations, refuses a second passkey for the same relying party and user name, writes the
// metadata object, has the token generate the key pair, publishes the identities with the new
// passkey, checks that the token now lists it and writes the token's records, and completes the
// request with the attestation. The check and the metadata object are one step for every
// registration of the token, in any process; the records are written last, so a publication
// that fails leaves no record of a passkey that is then taken off again.
//
// Whatever fails once the metadata object is written takes the new passkey off the token
// again (best effort), so the site is never left without a passkey that the token keeps and
// a retry is never refused as a duplicate. The records and identities that may name it are
// then written again from the token and the records, without it; one that cannot be (a disk
// that filled up meanwhile) is said with the failure (StaleCopiesError), since browsers would
// offer the passkey until the next sign-in. When the token's session lost its login, the
// passkey cannot be seen to be removed: that is logged, and the next ceremony of the request,
// after the user logged in again, removes it first. One ceremony runs at a time.
//
// The request may be answered cancelled while the ceremony runs (the window closes, the
// process is told to stop): the outcome then settles it. A ceremony that has not written yet
// stops; one that has takes its passkey off the token the same way, and raises no alert.
class OnCreatePasskey final : public ExtMiddleware {
public:
    explicit OnCreatePasskey(std::shared_ptr<RegistrationOutcome> outcome = std::make_shared<RegistrationOutcome>());
    ~OnCreatePasskey() override;

    MaybeStream process(const AppAction& action) override;

private:
    std::shared_ptr<ExtensionPasskeyManagerProtocol> passkeyManager_;
    std::shared_ptr<CredentialsStorageProtocol> credentialsStorage_;
    std::shared_ptr<CredentialIdentityStoreProtocol> credentialIdentityStore_;
    std::shared_ptr<RegistrationOutcome> outcome_;
    std::shared_ptr<PasskeysLeftOnToken> leftOnToken_;
    CeremonyGuard guard_;
};

} // namespace keyvane::ext
