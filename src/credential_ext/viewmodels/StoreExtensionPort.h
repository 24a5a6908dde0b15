/*
 * Adapts a flowkeep store to the extension views' port. select flattens the store's State into an
 * ExtensionSlice. slice() applies it to the bridge's current state, and observe() hands the same
 * function to the bridge so that subscribers receive slices rather than whole states. Each
 * operation sends one Action case through the bridge, while login operations go to a separate
 * StoreLoginPort over the same store.
 */
#pragma once

#include "credential_ext/viewmodels/ExtensionStorePort.h"
#include "shared/viewmodels/StoreBridge.h"
#include "shared/viewmodels/StoreLoginPort.h"

#include <utility>

namespace keyvane::ext::views {

// The extension views' port over a request's store. State needs `navigationState.alert` and
// `.loginPurpose` (a case enumeration of auth{selectedCred}, completeRegistration, justSync),
// `credentialListState`, `registrationState`, `registrationWait` and the free functions `passkeysForRequest(state)`
// and `sitePasskeysOnStoredTokens(state)` (found where State is declared); Action needs the
// cases of the port's operations, under the same names.
template <class State, class Action>
class StoreExtensionPort final : public ExtensionStorePort {
public:
    explicit StoreExtensionPort(flowkeep::Store<State, Action>& store) : bridge_(store), login_(store) {}

    // A pure function of the state, used both for one-off reads and as the bridge's selector;
    // every field not set below keeps ExtensionSlice's default.
    static ExtensionSlice select(const State& state) {
        ExtensionSlice slice;
        slice.alert = state.navigationState.alert;
        // With no login purpose the slice's purpose keeps its default; any case other than auth
        // and completeRegistration maps to justSync.
        if (const auto& purpose = state.navigationState.loginPurpose) {
            using Purpose = std::decay_t<decltype(*purpose)>;
            // The template keyword is required here because the purpose's type depends on State.
            if (purpose->template is<typename Purpose::auth>()) {
                slice.purpose = LoginPurposeKind::auth;
            } else if (purpose->template is<typename Purpose::completeRegistration>()) {
                slice.purpose = LoginPurposeKind::completeRegistration;
            } else {
                slice.purpose = LoginPurposeKind::justSync;
            }
        }
        slice.tokens = state.credentialListState.tokens;
        // Both lists come from State's free functions, found by argument-dependent lookup on the
        // state.
        slice.credentials = passkeysForRequest(state);
        slice.sitePasskeys = sitePasskeysOnStoredTokens(state);
        // Without a registration state, hasRegistration, the user name and the relying party keep
        // their defaults.
        if (state.registrationState) {
            slice.hasRegistration = true;
            slice.registrationUserName = state.registrationState->username;
            slice.registrationRelyingParty = state.registrationState->relyingPartyId;
        }
        slice.registrationWait = state.registrationWait;
        return slice;
    }

    // Recomputes the whole slice on every call; nothing is cached.
    ExtensionSlice slice() const override { return select(bridge_.state()); }
    flowkeep::Subscription observe(std::function<void(const ExtensionSlice&)> onChange) override {
        // The template keyword is needed because bridge_'s type depends on State and Action.
        return bridge_.template select<ExtensionSlice>(&StoreExtensionPort::select, std::move(onChange));
    }
    keyvane::views::LoginStorePort& loginPort() override { return login_; }

    void appLaunched() override { send(typename Action::appLaunched{}); }
    void cancelRequest() override { send(typename Action::cancelRequest{}); }
    void dismissLoginView() override { send(typename Action::dismissLoginView{}); }
    void hideAlert() override { send(typename Action::hideAlert{}); }
    void syncingButtonPressed() override { send(typename Action::syncingButtonPressed{}); }
    void credForAuthenticationSelected(const PasskeyCredentials& credential) override {
        send(typename Action::credForAuthenticationSelected{credential});
    }
    void completeRegistrationButtonIsPressed() override {
        send(typename Action::completeRegistrationButtonIsPressed{});
    }

private:
    // Takes the action by value and moves it on, so each operation's temporary case is not copied
    // again.
    void send(Action action) { bridge_.send(std::move(action)); }

    // Both members are built from the same store reference; bridge_ is declared first, so it is
    // also constructed first.
    keyvane::views::StoreBridge<State, Action> bridge_;
    keyvane::views::StoreLoginPort<State, Action> login_;
};

} // namespace keyvane::ext::views
