#pragma once

#include "keyvane/state/AppAction.h"
#include "keyvane/state/AppState.h"
#include "keyvane/state/OnboardingEvent.h"
#include "shared/redux/OnboardingStatus.h"

#include <optional>

namespace keyvane::app {

// Which onboarding step follows which: the views send only what the user did, the
// master-password middleware its success, each as AppAction::onboardingEvent, and the step it
// leads to is decided here, from the state alone; the program's store sends it (AppStore).
struct OnboardingSteps {
    // The step that follows `status` after `event`; nothing where the event has no place at
    // that step (its button is not there), so the step stays. Skipping the master password
    // skips biometric unlock too, which needs it; without a sensor the biometric step is left
    // out.
    static std::optional<OnboardingStatus> next(OnboardingStatus status, OnboardingEvent event, bool hasBiometry);

    // The action that moves the state's onboarding on after `event`, or nothing: outside the
    // onboarding (before the first-launch decision, or with the onboarding not shown, as when
    // the settings set the master password up), and where the step stays.
    static std::optional<AppAction> followUp(const AppState& state, OnboardingEvent event);
};

} // namespace keyvane::app
