#pragma once

// The road of one login sheet as a program's store sees it with no window, for the tests of the
// store's follow-up of a verified login in both programs.

#include "flowkeep/Store.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/errors/Error.h"
#include "shared/login/LoginStepRunner.h"
#include "shared/login/LoginStore.h"
#include "shared/storage/CredentialsStorageError.h"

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

// The services of one login sheet, answering at once: the PIN cache holds the token's PIN, the
// master password and the finger unlock it, and every login is verified. The login's follow-up
// (the action named `followUp`) fails the first time with an error of the records, not of the
// token; the next time it ends as a listing does: the token's passkeys are shown and the sheet
// closes.
template <class Action>
class SheetServices final : public flowkeep::Middleware<Action> {
public:
    SheetServices(std::string followUp, PasskeyCredentials listed)
        : followUp_(std::move(followUp)), listed_(std::move(listed)) {}

    std::optional<flowkeep::ActionStream<Action>> process(const Action& action) override {
        std::vector<Action> answer;
        if (action.template is<typename Action::validateMasterPassword>()) {
            answer.emplace_back(typename Action::setPassAuth{LoginAuthStatus::passedByMasterPassword});
        } else if (action.template is<typename Action::validateBio>()) {
            answer.emplace_back(typename Action::setPassAuth{LoginAuthStatus::passedByBiometry});
        } else if (action.template is<typename Action::checkHasPinForToken>()) {
            answer.emplace_back(typename Action::setPinExist{StoredPinState::exist});
        } else if (action.template is<typename Action::performLoginOnToken>()) {
            answer.emplace_back(typename Action::updatePinVerificationStatus{PinVerificationStatus::success{}});
        } else if (action.description().rfind(followUp_ + "(", 0) == 0) {
            if (++followUps == 1) {
                answer.emplace_back(typename Action::handleError{
                    AnyError(CredentialsStorageError::general("updateCredentials(_:for:)", "database is locked"))});
            } else {
                answer.emplace_back(typename Action::updateCredentialsList{{listed_}, ReadStamp::next()});
                answer.emplace_back(typename Action::dismissLoginView{});
            }
        } else {
            return std::nullopt;
        }
        auto [stream, sink] = flowkeep::ActionStream<Action>::make();
        for (auto& next : answer) {
            sink.yield(std::move(next));
        }
        sink.finish();
        return std::move(stream);
    }

    int followUps = 0;

private:
    std::string followUp_;
    PasskeyCredentials listed_;
};

// One road of expectEachPaneTakesANewAttemptAfterItsFollowUpFailed (below), by the master
// password state of `initial`.
template <class State, class Action, class Reducer>
void expectANewAttemptAfterTheFollowUpFailed(State initial, Action purpose, const std::string& followUp) {
    using Pane = LoginDisplayViewState;
    using Store = LoginStore<State, Action>;
    flowkeep::VirtualClockExecutor executor;
    const PasskeyCredentials onA{Bytes{1}, "example.com", "alice", Bytes{7, 7}, "A"};
    auto services = std::make_shared<SheetServices<Action>>(followUp, onA);
    Store store(std::move(initial), Reducer{}, typename Store::MiddlewareList{services}, executor);
    // The login's own steps, as while its window is on screen; nothing else of a view.
    LoginStepRunner<State, Action> steps(store);
    const auto settle = [&] { executor.advance(LoginSteps::biometryPause * 2); };
    // What the user does in the pane shown: the PIN or the master password, typed.
    const auto attempt = [&] {
        const auto& pane = store.state().loginViewState.loginDisplayViewState;
        if (pane.template is<Pane::enterPin>()) {
            store.send(typename Action::performLoginOnToken{"A", SecretText("12345678")});
        } else {
            ASSERT_TRUE(pane.template is<Pane::enterMasterPassword>()) << ::testing::PrintToString(pane);
            store.send(typename Action::validateMasterPassword{SecretText("123456")});
        }
        settle();
    };

    store.send(std::move(purpose));
    steps.appeared();
    const TokenInfo tokenA{"Label A", "Model", "A", "1.0.2.3", 64000, 1000, true};
    store.send(typename Action::receiveTokenEvents{{TokenMonitoringEvent::addConnectedToken{tokenA}},
                                                   store.state().loginViewState.tokenMonitoringRun});
    settle();
    if (store.state().masterPasswordState != MasterPasswordState::enabledWithBio) {
        EXPECT_EQ(services->followUps, 0);
        attempt();
    }
    ASSERT_EQ(services->followUps, 1) << "the first login is followed up";
    ASSERT_TRUE(store.state().navigationState.alert.has_value()) << "its failure shows";
    store.send(typename Action::hideAlert{});
    settle();
    EXPECT_EQ(services->followUps, 1) << "closing the alert is no new attempt";

    attempt();
    EXPECT_EQ(services->followUps, 2) << "the attempt after the failure is followed up";
    EXPECT_EQ(store.state().credentialListState.credentials, std::vector<PasskeyCredentials>{onA})
        << "the list is shown";
    EXPECT_FALSE(store.state().navigationState.loginPurpose.has_value()) << "the sheet is closed";
    EXPECT_FALSE(store.state().navigationState.alert.has_value());
}

// Every unlock pane takes a new attempt after the work its verified login led to failed with an
// error that is not the token's (the records'): `purpose` asks for a login, token A arrives, the
// PIN typed in the PIN pane, the master password typed in the master-password pane, or the
// finger when biometry is on, leads to a verified login whose follow-up (the action named
// `followUp`) fails; the alert is closed and the user types the PIN or the master password
// again: that login is followed up and its list is shown.
template <class State, class Action, class Reducer>
void expectEachPaneTakesANewAttemptAfterItsFollowUpFailed(const State& initial, const Action& purpose,
                                                          const std::string& followUp) {
    struct Road {
        const char* name;
        MasterPasswordState masterPassword;
    };
    for (const auto& road : {Road{"the PIN pane", MasterPasswordState::disabled},
                             Road{"the master-password pane", MasterPasswordState::enabled},
                             Road{"the finger, then the master password", MasterPasswordState::enabledWithBio}}) {
        SCOPED_TRACE(road.name);
        State state = initial;
        state.masterPasswordState = road.masterPassword;
        expectANewAttemptAfterTheFollowUpFailed<State, Action, Reducer>(std::move(state), purpose, followUp);
    }
}

} // namespace keyvane::testing
