#pragma once

#include <ostream>

namespace keyvane::app {

// What happened at an onboarding step whose next step the program decides by itself
// (OnboardingSteps). The steps that ask the system (turning the extension or biometric unlock
// on) move on by the system's answer instead, in their middlewares, and the last step's button
// ends the onboarding.
enum class OnboardingEvent {
    continuePressed,     // the warning after a refused extension was read
    skipPressed,         // "not now"
    masterPasswordSetUp, // the master password is set up (its middleware's success)
};

std::ostream& operator<<(std::ostream& out, OnboardingEvent event);

} // namespace keyvane::app
