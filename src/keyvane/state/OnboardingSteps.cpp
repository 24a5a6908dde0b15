/*
 * Prints onboarding events and decides which onboarding step comes next. followUp gives no step
 * unless a status is decided and the onboarding is shown. Otherwise it passes the status, the
 * event and whether a biometry type is known to next, and wraps the step that next returns as
 * updateOnboardingStatus.
 */
#include "keyvane/state/OnboardingSteps.h"

namespace keyvane::app {

std::ostream& operator<<(std::ostream& out, OnboardingEvent event) {
    switch (event) {
    case OnboardingEvent::continuePressed:
        return out << "continuePressed";
    case OnboardingEvent::skipPressed:
        return out << "skipPressed";
    case OnboardingEvent::masterPasswordSetUp:
        return out << "masterPasswordSetUp";
    }
    // Reached only by a value outside the three enumerators; it prints the raw number.
    return out << "OnboardingEvent(" << static_cast<int>(event) << ")";
}

std::optional<OnboardingStatus> OnboardingSteps::next(OnboardingStatus status, OnboardingEvent event,
                                                      bool hasBiometry) {
    switch (event) {
    case OnboardingEvent::continuePressed:
        // Continue belongs only to the warning step; from any other step it leaves the status as
        // it is.
        if (status == OnboardingStatus::payAttention) {
            return OnboardingStatus::masterPassword;
        }
        return std::nullopt;
    case OnboardingEvent::skipPressed:
        // Skipping from the password or biometry step ends the onboarding; elsewhere it changes
        // nothing.
        if (status == OnboardingStatus::masterPassword || status == OnboardingStatus::biometry) {
            return OnboardingStatus::completed;
        }
        return std::nullopt;
    case OnboardingEvent::masterPasswordSetUp:
        switch (status) {
        // A password set up from an earlier step leads to the masterPassword step rather than past
        // it.
        case OnboardingStatus::enableExtension:
        case OnboardingStatus::payAttention:
            return OnboardingStatus::masterPassword;
        case OnboardingStatus::masterPassword:
            // Example: a password set up at masterPassword with biometryType faceID leads to
            // biometry; with none it leads to completed.
            return hasBiometry ? OnboardingStatus::biometry : OnboardingStatus::completed;
        case OnboardingStatus::biometry:
        case OnboardingStatus::completed:
            return OnboardingStatus::completed;
        }
        // Reached only by a status outside the enumerators, which then gets no step.
        break;
    }
    return std::nullopt;
}

std::optional<AppAction> OnboardingSteps::followUp(const AppState& state, OnboardingEvent event) {
    const auto& onboarding = state.navigationState.onboardingState;
    const auto& status = onboarding.onboardingStatus;
    if (!status || !onboarding.isOnboardingShown) {
        return std::nullopt;
    }
    // hasBiometry is true for any biometry type other than none.
    if (auto step = next(*status, event, state.biometryType != BiometryType::none)) {
        return AppAction::updateOnboardingStatus{*step};
    }
    return std::nullopt;
}

} // namespace keyvane::app
