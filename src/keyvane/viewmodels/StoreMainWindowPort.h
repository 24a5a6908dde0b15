/*
 * Adapts a flowkeep store to MainWindowPort. Reads go through select, which copies the login and
 * settings flags, the onboarding flag, the alert and the credential list's tokens, credentials and
 * listed serials into a MainWindowSlice. Each operation wraps one Action case and sends it through
 * the bridge. The bridge, the login port and the settings port are all built from the one store
 * handed to the constructor. observe registers the same select with the bridge, so subscribers get
 * a slice rather than the whole state.
 */
#pragma once

#include "flowkeep/Store.h"
#include "keyvane/viewmodels/MainWindowPort.h"
#include "keyvane/viewmodels/StoreSettingsPort.h"
#include "shared/viewmodels/StoreBridge.h"
#include "shared/viewmodels/StoreLoginPort.h"

#include <utility>

namespace keyvane::app {

// The main window's port over the main program's store. State needs `navigationState` (its
// `loginPurpose`, `showSettings`, `alert` and `onboardingState.isOnboardingShown`) and
// `credentialListState`; Action the cases named by the operations. It owns the login sheet's
// port and the settings sheet's.
template <class State, class Action>
class StoreMainWindowPort final : public MainWindowPort {
public:
    explicit StoreMainWindowPort(flowkeep::Store<State, Action>& store)
        : bridge_(store), login_(store), settings_(store) {}

    // Static, so observe can pass it as a plain function. The login sheet counts as shown whenever
    // loginPurpose holds any value, whatever the purpose.
    static MainWindowSlice select(const State& state) {
        const auto& navigation = state.navigationState;
        return MainWindowSlice{navigation.loginPurpose.has_value(),
                               navigation.showSettings,
                               navigation.onboardingState.isOnboardingShown,
                               navigation.alert,
                               state.credentialListState.tokens,
                               state.credentialListState.credentials,
                               state.credentialListState.listedSerials};
    }

    // Uses the same select as observe, so a pulled slice and a pushed one agree.
    MainWindowSlice slice() const override { return select(bridge_.state()); }
    flowkeep::Subscription observe(std::function<void(const MainWindowSlice&)> onChange) override {
        // The template keyword is needed because bridge_ depends on the class's parameters;
        // without it select< would parse as a less-than.
        return bridge_.template select<MainWindowSlice>(&StoreMainWindowPort::select, std::move(onChange));
    }
    views::LoginStorePort& loginPort() override { return login_; }
    views::SettingsStorePort& settingsPort() override { return settings_; }

    void syncingButtonPressed() override { send(typename Action::syncingButtonPressed{}); }
    void startEnteringMasterPasswordSettings() override {
        send(typename Action::startEnteringMasterPasswordSettings{});
    }
    void resetPersistentData() override { send(typename Action::resetPersistentData{}); }
    void deleteButtonPressed(CredentialsDeleteRequest request) override {
        send(typename Action::deleteButtonPressed{std::move(request)});
    }
    void deleteToken(const std::string& serial) override { send(typename Action::deleteToken{serial}); }
    void dismissLoginView() override { send(typename Action::dismissLoginView{}); }
    void quitMasterPasswordSettings() override { send(typename Action::quitMasterPasswordSettings{}); }
    void hideAlert() override { send(typename Action::hideAlert{}); }

private:
    // Every operation reaches the store only through this one path.
    void send(Action action) { bridge_.send(std::move(action)); }

    views::StoreBridge<State, Action> bridge_;
    views::StoreLoginPort<State, Action> login_;
    StoreSettingsPort settings_;
};

} // namespace keyvane::app
