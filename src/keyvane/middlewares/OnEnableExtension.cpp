#include "keyvane/middlewares/OnEnableExtension.h"

namespace keyvane::app {

OnEnableExtension::OnEnableExtension() : autofillExtensionHelper_(Dependencies::get(keyvane::autofillExtensionHelper)) {}

MaybeStream OnEnableExtension::process(const AppAction& action) {
    const auto* request = action.as<AppAction::enableExtension>();
    if (request == nullptr) {
        return std::nullopt;
    }
    return flowkeep::runTask<AppAction>(
        [helper = autofillExtensionHelper_, isOnboarding = request->isOnboarding](const AppActionSink& sink) {
            bool agreed = false;
            try {
                agreed = helper->requestToTurnOnExtension();
            } catch (...) {
                // The user agreed but it could not be recorded: the alert says why, and the
                // onboarding stays on its step, to be tried again once the file is mended.
                yieldCurrentError<AppAction>(sink);
                return;
            }
            if (isOnboarding) {
                sink.yield(AppAction::updateOnboardingStatus{agreed ? OnboardingStatus::masterPassword
                                                                    : OnboardingStatus::payAttention});
            }
        });
}

} // namespace keyvane::app
