#include "shared/login/LoginReduction.h"
#include "shared/pkcs11/TokenLoginManagerError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace keyvane {
namespace {

using Pane = LoginDisplayViewState;
using Status = PinVerificationStatus;
using Event = TokenMonitoringEvent;

TokenInfo token(std::string serial) {
    return TokenInfo{"Label " + serial, "Model", std::move(serial), "1.0.2.3", 64000, 1000, true};
}
const TokenInfo A = token("A");

Event add(const TokenInfo& info) { return Event::addConnectedToken{info}; }

// One shared case applied to a login state alone, as a program's reducer hands it over.
LoginState reduced(LoginState state, const LoginAction& action) {
    std::optional<AppAlert> alert;
    std::visit(LoginReduction(state, alert, LoginContext{}), action.value);
    return state;
}

// Each startMonitoring and stopMonitoring ends the run before it: only lists of the run in
// progress change the connected tokens.
TEST(LoginReductionTest, TokenListsOfAnEndedMonitoringRunAreDropped) {
    struct Step {
        LoginAction action;
        std::size_t expectedConnected;
    };
    const auto list = [](TokenMonitoringRun run) { return login_action::receiveTokenEvents{{add(A)}, run}; };
    const Step steps[] = {
        {list(0), 1u}, // before any start: the state's own run
        {login_action::startMonitoring{}, 1u},
        {login_action::receiveTokenEvents{{Event::removeToken{"A"}}, 0}, 1u},
        {login_action::receiveTokenEvents{{Event::removeToken{"A"}}, 1}, 0u},
        {list(1), 1u},
        {login_action::stopMonitoring{}, 0u},
        {list(1), 0u}, // gathered before the stop, delivered after it
        {login_action::startMonitoring{}, 0u},
        {list(2), 0u},
        {login_action::startMonitoring{}, 0u},
        {list(3), 0u}, // a run replaced by a newer start
        {list(4), 1u},
    };
    LoginState state;
    for (const auto& step : steps) {
        state = reduced(state, step.action);
        EXPECT_EQ(state.loginViewState.connectedTokens.size(), step.expectedConnected) << step.action;
    }
    EXPECT_EQ(state.loginViewState.tokenMonitoringRun, 4u);
}

// The settings show what protects the cache: set with the master-password state when the
// sender read it, kept when it did not, and gone with the master password.
TEST(LoginReductionTest, TheCachesProtectionFollowsTheMasterPassword) {
    LoginState state =
        reduced(LoginState{}, login_action::updateMasterPasswordState{MasterPasswordState::enabled, DeviceKeyBackend::file});
    EXPECT_EQ(state.pinCacheState.protection, DeviceKeyBackend::file);
    state = reduced(state, login_action::updateMasterPasswordState{MasterPasswordState::enabledWithBio});
    EXPECT_EQ(state.pinCacheState.protection, DeviceKeyBackend::file);
    state = reduced(state, login_action::updateMasterPasswordState{MasterPasswordState::disabled});
    EXPECT_EQ(state.pinCacheState.protection, DeviceKeyBackend::none);
}

// A login in flight is marked until its verdict or a failure arrives, so no view sends a
// second one that would spend another of the token's retries.
TEST(LoginReductionTest, ALoginIsInProgressUntilItsVerdictOrAFailure) {
    LoginState state;
    state.loginViewState.loginDisplayViewState = Pane::enterPin{A};
    state = reduced(state, login_action::performLoginOnToken{"A", SecretText("1234")});
    EXPECT_TRUE(state.loginViewState.isLoginInProgress);
    for (const auto& outcome : std::vector<LoginAction>{
             login_action::updatePinVerificationStatus{Status::incorrect{2}},
             login_action::updatePinVerificationStatus{Status::notVerified{}},
             login_action::handleError{AnyError(TextError("gone"))},
         }) {
        auto after = reduced(state, outcome);
        EXPECT_FALSE(after.loginViewState.isLoginInProgress) << outcome;
        EXPECT_EQ(after.loginViewState.loginDisplayViewState, state.loginViewState.loginDisplayViewState);
    }
}

// A verdict belongs to one login: a login sent to the token, or a new one asked for, starts
// without the last one's, while closing the window (stopMonitoring) keeps it for the login whose
// work may still be running. So a second success is a new one (its work is done again after
// the first one's failed), and a success left over is never taken for the next login's.
TEST(LoginReductionTest, ANewLoginStartsWithoutTheVerdictOfTheLastOne) {
    struct Case {
        LoginAction action;
        bool keepsVerdict;
    };
    const std::vector<Status> verdicts = {Status::success{}, Status::incorrect{2}, Status::incorrect{}};
    const Case cases[] = {
        {login_action::performLoginOnToken{"A", SecretText("1234")}, false},
        {login_action::performLoginOnToken{"A", std::nullopt}, false},
        {login_action::startSync{}, false},
        {login_action::stopMonitoring{}, true},
        {login_action::startMonitoring{}, true},
        {login_action::dismissLoginView{}, true},
        {login_action::hideAlert{}, true},
    };
    for (const auto& c : cases) {
        for (const auto& verdict : verdicts) {
            SCOPED_TRACE(::testing::PrintToString(c.action) + " after " + ::testing::PrintToString(verdict));
            LoginState state;
            state.loginViewState.loginDisplayViewState = Pane::enterPin{A};
            state.loginViewState.verificationStatus = verdict;
            const auto after = reduced(state, c.action);
            EXPECT_EQ(after.loginViewState.verificationStatus,
                      c.keepsVerdict ? verdict : Status(Status::notVerified{}));
        }
    }
}

// The failure of the work a verified login led to (a listing, a deletion, a registration, a
// sign-in; its middleware marks its alert so) over the pane: the success is taken back, and in the
// master-password pane the unlock that released the cached PIN with it, so the next attempt in
// the same pane (the PIN, the master password typed again) is a new verdict. An alert without a
// success, or in the PIN pane, leaves the rest as it was.
TEST(LoginReductionTest, TheFailedWorkOfAVerifiedLoginTakesItsVerdictBack) {
    struct Case {
        Pane pane;
        Status verdict;
        LoginAuthStatus authStatus;
        Status verdictAfter;
        LoginAuthStatus authStatusAfter;
    };
    const auto master = LoginAuthStatus::passedByMasterPassword;
    const auto finger = LoginAuthStatus::passedByBiometry;
    const auto unknown = LoginAuthStatus::unknown;
    const Case cases[] = {
        {Pane::enterMasterPassword{A}, Status::success{}, master, Status::notVerified{}, unknown},
        {Pane::enterMasterPassword{A}, Status::success{}, finger, Status::notVerified{}, unknown},
        {Pane::enterPin{A}, Status::success{}, unknown, Status::notVerified{}, unknown},
        // The PIN pane after an unlock that found no PIN kept: it still says so.
        {Pane::enterPin{A}, Status::success{}, master, Status::notVerified{}, master},
        {Pane::enterMasterPassword{A}, Status::incorrect{2}, master, Status::incorrect{2}, master},
        {Pane::enterMasterPassword{A}, Status::notVerified{}, master, Status::notVerified{}, master},
        {Pane::enterPin{A}, Status::incorrect{}, unknown, Status::incorrect{}, unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pane) + " " + ::testing::PrintToString(c.verdict) + " " +
                     ::testing::PrintToString(c.authStatus));
        LoginState state;
        state.masterPasswordState = MasterPasswordState::enabled;
        state.loginViewState.loginDisplayViewState = c.pane;
        state.loginViewState.verificationStatus = c.verdict;
        state.loginViewState.authStatus = c.authStatus;
        state.loginViewState.storedPinState = StoredPinState::exist;
        std::optional<AppAlert> alert;
        LoginReduction(state, alert, LoginContext{})(
            login_action::handleError{AnyError(TextError("records locked")), FailedWork::loginFollowUp});
        EXPECT_TRUE(alert.has_value());
        EXPECT_EQ(state.loginViewState.verificationStatus, c.verdictAfter);
        EXPECT_EQ(state.loginViewState.authStatus, c.authStatusAfter);
        EXPECT_EQ(state.loginViewState.storedPinState, StoredPinState::exist) << "the cached PIN is still kept";
        EXPECT_EQ(state.loginViewState.loginDisplayViewState, c.pane);
    }
}

// A cached PIN that the token refuses is deleted from the cache: the unlock that led to it (the
// master password or a finger, and the knowledge of a kept PIN) goes with it, so that choosing
// the token again asks afresh. A typed PIN that is refused, or any other verdict, leaves the
// unlock as it was.
TEST(LoginReductionTest, ARefusedCachedPinUndoesTheUnlock) {
    struct Case {
        const char* what;
        std::optional<SecretText> pin;
        std::vector<LoginAction> outcome;
        LoginAuthStatus authStatus;
        StoredPinState storedPin;
    };
    const auto verdict = [](Status status) { return LoginAction(login_action::updatePinVerificationStatus{status}); };
    const Case cases[] = {
        {"the cached PIN refused", std::nullopt, {verdict(Status::incorrect{2})}, LoginAuthStatus::unknown,
         StoredPinState::absent},
        {"the cached PIN refused, retries unknown", std::nullopt, {verdict(Status::incorrect{})},
         LoginAuthStatus::unknown, StoredPinState::absent},
        {"the cached PIN locked the token", std::nullopt,
         {login_action::handleError{AnyError(TokenLoginManagerError(TokenLoginManagerError::pinLocked{}))}, verdict(Status::incorrect{0})},
         LoginAuthStatus::unknown, StoredPinState::absent},
        {"the cached PIN accepted", std::nullopt, {verdict(Status::success{})},
         LoginAuthStatus::passedByMasterPassword, StoredPinState::exist},
        {"the token gone during the login", std::nullopt, {verdict(Status::notVerified{})},
         LoginAuthStatus::passedByMasterPassword, StoredPinState::exist},
        {"the cache failed", std::nullopt, {login_action::handleError{AnyError(TextError("no PIN"))}},
         LoginAuthStatus::passedByMasterPassword, StoredPinState::exist},
        {"a typed PIN refused", SecretText("1234"), {verdict(Status::incorrect{2})},
         LoginAuthStatus::passedByMasterPassword, StoredPinState::exist},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoginState state;
        state.masterPasswordState = MasterPasswordState::enabled;
        state.loginViewState.loginDisplayViewState = Pane::enterMasterPassword{A};
        state.loginViewState.authStatus = LoginAuthStatus::passedByMasterPassword;
        state.loginViewState.storedPinState = StoredPinState::exist;
        state = reduced(state, login_action::performLoginOnToken{"A", c.pin});
        for (const auto& action : c.outcome) {
            state = reduced(state, action);
        }
        EXPECT_EQ(state.loginViewState.authStatus, c.authStatus);
        EXPECT_EQ(state.loginViewState.storedPinState, c.storedPin);
    }
}

// Lists come through several middlewares' streams, each handing over one action a step, so one
// read earlier can arrive after one read later: the launch's load, slowed by another program
// holding the records, arriving after the login that recorded its token. The newest read stays.
TEST(LoginReductionTest, AListReadBeforeTheOneShownDoesNotReplaceIt) {
    const TokenInfo B = token("B");
    const PasskeyCredentials passkey{Bytes{1}, "site.example", "alice", Bytes{2}, "A"};
    struct Step {
        const char* what;
        LoginAction action;
        std::vector<TokenInfo> expectedTokens;
        std::size_t expectedPasskeys;
    };
    const ReadStamp launch = ReadStamp::next();
    const ReadStamp login = ReadStamp::next();
    const ReadStamp activation = ReadStamp::next();
    const Step steps[] = {
        {"the login's list", login_action::updateTokenList{{A}, login}, {A}, 0u},
        {"the launch's older list", login_action::updateTokenList{{}, launch}, {A}, 0u},
        {"the login's list again", login_action::updateTokenList{{A, B}, login}, {A, B}, 0u},
        {"a later read", login_action::updateTokenList{{B}, activation}, {B}, 0u},
        {"a list from no read", login_action::updateTokenList{{A}}, {A}, 0u},
        {"older than the last read", login_action::updateTokenList{{}, login}, {A}, 0u},
        // The passkeys keep their own order of reads.
        {"passkeys of the launch", login_action::updateCredentialsList{{passkey}, launch}, {A}, 1u},
        {"passkeys of an enumeration", login_action::updateCredentialsList{{}, activation}, {A}, 0u},
        {"the launch's passkeys late", login_action::updateCredentialsList{{passkey}, launch}, {A}, 0u},
    };
    LoginState state;
    for (const auto& step : steps) {
        state = reduced(state, step.action);
        EXPECT_EQ(state.credentialListState.tokens, step.expectedTokens) << step.what;
        EXPECT_EQ(state.credentialListState.credentials.size(), step.expectedPasskeys) << step.what;
    }
}

// Stamps are ordered across threads: every stamp taken after another is later than it.
TEST(LoginReductionTest, ReadStampsTakenOnManyThreadsAreAllDistinctAndRise) {
    constexpr int perThread = 2000;
    std::vector<std::vector<ReadStamp>> taken(4);
    std::vector<std::thread> threads;
    for (auto& mine : taken) {
        threads.emplace_back([&mine] {
            for (int i = 0; i < perThread; ++i) {
                mine.push_back(ReadStamp::next());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::uint64_t> all;
    for (const auto& mine : taken) {
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        for (const auto stamp : mine) {
            EXPECT_NE(stamp.value, 0u);
            all.insert(stamp.value);
        }
    }
    EXPECT_EQ(all.size(), taken.size() * perThread);
}

} // namespace
} // namespace keyvane
