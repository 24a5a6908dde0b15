/*
 * Writes the login window's state and its parts as one-line readable text. Each case-enum pane,
 * verdict or event is written as its case name plus its payload, and each enum as its case name.
 * The LoginViewState operator builds its text from the other operators here, so a change to one
 * case's wording shows up in every state written out.
 */
#include "shared/login/LoginViewState.h"

#include "shared/redux/StateDescription.h"
#include "shared/redux/TokenMonitoringEvent.h"

namespace keyvane {

std::ostream& operator<<(std::ostream& out, const LoginDisplayViewState& pane) {
    // std::visit with Overloaded runs the lambda for the case the pane holds; a case added to
    // LoginDisplayViewState without a branch here stops the build.
    std::visit(Overloaded{
                   [&](const LoginDisplayViewState::waitForTouch& touch) {
                       out << "waitForTouch(seconds: " << touch.seconds << ")";
                   },
                   [&](const LoginDisplayViewState::waitForSpecificToken& wait) {
                       out << "waitForSpecificToken(" << describeToken(wait.token) << ")";
                   },
                   [&](const LoginDisplayViewState::enterPin& enter) {
                       out << "enterPin(" << describeToken(enter.token) << ")";
                   },
                   [&](const LoginDisplayViewState::enterMasterPassword& enter) {
                       out << "enterMasterPassword(" << describeToken(enter.token) << ")";
                   },
                   [&](const LoginDisplayViewState::waitForAnyToken&) { out << "waitForAnyToken"; },
                   [&](const LoginDisplayViewState::tokenList&) { out << "tokenList"; },
               },
               pane.value);
    return out;
}

std::ostream& operator<<(std::ostream& out, const PinVerificationStatus& status) {
    // Only incorrect carries a payload, so it is handled first; incorrect{3} prints
    // "incorrect(3)", and a token that does not tell its attempts gives "incorrect(unknown)".
    if (const auto* wrong = status.as<PinVerificationStatus::incorrect>()) {
        out << "incorrect(";
        if (wrong->attemptsLeft) {
            out << *wrong->attemptsLeft;
        } else {
            out << "unknown";
        }
        return out << ")";
    }
    // With three cases, anything that is neither incorrect nor success is notVerified.
    return out << (status.is<PinVerificationStatus::success>() ? "success" : "notVerified");
}

std::ostream& operator<<(std::ostream& out, LoginAuthStatus status) {
    switch (status) {
    case LoginAuthStatus::unknown:
        return out << "unknown";
    case LoginAuthStatus::failed:
        return out << "failed";
    case LoginAuthStatus::passedByMasterPassword:
        return out << "passedByMasterPassword";
    case LoginAuthStatus::passedByBiometry:
        return out << "passedByBiometry";
    }
    // Reached only for a value outside the four named cases, such as one cast from an int, which
    // is printed by number, e.g. "LoginAuthStatus(7)".
    return out << "LoginAuthStatus(" << static_cast<int>(status) << ")";
}

std::ostream& operator<<(std::ostream& out, const LoginViewState& state) {
    out << "{pane: " << state.loginDisplayViewState << ", connectedTokens: [";
    // The separator is empty before the first token, so two tokens print as "[a, b]" with no
    // leading comma.
    const char* separator = "";
    for (const auto& token : state.connectedTokens) {
        // Tokens whose serial another connected token shares are marked, since no PIN is offered
        // for either of them.
        out << separator << describeToken(token) << (state.connectedTokens.isShared(token.serial) ? " shared" : "");
        separator = ", ";
    }
    out << "], verificationStatus: " << state.verificationStatus << ", authStatus: " << state.authStatus
        << ", masterPassAuthError: ";
    if (state.masterPassAuthError) {
        out << *state.masterPassAuthError;
    } else {
        out << "none";
    }
    out << ", storedPinState: " << state.storedPinState
        << ", autoSelection: " << (state.isTokenAutoSelectionActive ? "on" : "off")
        << ", monitoringRun: " << state.tokenMonitoringRun << (state.tokensReported ? ", tokens reported" : "");
    // The prefix goes only before the first slot and spaces go before the rest, so an empty set
    // prints nothing; std::set keeps the slots sorted.
    const char* before = ", unreadable tokens in slots ";
    for (const auto& slot : state.unreadableSlots) {
        out << before << slot;
        before = " ";
    }
    // Left out while the run has not failed, keeping the usual line short.
    if (state.monitoringEnd != MonitoringEnd::none) {
        out << ", monitoring ended: " << state.monitoringEnd;
    }
    // Both flags are written only when set, like "tokens reported" above.
    return out << (state.isLoginInProgress ? ", login in progress" : "")
               << (state.isCachedPinLogin ? ", cached PIN" : "") << "}";
}

std::ostream& operator<<(std::ostream& out, const TokenMonitoringEvent& event) {
    // Every monitoring event case has a branch; sharedSerial adds " shared" to an arrival.
    std::visit(Overloaded{
                   [&](const TokenMonitoringEvent::addConnectedToken& arrival) {
                       out << "addConnectedToken(" << describeToken(arrival.token) << (arrival.sharedSerial ? " shared" : "") << ")";
                   },
                   [&](const TokenMonitoringEvent::removeToken& removal) { out << "removeToken(" << removal.serial << ")"; },
                   [&](const TokenMonitoringEvent::addUnreadableToken& arrival) {
                       out << "addUnreadableToken(slot " << arrival.slot << ")";
                   },
                   [&](const TokenMonitoringEvent::removeUnreadableToken& removal) {
                       out << "removeUnreadableToken(slot " << removal.slot << ")";
                   },
               },
               event.value);
    return out;
}

std::ostream& operator<<(std::ostream& out, MonitoringEnd end) {
    switch (end) {
    case MonitoringEnd::none:
        return out << "none";
    case MonitoringEnd::moduleNotLoaded:
        return out << "moduleNotLoaded";
    case MonitoringEnd::failed:
        return out << "failed";
    }
    // Same fallback as for LoginAuthStatus, for a value outside the three cases.
    return out << "MonitoringEnd(" << static_cast<int>(end) << ")";
}

} // namespace keyvane
