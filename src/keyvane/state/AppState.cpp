/*
 * Prints the program's whole state as one line for logs and test messages, and names each biometry
 * type. The state printer writes the navigation first (alert, onboarding, login purpose, settings
 * sheet and prompt), then the login view, the stored tokens, the passkey count, the PIN cache and
 * the biometry, with a placeholder word for each absent optional.
 */
#include "keyvane/state/AppState.h"

#include "shared/redux/StateDescription.h"

namespace keyvane::app {

const char* describeBiometry(BiometryType type) {
    switch (type) {
    case BiometryType::none:
        return "none";
    case BiometryType::touchID:
        return "touchID";
    case BiometryType::faceID:
        return "faceID";
    case BiometryType::opticID:
        return "opticID";
    }
    // Reached only by a value outside the four named cases, such as one cast from an integer; with
    // no default in the switch the compiler can warn when an enumerator is added.
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, const AppState& state) {
    const auto& navigation = state.navigationState;
    out << "AppState{alert: ";
    if (navigation.alert) {
        out << *navigation.alert;
    } else {
        out << "none";
    }
    out << ", onboarding: ";
    // An unset status means the first-launch decision is still to come.
    if (navigation.onboardingState.onboardingStatus) {
        out << *navigation.onboardingState.onboardingStatus;
    } else {
        out << "undecided";
    }
    // The shown flag is appended only when set, right after the status.
    out << (navigation.onboardingState.isOnboardingShown ? " (shown)" : "") << ", loginPurpose: ";
    if (navigation.loginPurpose) {
        out << *navigation.loginPurpose;
    } else {
        out << "none";
    }
    out << ", showSettings: " << (navigation.showSettings ? "true" : "false")
        << ", prompt: " << (navigation.masterPassInputState.isShown ? "shown" : "hidden");
    if (navigation.masterPassInputState.error) {
        out << " (" << *navigation.masterPassInputState.error << ")";
    }
    // Printed only when true, so most states leave it out.
    if (navigation.pinCacheDamageTold) {
        out << ", pinCacheDamageTold";
    }
    out << ", login: " << state.loginViewState << ", storedTokens: [";
    // Empty before the first token and ", " after it, so three tokens print as [a, b, c] with no
    // trailing comma.
    const char* separator = "";
    for (const auto& token : state.credentialListState.tokens) {
        out << separator << describeToken(token);
        separator = ", ";
    }
    // Passkeys print as a count only, never their contents.
    return out << "], passkeys: " << state.credentialListState.credentials.size()
               << ", hasPins: " << (state.pinCacheState.hasPins ? "true" : "false")
               << ", protection: " << state.pinCacheState.protection
               << ", biometry: " << describeBiometry(state.biometryType) << ", masterPassword: " << state.masterPasswordState << "}";
}

} // namespace keyvane::app
