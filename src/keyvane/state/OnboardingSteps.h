#pragma once

#include "keyvane/state/AppAction.h"
#include "keyvane/state/AppState.h"
#include "shared/redux/OnboardingStatus.h"

#include <optional>
#include <ostream>

namespace keyvane::app {

// What the user did at an onboarding step whose next step the program decides by itself. The
// steps that ask the system (turning the extension or biometric unlock on) move on by the
// system's answer instead, in their middlewares, and the last step's button ends the
// onboarding.
enum class OnboardingEvent {
    continuePressed,     // the warning after a refused extension was read
    skipPressed,         // "not now"
    masterPasswordSetUp, // the master password typed in the step's sheet is set
};

std::ostream& operator<<(std::ostream& out, OnboardingEvent event);

// Which onboarding step follows which: the views send only what the user did, and the step it
// leads to is decided here, from the state alone.
struct OnboardingSteps {
    // The step that follows `status` after `event`; nothing where the event has no place at
    // that step (its button is not there), so the step stays. Skipping the master password
    // skips biometric unlock too, which needs it; without a sensor the biometric step is left
    // out.
    static std::optional<OnboardingStatus> next(OnboardingStatus status, OnboardingEvent event, bool hasBiometry);

    // The action that moves the state's onboarding on after `event`, or nothing: before the
    // first-launch decision, and where the step stays.
    static std::optional<AppAction> followUp(const AppState& state, OnboardingEvent event);
};

} // namespace keyvane::app
