#include "shared/login/LoginReduction.h"

#include "shared/login/LoginPaneMachine.h"
#include "shared/redux/TokenMonitoringError.h"

#include <algorithm>
#include <vector>

namespace keyvane {

using Pane = LoginDisplayViewState;

namespace {

// Takes a list unless the list shown was read later (see ReadStamp).
template <class Item>
void takeLatestRead(std::vector<Item>& shown, ReadStamp& shownRead, const std::vector<Item>& list, ReadStamp readAt) {
    if (shownRead.yieldsTo(readAt)) {
        shown = list;
        shownRead = std::max(shownRead, readAt);
    }
}

} // namespace

void LoginReduction::operator()(const login_action::handleError& action) {
    alert_ = AppAlert::reported(action.error);
    // The watch for tokens ended: the login window can no longer tell what is plugged in.
    if (action.error.is<TokenMonitoringError>()) {
        state_.loginViewState.monitoringEnd =
            alert_->kind() == AppAlert::moduleNotLoaded ? MonitoringEnd::moduleNotLoaded : MonitoringEnd::failed;
    }
    // A login that failed without a verdict on the PIN ends here.
    state_.loginViewState.isLoginInProgress = false;
    // Only the failure of the work a verified login led to spends that login's success. Any
    // other alert (the monitoring ending, a cached PIN that could not be looked up) may come
    // while that work still runs: taking the success back then would let the pane take a new
    // attempt, whose success would start the same work a second time.
    if (action.failed == FailedWork::loginFollowUp) {
        LoginPaneMachine::verifiedWorkFailed(state_.loginViewState);
    }
}

void LoginReduction::operator()(const login_action::performLoginOnToken& action) {
    // A new login has no verdict yet: the one it brings is new, also when it is the same as the
    // last (a second success after the work of the first one failed is followed up again).
    LoginPaneMachine::newLogin(state_.loginViewState);
    state_.loginViewState.isLoginInProgress = true;
    state_.loginViewState.isCachedPinLogin = !action.pin.has_value();
}

void LoginReduction::operator()(const login_action::receiveTokenEvents& action) {
    // A list of a run that has been stopped or replaced would bring its tokens back.
    if (action.monitoringRun != state_.loginViewState.tokenMonitoringRun) {
        return;
    }
    const LoginPaneContext context{state_.masterPasswordState, context_.awaitedSerial,
                                   &state_.credentialListState.tokens};
    LoginPaneMachine::receiveTokenEvents(state_.loginViewState, action.events, context);
}

void LoginReduction::operator()(const login_action::selectConnectedToken& action) {
    // A token whose serial another connected token shares is listed, never unlocked.
    if (state_.loginViewState.connectedTokens.isShared(action.token.serial)) {
        return;
    }
    state_.loginViewState.loginDisplayViewState = LoginPaneMachine::unlockPane(state_.masterPasswordState, action.token);
}

void LoginReduction::operator()(const login_action::updateTokenList& action) {
    auto& lists = state_.credentialListState;
    takeLatestRead(lists.tokens, lists.tokensRead, action.tokens, action.readAt);
}

void LoginReduction::operator()(const login_action::updateCredentialsList& action) {
    auto& lists = state_.credentialListState;
    takeLatestRead(lists.credentials, lists.credentialsRead, action.credentials, action.readAt);
    // Also when a later read is shown already: that read came after this listing's write.
    if (action.listedSerial) {
        lists.listedSerials.insert(*action.listedSerial);
    }
}

void LoginReduction::operator()(const login_action::enumerateCredentials& action) {
    // Until this listing has written what it finds, the records may lag behind the token.
    state_.credentialListState.listedSerials.erase(action.serial);
}

void LoginReduction::operator()(const login_action::updatePinVerificationStatus& action) {
    auto& login = state_.loginViewState;
    login.verificationStatus = action.status;
    login.isLoginInProgress = false;
    // The token refused the cached PIN, which the login deletes from the cache: the unlock that
    // led to it has nothing left to unlock. Choosing the token again asks afresh instead of
    // sending the PIN that is gone.
    if (login.isCachedPinLogin && action.status.is<PinVerificationStatus::incorrect>()) {
        login.authStatus = LoginAuthStatus::unknown;
        login.storedPinState = StoredPinState::absent;
    }
    login.isCachedPinLogin = false;
}

void LoginReduction::operator()(const login_action::updateMasterPasswordState& action) {
    state_.masterPasswordState = action.state;
    if (action.state == MasterPasswordState::disabled) {
        state_.pinCacheState.protection = DeviceKeyBackend::none;
    } else if (action.protection) {
        state_.pinCacheState.protection = *action.protection;
    }
    LoginPaneMachine::masterPasswordStateChanged(state_.loginViewState, action.state);
}

void LoginReduction::operator()(const login_action::setPassAuth& action) {
    state_.loginViewState.authStatus = action.status;
}

void LoginReduction::operator()(const login_action::setMasterPassAuthError& action) {
    state_.loginViewState.masterPassAuthError = action.error;
}

void LoginReduction::operator()(const login_action::setPinExist& action) {
    state_.loginViewState.storedPinState = action.state;
}

void LoginReduction::operator()(const login_action::setPinCacheHasPins& action) {
    state_.pinCacheState.hasPins = action.hasPins;
}

void LoginReduction::operator()(const login_action::switchToPinView& action) {
    state_.loginViewState.loginDisplayViewState = Pane::enterPin{action.token};
}

void LoginReduction::operator()(const login_action::startMonitoring&) {
    LoginPaneMachine::startMonitoring(state_.loginViewState);
}

void LoginReduction::operator()(const login_action::stopMonitoring&) {
    LoginPaneMachine::stopMonitoring(state_.loginViewState);
}

// A new login starts, or the sheet closes: either way the next one waits for any token. A new
// login starts without the verdict of the last one.
void LoginReduction::operator()(const login_action::startSync&) {
    LoginPaneMachine::newLogin(state_.loginViewState);
    state_.loginViewState.loginDisplayViewState = Pane::waitForAnyToken{};
}

void LoginReduction::operator()(const login_action::dismissLoginView&) {
    state_.loginViewState.loginDisplayViewState = Pane::waitForAnyToken{};
}

void LoginReduction::operator()(const login_action::hideAlert&) { alert_.reset(); }

} // namespace keyvane
