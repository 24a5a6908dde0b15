#pragma once

#include "shared/identities/CredentialIdentityStoreProtocol.h"
#include "shared/redux/ExtensionError.h"
#include "shared/middlewares/MiddlewareSupport.h"

#include <memory>

namespace keyvane {

// Publishing passkeys to AutoFill needs the extension turned on: go on with startSync when it
// is, or once the user agrees to turn it on; a refusal is reported, and so is a consent that
// could not be recorded (with the file's error, which names the file).
template <class Action>
class OnSyncingButtonPressed final : public flowkeep::Middleware<Action> {
public:
    OnSyncingButtonPressed() : autofillExtensionHelper_(Dependencies::get(keyvane::autofillExtensionHelper)) {}

    std::optional<flowkeep::ActionStream<Action>> process(const Action& action) override {
        if (!action.template is<typename Action::syncingButtonPressed>()) {
            return std::nullopt;
        }
        return flowkeep::runTask<Action>([helper = autofillExtensionHelper_](const flowkeep::ActionSink<Action>& sink) {
            try {
                if (helper->isEnabled() || helper->requestToTurnOnExtension()) {
                    sink.yield(typename Action::startSync{});
                } else {
                    sink.yield(typename Action::handleError{
                        AnyError(ExtensionError(ExtensionError::userDeniedExtensionRequest{}))});
                }
            } catch (...) {
                yieldCurrentError<Action>(sink);
            }
        });
    }

private:
    std::shared_ptr<AutofillExtensionHelperProtocol> autofillExtensionHelper_;
};

} // namespace keyvane
