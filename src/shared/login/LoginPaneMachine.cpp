#include "shared/login/LoginPaneMachine.h"

#include "shared/errors/CaseEnum.h"

#include <algorithm>
#include <variant>

namespace keyvane {

LoginPaneMachine::Pane LoginPaneMachine::unlockPane(MasterPasswordState masterPasswordState, const TokenInfo& token) {
    if (masterPasswordState == MasterPasswordState::disabled) {
        return Pane::enterPin{token};
    }
    return Pane::enterMasterPassword{token};
}

const TokenInfo* LoginPaneMachine::token(const Pane& pane) {
    if (const auto* wait = pane.as<Pane::waitForSpecificToken>()) {
        return &wait->token;
    }
    if (const auto* entry = pane.as<Pane::enterPin>()) {
        return &entry->token;
    }
    if (const auto* entry = pane.as<Pane::enterMasterPassword>()) {
        return &entry->token;
    }
    return nullptr;
}

bool LoginPaneMachine::isSamePane(const Pane& a, const Pane& b) {
    if (a.value.index() != b.value.index()) {
        return false;
    }
    const auto* first = token(a);
    const auto* second = token(b);
    return first == nullptr || second == nullptr ? first == second : first->serial == second->serial;
}

const TokenInfo* LoginPaneMachine::storedToken(const std::vector<TokenInfo>& tokens, const std::string& serial) {
    auto token =
        std::find_if(tokens.begin(), tokens.end(), [&](const TokenInfo& stored) { return stored.serial == serial; });
    return token == tokens.end() ? nullptr : &*token;
}

namespace {

// The token being logged in to went away, or another token of its serial came: back to waiting
// for it when the login must happen on that token, otherwise to the list (or to waiting when
// nothing is connected). A token that went away leaves the choice to the user; once a token of
// a shared serial is the only one again, it is chosen as before.
void leaveIfGone(LoginViewState& login, const TokenInfo& token, bool& autoSelect, const LoginPaneContext& context) {
    using Pane = LoginDisplayViewState;
    const auto& connected = login.connectedTokens;
    if (connected.contains(token.serial) && !connected.isShared(token.serial)) {
        return;
    }
    if (!connected.contains(token.serial)) {
        autoSelect = false;
    }
    login.verificationStatus = PinVerificationStatus::notVerified{};
    if (context.awaitedSerial) {
        login.loginDisplayViewState = Pane::waitForSpecificToken{token};
    } else if (!login.connectedTokens.empty()) {
        login.loginDisplayViewState = Pane::tokenList{};
    } else {
        login.loginDisplayViewState = Pane::waitForAnyToken{};
    }
}

} // namespace

void LoginPaneMachine::receiveTokenEvents(LoginViewState& login, const std::vector<TokenMonitoringEvent>& events,
                                          const LoginPaneContext& context) {
    auto& connected = login.connectedTokens;
    login.tokensReported = true;
    // An arrival replaces the member with its serial and a removal takes every member with
    // its serial away, so a token announced twice never lingers as a second member. Tokens
    // that share a serial are one member, marked shared, which no pane unlocks.
    for (const auto& event : events) {
        std::visit(Overloaded{
                       [&](const TokenMonitoringEvent::addConnectedToken& arrival) { connected.insert(arrival.token, arrival.sharedSerial); },
                       [&](const TokenMonitoringEvent::removeToken& removal) { connected.remove(removal.serial); },
                       [&](const TokenMonitoringEvent::addUnreadableToken& arrival) {
                           login.unreadableSlots.insert(arrival.slot);
                       },
                       [&](const TokenMonitoringEvent::removeUnreadableToken& removal) {
                           login.unreadableSlots.erase(removal.slot);
                       },
                   },
                   event.value);
    }

    bool autoSelect = login.isTokenAutoSelectionActive;
    const auto count = connected.size();
    if (count >= 2) {
        autoSelect = false;
    }
    const auto enter = [&](const TokenInfo& token) { return unlockPane(context.masterPasswordState, token); };

    auto& pane = login.loginDisplayViewState;
    const Pane before = pane;
    std::visit(Overloaded{
                   [](const Pane::waitForTouch&) {},
                   [&](const Pane::waitForSpecificToken& wait) {
                       // The pane's own value: it is the token the user asked for. While
                       // another token shares its serial, neither is it: the pane waits.
                       if (connected.contains(wait.token.serial) && !connected.isShared(wait.token.serial)) {
                           pane = enter(wait.token);
                       }
                   },
                   [&](const Pane::enterPin& entry) { leaveIfGone(login, entry.token, autoSelect, context); },
                   [&](const Pane::enterMasterPassword& entry) {
                       leaveIfGone(login, entry.token, autoSelect, context);
                   },
                   [&](const Pane::waitForAnyToken&) {
                       if (autoSelect) {
                           if (count == 1) {
                               const auto& only = *connected.begin();
                               pane = connected.isActionable(only) ? enter(only) : Pane(Pane::tokenList{});
                           }
                       } else if (count >= 1) {
                           pane = Pane::tokenList{};
                       }
                   },
                   [&](const Pane::tokenList&) {
                       if (count == 0) {
                           if (!context.awaitedSerial) {
                               pane = Pane::waitForAnyToken{};
                           } else if (const auto* token = context.storedTokens
                                                              ? storedToken(*context.storedTokens, *context.awaitedSerial)
                                                              : nullptr) {
                               pane = Pane::waitForSpecificToken{*token};
                           }
                       } else if (count == 1) {
                           const auto& only = *connected.begin();
                           if (autoSelect && connected.isActionable(only)) {
                               pane = enter(only);
                               autoSelect = false;
                           }
                       } else {
                           const TokenInfo* actionable = nullptr;
                           std::size_t actionableCount = 0;
                           for (const auto& token : connected) {
                               if (connected.isActionable(token)) {
                                   actionable = &token;
                                   ++actionableCount;
                               }
                           }
                           if (actionableCount == 1) {
                               pane = enter(*actionable);
                           }
                       }
                   },
               },
               before.value);
    login.isTokenAutoSelectionActive = autoSelect;
}

void LoginPaneMachine::masterPasswordStateChanged(LoginViewState& login, MasterPasswordState state) {
    auto& pane = login.loginDisplayViewState;
    if (state == MasterPasswordState::disabled) {
        if (const auto* entry = pane.as<Pane::enterMasterPassword>()) {
            pane = Pane::enterPin{entry->token};
        }
    }
}

void LoginPaneMachine::startMonitoring(LoginViewState& login) {
    login.isTokenAutoSelectionActive = true;
    login.tokenMonitoringRun = nextTokenMonitoringRun(login.tokenMonitoringRun);
    login.tokensReported = false;
    login.unreadableSlots.clear();
    login.monitoringEnd = MonitoringEnd::none;
}

void LoginPaneMachine::stopMonitoring(LoginViewState& login) {
    login.tokenMonitoringRun = nextTokenMonitoringRun(login.tokenMonitoringRun);
    login.tokensReported = false;
    login.connectedTokens.clear();
    login.unreadableSlots.clear();
    login.monitoringEnd = MonitoringEnd::none;
}

void LoginPaneMachine::newLogin(LoginViewState& login) {
    login.verificationStatus = PinVerificationStatus::notVerified{};
}

void LoginPaneMachine::verifiedWorkFailed(LoginViewState& login) {
    if (!login.verificationStatus.is<PinVerificationStatus::success>()) {
        return;
    }
    login.verificationStatus = PinVerificationStatus::notVerified{};
    // Left as it was, the password typed again would bring the same unlock, which is no change
    // and leads nowhere. The PIN pane keeps it: there it only says why the PIN is asked for.
    if (login.loginDisplayViewState.is<Pane::enterMasterPassword>()) {
        login.authStatus = LoginAuthStatus::unknown;
    }
}

} // namespace keyvane
