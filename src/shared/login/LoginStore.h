#pragma once

#include "flowkeep/MainExecutor.h"
#include "flowkeep/Store.h"
#include "flowkeep/Subscription.h"
#include "shared/login/LoginAction.h"
#include "shared/login/LoginState.h"
#include "shared/login/LoginSteps.h"

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace keyvane {

// A program's store that follows a verified login with what the login was for, by the
// program's own rule `loginFollowUp(state, serial)` (found where State is declared): the
// listing after a Synchronise, the deletion the user confirmed, the registration or the
// sign-in of the extension's request. The core owns that step, so the work finishes whether or
// not a window or its view model is still there to see the verdict.
//
// The verdict arrives inside the store's notification of it; the follow-up is sent a step
// later on the store's main executor, by the purpose the state records at that moment, and
// never once the store is gone. Main thread only, like the store.
template <class State, class Action>
    requires std::derived_from<State, LoginState> && CarriesLoginCases<Action>
class LoginStore : public flowkeep::Store<State, Action> {
    using Base = flowkeep::Store<State, Action>;

public:
    template <class R>
    LoginStore(State initialState, R reducer, typename Base::MiddlewareList middlewares,
               flowkeep::MainExecutor& executor)
        : Base(std::move(initialState), std::move(reducer), std::move(middlewares), executor) {
        seen_ = this->state().loginViewState;
        subscription_ = this->observe([this](const State& state) { changed(state); });
    }

private:
    void changed(const State& state) {
        const LoginViewState before = std::exchange(seen_, state.loginViewState);
        if (auto serial = LoginSteps::verified(before, state.loginViewState)) {
            this->executor().post([this, alive = std::weak_ptr<bool>(alive_), serial = std::move(*serial)] {
                if (alive.expired()) {
                    return;
                }
                if (auto action = loginFollowUp(this->state(), serial)) {
                    this->send(std::move(*action));
                }
            });
        }
    }

    // The login window's state as last weighed.
    LoginViewState seen_;
    // Steps posted but not yet run check it: they run only while the store exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    flowkeep::Subscription subscription_;
};

} // namespace keyvane
