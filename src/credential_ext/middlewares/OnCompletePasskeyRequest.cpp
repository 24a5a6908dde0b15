/*
 * Maps the registration, assertion and cancellation actions onto the extension context's matching
 * calls, made synchronously; every action, handled or not, gets no stream.
 */
#include "credential_ext/middlewares/OnCompletePasskeyRequest.h"

#include <QDebug>

namespace keyvane::ext {

MaybeStream OnCompletePasskeyRequest::process(const AppAction& action) {
    if (const auto* registration = action.as<AppAction::completeRegistrationRequest>()) {
        extensionContext_->completeRegistrationRequest(registration->credential);
    } else if (const auto* assertion = action.as<AppAction::completeAuthenticationRequest>()) {
        extensionContext_->completeAssertionRequest(assertion->credential);
    } else if (const auto* cancel = action.as<AppAction::cancelRequest>()) {
        // An empty reason is not logged, but the cancel code is still passed on.
        if (!cancel->reason.empty()) {
            qWarning().noquote() << "The request is refused:" << QString::fromStdString(cancel->reason);
        }
        extensionContext_->cancelRequest(cancel->code);
    }
    return std::nullopt;
}

} // namespace keyvane::ext
