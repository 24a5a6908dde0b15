#pragma once

// The road of one login sheet as a program's store sees it with no window, for the tests of the
// store's follow-up of a verified login in both programs.

#include "flowkeep/Store.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/errors/Error.h"
#include "shared/login/LoginStepRunner.h"
#include "shared/login/LoginStore.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/redux/ExtensionError.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/storage/PinCodeStorageError.h"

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

// The unlock panes a sheet verifies a login in, by the master-password state: the PIN pane,
// the master-password pane, and the finger (then the master password).
struct UnlockRoad {
    const char* name;
    MasterPasswordState masterPassword;
};
inline std::vector<UnlockRoad> unlockRoads() {
    return {{"the PIN pane", MasterPasswordState::disabled},
            {"the master-password pane", MasterPasswordState::enabled},
            {"the finger, then the master password", MasterPasswordState::enabledWithBio}};
}

// An alert as a middleware yields it, named by what failed.
template <class Action>
struct NamedAlert {
    std::string name;
    typename Action::handleError alert;
};

// The alerts of both programs that may come while the follow-up of a verified login runs, as
// their middlewares yield them: the token monitoring that ends on a failure of the token layer,
// the check for a cached PIN (sent when a master-password pane comes) that cannot read the PIN
// store, the launch that cannot read the records, and a Synchronise whose extension the user
// would not turn on. None is a failure of that follow-up.
template <class Action>
std::vector<NamedAlert<Action>> alertsBesideTheFollowUp() {
    return {
        {"the token monitoring ends", {AnyError(Pkcs11Error::internal("C_GetSlotList", {.rv = 0x30}))}},
        {"the cached PIN cannot be looked up",
         {AnyError(PinCodeStorageError::general("getPin(for:)", "database is locked"))}},
        {"the launch cannot read the records",
         {AnyError(CredentialsStorageError::general("fetchAllCredentials()", "database is locked"))}},
        {"the extension is not turned on for a Synchronise",
         {AnyError(ExtensionError(ExtensionError::userDeniedExtensionRequest{}))}},
    };
}

// Token A, verified in each unlock road: `base` (which holds the program's purpose) with the
// pane of that road and the unlock that led to the verdict.
template <class State>
std::vector<std::pair<std::string, State>> verifiedInEachUnlockPane(const State& base) {
    using Pane = LoginDisplayViewState;
    const TokenInfo tokenA{"Label A", "Model", "A", "1.0.2.3", 64000, 1000, true};
    std::vector<std::pair<std::string, State>> verified;
    for (const auto& road : unlockRoads()) {
        State state = base;
        state.masterPasswordState = road.masterPassword;
        auto& login = state.loginViewState;
        switch (road.masterPassword) {
        case MasterPasswordState::disabled:
            login.loginDisplayViewState = Pane::enterPin{tokenA};
            break;
        case MasterPasswordState::enabled:
            login.loginDisplayViewState = Pane::enterMasterPassword{tokenA};
            login.authStatus = LoginAuthStatus::passedByMasterPassword;
            break;
        case MasterPasswordState::enabledWithBio:
            login.loginDisplayViewState = Pane::enterMasterPassword{tokenA};
            login.authStatus = LoginAuthStatus::passedByBiometry;
            break;
        }
        login.connectedTokens.insert(tokenA);
        login.storedPinState = StoredPinState::exist;
        login.verificationStatus = PinVerificationStatus::success{};
        verified.emplace_back(road.name, std::move(state));
    }
    return verified;
}

// The program's reducer, given an alert while a verified login's follow-up runs, in each unlock
// pane and for each purpose in `bases`: only the failure of that follow-up (the alerts in
// `followUpFailures`) spends the login, so that the pane takes a new attempt (the PIN, the
// master password typed again), whose success is followed up again. Any other alert
// (`otherAlerts`) only shows: the login's state is as it was, its success stands and the sheet
// waits, so nothing can start the follow-up a second time while the first runs.
template <class State, class Action, class Reducer>
void expectOnlyTheFollowUpsFailureSpendsTheLogin(const std::vector<std::pair<std::string, State>>& bases,
                                                 const std::vector<NamedAlert<Action>>& followUpFailures,
                                                 const std::vector<NamedAlert<Action>>& otherAlerts) {
    using Pane = LoginDisplayViewState;
    for (const auto& [purpose, base] : bases) {
        for (const auto& [pane, before] : verifiedInEachUnlockPane(base)) {
            for (const bool spends : {true, false}) {
                for (const auto& alert : spends ? followUpFailures : otherAlerts) {
                    SCOPED_TRACE(purpose + ", " + pane + ": " + alert.name);
                    const State after = Reducer{}.reduce(before, Action(alert.alert));
                    EXPECT_EQ(after.navigationState.alert, AppAlert::reported(alert.alert.error)) << "the alert shows";
                    EXPECT_EQ(after.navigationState.loginPurpose, before.navigationState.loginPurpose);
                    if (!spends) {
                        EXPECT_EQ(after.loginViewState, before.loginViewState) << "the login stands";
                        continue;
                    }
                    auto expected = before.loginViewState;
                    expected.verificationStatus = PinVerificationStatus::notVerified{};
                    if (expected.loginDisplayViewState.template is<Pane::enterMasterPassword>()) {
                        expected.authStatus = LoginAuthStatus::unknown;
                    }
                    EXPECT_EQ(after.loginViewState, expected) << "the login is to be made again";
                }
            }
        }
    }
}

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
    store.send(typename Action::handleError{AnyError(TextError("the records are locked")), FailedWork::loginFollowUp});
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

// What the first run of a login's follow-up does in SheetServices.
enum class FirstFollowUp {
    // It fails at once, as its middleware reports that (FailedWork::loginFollowUp), with an
    // error of the records, not of the token.
    fails,
    // It runs until SheetServices::finishHeld, then ends as the later runs do.
    runsUntilFinished,
};

// The services of one login sheet, answering at once: the PIN cache holds the token's PIN, the
// master password and the finger unlock it, and every login is verified. The login's follow-up
// (the action named `followUp`) runs the first time as `first` says; it ends as a listing does:
// the token's passkeys are shown and the sheet closes.
template <class Action>
class SheetServices final : public flowkeep::Middleware<Action> {
public:
    SheetServices(std::string followUp, PasskeyCredentials listed, FirstFollowUp first)
        : followUp_(std::move(followUp)), listed_(std::move(listed)), first_(first) {}

    std::optional<flowkeep::ActionStream<Action>> process(const Action& action) override {
        std::vector<Action> answer;
        if (action.template is<typename Action::validateMasterPassword>()) {
            answer.emplace_back(typename Action::setPassAuth{LoginAuthStatus::passedByMasterPassword});
        } else if (action.template is<typename Action::validateBio>()) {
            answer.emplace_back(typename Action::setPassAuth{LoginAuthStatus::passedByBiometry});
        } else if (action.template is<typename Action::checkHasPinForToken>()) {
            answer.emplace_back(typename Action::setPinExist{StoredPinState::exist});
        } else if (action.template is<typename Action::performLoginOnToken>()) {
            ++logins;
            answer.emplace_back(typename Action::updatePinVerificationStatus{PinVerificationStatus::success{}});
        } else if (action.description().rfind(followUp_ + "(", 0) == 0) {
            if (++followUps == 1 && first_ == FirstFollowUp::runsUntilFinished) {
                auto [stream, sink] = flowkeep::ActionStream<Action>::make();
                held_.emplace(std::move(sink));
                return std::move(stream);
            }
            if (followUps == 1) {
                answer.emplace_back(typename Action::handleError{
                    AnyError(CredentialsStorageError::general("updateCredentials(_:for:)", "database is locked")),
                    FailedWork::loginFollowUp});
            } else {
                answer = ended();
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

    // The first follow-up, held, ends.
    void finishHeld() {
        ASSERT_TRUE(held_.has_value());
        for (auto& next : ended()) {
            held_->yield(std::move(next));
        }
        held_->finish();
        held_.reset();
    }

    int logins = 0;
    int followUps = 0;

private:
    std::vector<Action> ended() const {
        std::vector<Action> actions;
        actions.emplace_back(typename Action::updateCredentialsList{{listed_}, ReadStamp::next()});
        actions.emplace_back(typename Action::dismissLoginView{});
        return actions;
    }

    std::string followUp_;
    PasskeyCredentials listed_;
    FirstFollowUp first_;
    std::optional<flowkeep::ActionSink<Action>> held_;
};

// One login sheet as a program's store runs it with no window: the store over SheetServices,
// with the login's own steps as while its window is on screen, and the user.
template <class State, class Action, class Reducer>
class SheetRoad {
public:
    using Pane = LoginDisplayViewState;
    using Store = LoginStore<State, Action>;

    SheetRoad(State initial, const std::string& followUp, FirstFollowUp first)
        : services(std::make_shared<SheetServices<Action>>(followUp, onA, first)),
          store(std::move(initial), Reducer{}, typename Store::MiddlewareList{services}, executor), steps(store) {}

    void settle() { executor.advance(LoginSteps::biometryPause * 2); }

    // What the user does in the pane shown: the PIN or the master password, typed.
    void attempt() {
        const auto& pane = store.state().loginViewState.loginDisplayViewState;
        if (pane.template is<Pane::enterPin>()) {
            store.send(typename Action::performLoginOnToken{"A", SecretText("12345678")});
        } else {
            ASSERT_TRUE(pane.template is<Pane::enterMasterPassword>()) << ::testing::PrintToString(pane);
            store.send(typename Action::validateMasterPassword{SecretText("123456")});
        }
        settle();
    }

    // `purpose` asks for a login, the sheet appears and token A arrives; its login is verified by
    // the PIN typed in the PIN pane, the master password typed in the master-password pane, or
    // the finger when biometry is on.
    void verify(Action purpose) {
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
    }

    // The work ended as a listing ends: its list is shown and the sheet closed, with no alert.
    void expectListShown() const {
        EXPECT_EQ(store.state().credentialListState.credentials, std::vector<PasskeyCredentials>{onA})
            << "the list is shown";
        EXPECT_FALSE(store.state().navigationState.loginPurpose.has_value()) << "the sheet is closed";
        EXPECT_FALSE(store.state().navigationState.alert.has_value());
    }

    const PasskeyCredentials onA{Bytes{1}, "example.com", "alice", Bytes{7, 7}, "A"};
    flowkeep::VirtualClockExecutor executor;
    std::shared_ptr<SheetServices<Action>> services;
    Store store;
    LoginStepRunner<State, Action> steps;
};

// One road of expectEachPaneTakesANewAttemptAfterItsFollowUpFailed (below), by the master
// password state of `initial`.
template <class State, class Action, class Reducer>
void expectANewAttemptAfterTheFollowUpFailed(State initial, Action purpose, const std::string& followUp) {
    SheetRoad<State, Action, Reducer> road(std::move(initial), followUp, FirstFollowUp::fails);
    road.verify(std::move(purpose));
    ASSERT_EQ(road.services->followUps, 1) << "the first login is followed up";
    ASSERT_TRUE(road.store.state().navigationState.alert.has_value()) << "its failure shows";
    road.store.send(typename Action::hideAlert{});
    road.settle();
    EXPECT_EQ(road.services->followUps, 1) << "closing the alert is no new attempt";

    road.attempt();
    EXPECT_EQ(road.services->followUps, 2) << "the attempt after the failure is followed up";
    road.expectListShown();
}

// One road of expectEachPaneWaitsForItsFollowUpThroughOtherAlerts (below), by the master
// password state of `initial`.
template <class State, class Action, class Reducer>
void expectTheFollowUpRunsOnThroughOtherAlerts(State initial, Action purpose, const std::string& followUp,
                                               const std::vector<NamedAlert<Action>>& alerts) {
    SheetRoad<State, Action, Reducer> road(std::move(initial), followUp, FirstFollowUp::runsUntilFinished);
    road.verify(std::move(purpose));
    ASSERT_EQ(road.services->followUps, 1) << "the login is followed up";
    const int logins = road.services->logins;
    const LoginViewState verified = road.store.state().loginViewState;
    ASSERT_TRUE(verified.verificationStatus.is<PinVerificationStatus::success>());
    for (const auto& alert : alerts) {
        SCOPED_TRACE(alert.name);
        road.store.send(Action(alert.alert));
        road.settle();
        EXPECT_EQ(road.store.state().navigationState.alert, AppAlert::reported(alert.alert.error)) << "it shows";
        EXPECT_EQ(road.store.state().loginViewState, verified)
            << "the login stands: its pane waits for the follow-up and takes no new attempt";
        road.store.send(typename Action::hideAlert{});
        road.settle();
    }
    EXPECT_EQ(road.services->logins, logins) << "no new login";
    EXPECT_EQ(road.services->followUps, 1) << "no second follow-up";

    road.services->finishHeld();
    road.settle();
    EXPECT_EQ(road.services->followUps, 1);
    road.expectListShown();
}

// Every unlock pane keeps waiting for the work its verified login led to while alerts that are
// not that work's failure come (`alerts`, each shown and closed in turn): `purpose` asks for a
// login, token A arrives, the PIN, the master password or the finger verifies it, and its
// follow-up (the action named `followUp`) runs on. The login's state stays as it was through
// every alert, no new login and no second follow-up is sent, and once the follow-up ends its
// list shows and the sheet closes.
template <class State, class Action, class Reducer>
void expectEachPaneWaitsForItsFollowUpThroughOtherAlerts(const State& initial, const Action& purpose,
                                                         const std::string& followUp,
                                                         const std::vector<NamedAlert<Action>>& alerts) {
    for (const auto& road : unlockRoads()) {
        SCOPED_TRACE(road.name);
        State state = initial;
        state.masterPasswordState = road.masterPassword;
        expectTheFollowUpRunsOnThroughOtherAlerts<State, Action, Reducer>(std::move(state), purpose, followUp,
                                                                          alerts);
    }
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
    for (const auto& road : unlockRoads()) {
        SCOPED_TRACE(road.name);
        State state = initial;
        state.masterPasswordState = road.masterPassword;
        expectANewAttemptAfterTheFollowUpFailed<State, Action, Reducer>(std::move(state), purpose, followUp);
    }
}

} // namespace keyvane::testing
