#include "keyvane/state/AppReducer.h"

#include "shared/login/LoginPaneMachine.h"
#include "shared/login/LoginReduction.h"

#include <variant>

namespace keyvane::app {

namespace {

using Pane = LoginDisplayViewState;

// Applies one action to the state. One handler per case: a case without a handler does not
// compile. The cases shared with the extension go to LoginReduction, after what they mean to
// this program alone.
class Reduction {
public:
    explicit Reduction(AppState& state) : state_(state) {}

    template <LoginCase Case>
    void operator()(const Case& action) {
        login(action);
    }
    void operator()(const AppAction::startSync& action) {
        state_.navigationState.loginPurpose = LoginPuprose::justSync{};
        login(action);
    }
    void operator()(const AppAction::dismissLoginView& action) {
        state_.navigationState.loginPurpose.reset();
        login(action);
    }

    // The damaged PIN cache is told until the user has closed its alert, once a run: an alert
    // shown already is not replaced, and one that replaces it leaves the damage to be told at
    // the next time it is met (the next activation of the window, as a rule).
    void operator()(const AppAction::pinCacheUnreadable& action) {
        auto& navigation = state_.navigationState;
        if (!navigation.pinCacheDamageTold && !navigation.alert) {
            navigation.alert = AppAlert(action.error);
        }
        login(action);
    }
    void operator()(const AppAction::hideAlert& action) {
        auto& navigation = state_.navigationState;
        if (navigation.alert && navigation.alert->kind() == AppAlert::pinCacheDamaged) {
            navigation.pinCacheDamageTold = true;
        }
        login(action);
    }

    void operator()(const AppAction::updateOnboardingStatus& action) {
        state_.navigationState.onboardingState.onboardingStatus = action.status;
    }
    void operator()(const AppAction::updateMasterPasswordError& action) {
        state_.navigationState.masterPassInputState.error = action.error;
    }
    void operator()(const AppAction::updateBiometryType& action) { state_.biometryType = action.type; }
    void operator()(const AppAction::deleteButtonPressed& action) {
        state_.navigationState.loginPurpose = LoginPuprose::deleteCredentials{action.request};
        LoginPaneMachine::newLogin(state_.loginViewState);
        if (const auto* token =
                LoginPaneMachine::storedToken(state_.credentialListState.tokens, action.request.tokenSerial)) {
            state_.loginViewState.loginDisplayViewState = Pane::waitForSpecificToken{*token};
        }
    }
    void operator()(const AppAction::removeDeletedCredentials& action) {
        // By key identifier alone, as the records' deletion goes. A list read before the removal
        // (the window's activation while the deletion ran) may still name the passkeys and no
        // longer replaces it; a list read after it does.
        std::erase_if(state_.credentialListState.credentials, [&](const PasskeyCredentials& passkey) {
            return action.request.credsIds.contains(passkey.keyId);
        });
        if (action.removedAt > state_.credentialListState.credentialsRead) {
            state_.credentialListState.credentialsRead = action.removedAt;
        }
    }
    void operator()(const AppAction::hideOnboarding&) {
        state_.navigationState.onboardingState.isOnboardingShown = false;
    }
    void operator()(const AppAction::quitMasterPasswordSettings&) {
        state_.navigationState.showSettings = false;
        state_.navigationState.masterPassInputState.error.reset();
    }
    void operator()(const AppAction::hideMasterPasswordInput&) {
        state_.navigationState.masterPassInputState.isShown = false;
        state_.navigationState.masterPassInputState.error.reset();
    }
    void operator()(const AppAction::startEnteringMasterPasswordSettings&) {
        state_.navigationState.showSettings = true;
        if (state_.masterPasswordState != MasterPasswordState::disabled) {
            state_.navigationState.masterPassInputState.isShown = true;
        }
    }
    void operator()(const AppAction::firstLaunch&) { state_.navigationState.onboardingState.isOnboardingShown = true; }
    // The records of the token, or all of them, are on their way out: what a listing wrote of
    // them is no longer known to be there.
    void operator()(const AppAction::deleteToken& action) {
        state_.credentialListState.listedSerials.erase(action.serial);
    }
    void operator()(const AppAction::resetPersistentData&) { state_.credentialListState.listedSerials.clear(); }

    // Work that only middlewares carry out; an onboarding event is followed by its step, which
    // the store sends (AppStore).
    void operator()(const AppAction::onboardingEvent&) {}
    void operator()(const AppAction::enableExtension&) {}
    void operator()(const AppAction::enterMasterPasswordSettings&) {}
    void operator()(const AppAction::setBiometry&) {}
    void operator()(const AppAction::deleteCredentials&) {}
    void operator()(const AppAction::setupMasterPassword&) {}
    void operator()(const AppAction::changeMasterPassword&) {}
    void operator()(const AppAction::finishEnterMasterPasswordSettings&) {}
    void operator()(const AppAction::disableMasterPassword&) {}

private:
    template <LoginCase Case>
    void login(const Case& action) {
        LoginReduction(state_, state_.navigationState.alert, LoginContext{deletionSerial()})(action);
    }

    // The token whose passkeys are to be deleted: the login must happen on that one.
    std::optional<std::string> deletionSerial() const {
        const auto& purpose = state_.navigationState.loginPurpose;
        if (const auto* deletion = purpose ? purpose->as<LoginPuprose::deleteCredentials>() : nullptr) {
            return deletion->request.tokenSerial;
        }
        return std::nullopt;
    }

    AppState& state_;
};

} // namespace

AppState AppReducer::reduce(AppState state, const AppAction& action) const {
    std::visit(Reduction(state), action.value);
    return state;
}

} // namespace keyvane::app
