#pragma once

// The road of one login sheet as a program's store sees it with no window, for the tests of the
// store's follow-up of a verified login in both programs.

#include "flowkeep/Store.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/errors/Error.h"
#include "shared/login/LoginStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keyvane::testing {

// Keeps the printed form of every action that reaches a store's middlewares.
template <class Action>
class PrintedActions final : public flowkeep::Middleware<Action> {
public:
    std::optional<flowkeep::ActionStream<Action>> process(const Action& action) override {
        actions.push_back(action.description());
        return std::nullopt;
    }
    std::vector<std::string> actions;
};

// One road of expectEachVerdictOfTheSheetFollowedUpOnce (below), by the master password of
// `initial`.
template <class State, class Action, class Reducer>
void expectEachVerdictFollowedUpOnce(State initial, Action purpose, const std::string& followUp) {
    using Pane = LoginDisplayViewState;
    using Store = LoginStore<State, Action>;
    flowkeep::VirtualClockExecutor executor;
    auto recorder = std::make_shared<PrintedActions<Action>>();
    initial.loginViewState.verificationStatus = PinVerificationStatus::success{};
    Store store(std::move(initial), Reducer{}, typename Store::MiddlewareList{recorder}, executor);
    const auto followUps = [&] {
        executor.runUntilIdle();
        return std::count_if(recorder->actions.begin(), recorder->actions.end(),
                             [&](const std::string& line) { return line.rfind(followUp + "(", 0) == 0; });
    };
    const auto verifiedLogin = [&] {
        // The cached PIN in the master-password pane, the typed one in the PIN pane.
        const bool typed = store.state().loginViewState.loginDisplayViewState.template is<Pane::enterPin>();
        std::optional<SecretText> pin;
        if (typed) {
            pin.emplace("12345678");
        }
        store.send(typename Action::performLoginOnToken{"A", std::move(pin)});
        store.send(typename Action::updatePinVerificationStatus{PinVerificationStatus::success{}});
    };

    store.send(std::move(purpose));
    const TokenInfo tokenA{"Label A", "Model", "A", "1.0.2.3", 64000, 1000, true};
    store.send(typename Action::receiveTokenEvents{{TokenMonitoringEvent::addConnectedToken{tokenA}},
                                                   store.state().loginViewState.tokenMonitoringRun});
    const auto& pane = store.state().loginViewState.loginDisplayViewState;
    ASSERT_TRUE(pane.template is<Pane::enterPin>() || pane.template is<Pane::enterMasterPassword>())
        << ::testing::PrintToString(pane);
    EXPECT_EQ(followUps(), 0) << "a success of an earlier login is no verdict of this one";

    verifiedLogin();
    EXPECT_EQ(followUps(), 1);
    store.send(typename Action::handleError{AnyError(TextError("the records are locked"))});
    store.send(typename Action::hideAlert{});
    verifiedLogin();
    EXPECT_EQ(followUps(), 2) << "the login made again after its work failed is followed up too";
}

// From a success left over from an earlier login (whose sheet no view closed, so nothing but the
// core can have ended it): `purpose` asks for a new login, token A arrives (its PIN pane, or its
// master-password pane with a master password: both are tried), the login is verified, the work
// it led to fails with an alert (closed, the sheet still open), and the login is verified again.
// The leftover success leads to nothing; each of the two verdicts leads once to the program's
// follow-up, the action named `followUp`.
template <class State, class Action, class Reducer>
void expectEachVerdictOfTheSheetFollowedUpOnce(const State& initial, const Action& purpose,
                                               const std::string& followUp) {
    for (const auto masterPassword : {MasterPasswordState::disabled, MasterPasswordState::enabled}) {
        SCOPED_TRACE(masterPassword == MasterPasswordState::disabled ? "the PIN pane" : "the master-password pane");
        State state = initial;
        state.masterPasswordState = masterPassword;
        expectEachVerdictFollowedUpOnce<State, Action, Reducer>(std::move(state), purpose, followUp);
    }
}

} // namespace keyvane::testing
