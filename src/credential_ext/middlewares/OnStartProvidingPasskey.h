#pragma once

#include "credential_ext/middlewares/ExtMiddleware.h"
#include "shared/copies/PasskeyCopiesProtocol.h"
#include "shared/storage/TokenStorageProtocol.h"

#include <memory>

namespace keyvane::ext {

// Starts the sign-in of a request that names one passkey: finds its record at the request's
// relying party, among the records as the copies show them (PasskeyCopiesProtocol::
// recordedPasskeys: never a passkey that a deletion took off its token), by the credential
// identifier the request names, or by the user handle when it names none (a user handle is
// unique only within its relying party, and one account on two tokens has one handle on
// both), and chooses it, as a tap in the passkey choice does. A credential identifier whose
// passkey is another user's than the request's user handle refuses the request.
class OnStartProvidingPasskey final : public ExtMiddleware {
public:
    OnStartProvidingPasskey();

    MaybeStream process(const AppAction& action) override;

private:
    std::shared_ptr<PasskeyCopiesProtocol> passkeyCopies_;
    std::shared_ptr<TokenStorageProtocol> tokenStorage_;
};

} // namespace keyvane::ext
