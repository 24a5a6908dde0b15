/*
 * Tests AppReducer and loginFollowUp with states built by hand. Most of the file is a table of
 * login-pane transitions driven by token arrivals and removals, user choices and master-password
 * changes. Other tests cover alerts, the damaged-PIN-cache alert, the master-password settings
 * sheet, onboarding, and actions the reducer must leave alone. Further tests cover passkey removal
 * against read stamps and the action a login's purpose leads to. Small helpers build tokens,
 * events and deletion purposes; each test reduces one or more actions and compares either fields
 * or the printed state.
 */
#include "keyvane/state/AppReducer.h"

#include "keyvane/state/LoginFollowUp.h"
#include "login/VerifiedLoginRoad.h"
#include "shared/keychain/KeychainDamagedError.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/pkcs11/TokenLoginManagerError.h"
#include "shared/redux/StaleCopiesError.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace keyvane::app {
namespace {

using Pane = LoginDisplayViewState;
using Status = PinVerificationStatus;
using Event = TokenMonitoringEvent;

// The label comes from the serial, and the last two fields default to a supported token with 1000
// bytes free. Tokens that differ only in free memory compare unequal, so an expected pane shows
// which record the reducer kept.
TokenInfo token(std::string serial, bool supported = true, std::uint64_t freeMemory = 1000) {
    return TokenInfo{"Label " + serial, "Model", std::move(serial), "1.0.2.3", 64000, freeMemory, supported};
}
// A and B are supported; U and V (below) are not, so auto-selection must never open them.
const TokenInfo A = token("A");
const TokenInfo B = token("B");
const TokenInfo U = token("U", false);
const TokenInfo V = token("V", false);
// Token A announced again with other free memory.
const TokenInfo A2 = token("A", true, 500);
// The stored record of A, older than what the token reports now.
const TokenInfo storedA = token("A", true, 9000);

// An arrival of a token whose serial no other connected token shares.
Event add(const TokenInfo& info) { return Event::addConnectedToken{info}; }
// The token as one of several connected tokens that share its serial.
Event addShared(const TokenInfo& info) { return Event::addConnectedToken{info, true}; }
// A removal names only the serial, so it removes whichever record of that serial is held.
Event remove(const std::string& serial) { return Event::removeToken{serial}; }
// Wraps events into one action, so a case can deliver several events that the reducer handles in a
// single reduce call.
AppAction events(std::vector<Event> list) { return AppAction::receiveTokenEvents{std::move(list)}; }
// A deletion purpose for one passkey on the given serial. The key bytes play no part in any pane
// decision, only the serial does.
LoginPuprose deleting(const std::string& serial) {
    return LoginPuprose::deleteCredentials{CredentialsDeleteRequest{{{1, 2, 3}}, serial}};
}

// Stream form of any printable value, used to compare whole states and alerts as strings.
std::string printed(const auto& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

constexpr auto off = MasterPasswordState::disabled;
constexpr auto on = MasterPasswordState::enabled;
constexpr auto withBio = MasterPasswordState::enabledWithBio;
// The status each case starts with, so a case shows whether the reducer cleared it (to
// notVerified) or kept it.
const Status wrong = Status::incorrect{2};
const Status notVerified = Status::notVerified{};

// A row names what it sets; what it leaves out is the default below (no token stored or
// connected, no purpose, the master password off, auto-selection off before and after, and
// the wrong PIN typed before still remembered after).
struct PaneCase {
    std::string name;
    // Before.
    Pane pane;
    // Whether the reducer may open a lone supported token on its own; most rows start with it off.
    bool autoSelection = false;
    MasterPasswordState masterPassword = off;
    std::optional<LoginPuprose> purpose = std::nullopt;
    std::vector<TokenInfo> stored = {};
    std::vector<TokenInfo> connected = {};
    // Connected, each with another token of its serial.
    std::vector<TokenInfo> connectedShared = {};
    AppAction action;
    // After.
    Pane expectedPane;
    bool expectedAutoSelection = false;
    // The default expects the wrong-PIN status kept; rows where the unlock pane is left, or a sync
    // or deletion starts, expect notVerified.
    Status expectedVerification = wrong;
    // size() counts serials, not tokens: two shared arrivals of A give 1, as the shared-serial
    // rows show.
    std::size_t expectedConnected = 0;
};

// Worked example: in "of three, the only supported one opens", A and U are connected, V arrives,
// and the master password is on. A is the only supported token among the three, so the pane
// becomes enterMasterPassword{A} and three serials are connected.
TEST(AppReducerTest, LoginPaneMachine) {
    const std::vector<PaneCase> cases = {
        // Waiting for any token.
        {.name = "two arrivals turn auto-selection off and list them", .pane = Pane::waitForAnyToken{},
         .autoSelection = true, .action = events({add(A), add(B)}), .expectedPane = Pane::tokenList{},
         .expectedConnected = 2},
        {.name = "one supported arrival opens PIN entry", .pane = Pane::waitForAnyToken{}, .autoSelection = true,
         .action = events({add(A)}), .expectedPane = Pane::enterPin{A}, .expectedAutoSelection = true,
         .expectedConnected = 1},
        {.name = "one supported arrival opens master-password entry", .pane = Pane::waitForAnyToken{},
         .autoSelection = true, .masterPassword = on, .action = events({add(A)}),
         .expectedPane = Pane::enterMasterPassword{A}, .expectedAutoSelection = true, .expectedConnected = 1},
        {.name = "biometry counts as a master password", .pane = Pane::waitForAnyToken{}, .autoSelection = true,
         .masterPassword = withBio, .action = events({add(A)}), .expectedPane = Pane::enterMasterPassword{A},
         .expectedAutoSelection = true, .expectedConnected = 1},
        {.name = "one unsupported arrival shows the list", .pane = Pane::waitForAnyToken{}, .autoSelection = true,
         .action = events({add(U)}), .expectedPane = Pane::tokenList{}, .expectedAutoSelection = true,
         .expectedConnected = 1},
        {.name = "an arrival with auto-selection off shows the list", .pane = Pane::waitForAnyToken{},
         .action = events({add(A)}), .expectedPane = Pane::tokenList{}, .expectedConnected = 1},
        {.name = "a removal with nothing connected keeps waiting", .pane = Pane::waitForAnyToken{},
         .autoSelection = true, .action = events({remove("A")}), .expectedPane = Pane::waitForAnyToken{},
         .expectedAutoSelection = true, .expectedConnected = 0},
        // A token re-announced must not count twice (nor linger after its removal).
        {.name = "a re-announced token is still one token", .pane = Pane::waitForAnyToken{}, .autoSelection = true,
         .connected = {A}, .action = events({add(A2)}), .expectedPane = Pane::enterPin{A2},
         .expectedAutoSelection = true, .expectedConnected = 1},
        {.name = "a re-announced token leaves with its removal", .pane = Pane::enterPin{A}, .autoSelection = true,
         .connected = {A}, .action = events({add(A2), remove("A")}), .expectedPane = Pane::waitForAnyToken{},
         .expectedVerification = notVerified, .expectedConnected = 0},

        // The token list.
        {.name = "the single supported token opens and auto-selection ends", .pane = Pane::tokenList{},
         .autoSelection = true, .action = events({add(A)}), .expectedPane = Pane::enterPin{A}, .expectedConnected = 1},
        {.name = "a single token with auto-selection off stays listed", .pane = Pane::tokenList{},
         .action = events({add(A)}), .expectedPane = Pane::tokenList{}, .expectedConnected = 1},
        {.name = "a single unsupported token stays listed", .pane = Pane::tokenList{}, .autoSelection = true,
         .action = events({add(U)}), .expectedPane = Pane::tokenList{}, .expectedAutoSelection = true,
         .expectedConnected = 1},
        {.name = "of three, the only supported one opens", .pane = Pane::tokenList{}, .masterPassword = on,
         .connected = {A, U}, .action = events({add(V)}), .expectedPane = Pane::enterMasterPassword{A},
         .expectedConnected = 3},
        {.name = "of three with two supported, the list stays", .pane = Pane::tokenList{}, .connected = {A, B},
         .action = events({add(U)}), .expectedPane = Pane::tokenList{}, .expectedConnected = 3},
        {.name = "a removal of an unknown serial changes nothing", .pane = Pane::tokenList{}, .connected = {A, B},
         .action = events({remove("Z")}), .expectedPane = Pane::tokenList{}, .expectedConnected = 2},
        {.name = "the last token leaves: wait for any", .pane = Pane::tokenList{}, .purpose = LoginPuprose::justSync{},
         .connected = {A}, .action = events({remove("A")}), .expectedPane = Pane::waitForAnyToken{},
         .expectedConnected = 0},
        {.name = "the last token leaves while deleting: wait for the stored token", .pane = Pane::tokenList{},
         .purpose = deleting("A"), .stored = {B, storedA}, .connected = {A}, .action = events({remove("A")}),
         .expectedPane = Pane::waitForSpecificToken{storedA}, .expectedConnected = 0},
        {.name = "the last token leaves while deleting from an unknown token: list stays", .pane = Pane::tokenList{},
         .purpose = deleting("Q"), .stored = {A}, .connected = {A}, .action = events({remove("A")}),
         .expectedPane = Pane::tokenList{}, .expectedConnected = 0},

        // Entering the PIN or the master password.
        {.name = "the token in use leaves, another stays", .pane = Pane::enterPin{A}, .autoSelection = true,
         .connected = {A, B}, .action = events({remove("A")}), .expectedPane = Pane::tokenList{},
         .expectedVerification = notVerified, .expectedConnected = 1},
        {.name = "the token in use leaves while deleting", .pane = Pane::enterPin{A}, .autoSelection = true,
         .purpose = deleting("A"), .connected = {A, B}, .action = events({remove("A")}),
         .expectedPane = Pane::waitForSpecificToken{A}, .expectedVerification = notVerified, .expectedConnected = 1},
        {.name = "the token in use leaves, nothing stays", .pane = Pane::enterMasterPassword{A}, .autoSelection = true,
         .masterPassword = on, .purpose = LoginPuprose::justSync{}, .connected = {A}, .action = events({remove("A")}),
         .expectedPane = Pane::waitForAnyToken{}, .expectedVerification = notVerified, .expectedConnected = 0},
        {.name = "another token arriving leaves the entry alone", .pane = Pane::enterPin{A}, .connected = {A},
         .action = events({add(B)}), .expectedPane = Pane::enterPin{A}, .expectedConnected = 2},

        // Waiting for one token.
        {.name = "the awaited token arrives: the pane keeps its own value", .pane = Pane::waitForSpecificToken{storedA},
         .purpose = deleting("A"), .stored = {storedA}, .action = events({add(A2)}),
         .expectedPane = Pane::enterPin{storedA}, .expectedConnected = 1},
        {.name = "another token arriving keeps waiting", .pane = Pane::waitForSpecificToken{A}, .masterPassword = on,
         .purpose = deleting("A"), .action = events({add(B)}), .expectedPane = Pane::waitForSpecificToken{A},
         .expectedConnected = 1},
        {.name = "the touch countdown ignores token events", .pane = Pane::waitForTouch{20}, .autoSelection = true,
         .connected = {A}, .action = events({remove("A"), add(B)}), .expectedPane = Pane::waitForTouch{20},
         .expectedAutoSelection = true, .expectedConnected = 1},

        // Two tokens of one serial: neither is unlocked until one of them is gone.
        {.name = "two tokens of one serial arrive: listed, neither opened", .pane = Pane::waitForAnyToken{},
         .autoSelection = true, .action = events({addShared(A), addShared(A)}), .expectedPane = Pane::tokenList{},
         .expectedAutoSelection = true, .expectedConnected = 1},
        {.name = "a token of the serial in use arrives: the entry goes back to the list", .pane = Pane::enterPin{A},
         .autoSelection = true, .connected = {A}, .action = events({addShared(A)}), .expectedPane = Pane::tokenList{},
         .expectedAutoSelection = true, .expectedVerification = notVerified, .expectedConnected = 1},
        {.name = "a token of the serial in use arrives while deleting: wait for it alone",
         .pane = Pane::enterMasterPassword{A}, .masterPassword = on, .purpose = deleting("A"), .connected = {A},
         .action = events({addShared(A)}), .expectedPane = Pane::waitForSpecificToken{A},
         .expectedVerification = notVerified, .expectedConnected = 1},
        {.name = "the awaited serial arrives shared: keep waiting", .pane = Pane::waitForSpecificToken{storedA},
         .purpose = deleting("A"), .stored = {storedA}, .action = events({addShared(A2)}),
         .expectedPane = Pane::waitForSpecificToken{storedA}, .expectedConnected = 1},
        {.name = "one of two tokens of the serial leaves: the other opens", .pane = Pane::tokenList{},
         .autoSelection = true, .connectedShared = {A}, .action = events({add(A2)}), .expectedPane = Pane::enterPin{A2},
         .expectedConnected = 1},
        {.name = "one of two tokens of the awaited serial leaves: the other opens",
         .pane = Pane::waitForSpecificToken{storedA}, .purpose = deleting("A"), .stored = {storedA},
         .connectedShared = {A}, .action = events({add(A2)}), .expectedPane = Pane::enterPin{storedA},
         .expectedConnected = 1},
        {.name = "beside a shared serial, the only other supported token opens", .pane = Pane::tokenList{},
         .connected = {B}, .action = events({addShared(A)}), .expectedPane = Pane::enterPin{B},
         .expectedConnected = 2},
        {.name = "a token of a shared serial cannot be chosen", .pane = Pane::tokenList{}, .connected = {B},
         .connectedShared = {A}, .action = AppAction::selectConnectedToken{A}, .expectedPane = Pane::tokenList{},
         .expectedConnected = 2},

        // Transitions by the user and the middlewares.
        {.name = "choosing a token with a master password", .pane = Pane::tokenList{}, .masterPassword = on,
         .connected = {A, B}, .action = AppAction::selectConnectedToken{B},
         .expectedPane = Pane::enterMasterPassword{B}, .expectedConnected = 2},
        {.name = "switching to the PIN ignores the master password", .pane = Pane::enterMasterPassword{A},
         .masterPassword = withBio, .connected = {A}, .action = AppAction::switchToPinView{A},
         .expectedPane = Pane::enterPin{A}, .expectedConnected = 1},
        {.name = "disabling the master password switches to the PIN", .pane = Pane::enterMasterPassword{A},
         .masterPassword = on, .connected = {A}, .action = AppAction::updateMasterPasswordState{off},
         .expectedPane = Pane::enterPin{A}, .expectedConnected = 1},
        {.name = "enabling it never switches back", .pane = Pane::enterPin{A}, .connected = {A},
         .action = AppAction::updateMasterPasswordState{on}, .expectedPane = Pane::enterPin{A}, .expectedConnected = 1},
        {.name = "delete for a stored token waits for it, with no verdict", .pane = Pane::tokenList{},
         .stored = {B, storedA, token("A", true, 1)}, .action = AppAction::deleteButtonPressed{{{{7}}, "A"}},
         .expectedPane = Pane::waitForSpecificToken{storedA}, .expectedVerification = notVerified,
         .expectedConnected = 0},
        {.name = "delete for an unknown token leaves the pane and clears the verdict", .pane = Pane::tokenList{},
         .stored = {B},
         .action = AppAction::deleteButtonPressed{{{{7}}, "A"}}, .expectedPane = Pane::tokenList{},
         .expectedVerification = notVerified, .expectedConnected = 0},
        {.name = "sync waits for any token, with no verdict", .pane = Pane::enterPin{A}, .purpose = deleting("A"),
         .connected = {A},
         .action = AppAction::startSync{}, .expectedPane = Pane::waitForAnyToken{},
         .expectedVerification = notVerified, .expectedConnected = 1},
        {.name = "dismissing waits for any token", .pane = Pane::tokenList{}, .purpose = LoginPuprose::justSync{},
         .connected = {A}, .action = AppAction::dismissLoginView{}, .expectedPane = Pane::waitForAnyToken{},
         .expectedConnected = 1},
        {.name = "monitoring turns auto-selection on", .pane = Pane::tokenList{},
         .action = AppAction::startMonitoring{}, .expectedPane = Pane::tokenList{}, .expectedAutoSelection = true,
         .expectedConnected = 0},
        // The outcome is the login's, which may still be at work when the window goes.
        {.name = "stopping forgets tokens, not the pane nor the outcome", .pane = Pane::enterPin{A},
         .connected = {A, B}, .action = AppAction::stopMonitoring{}, .expectedPane = Pane::enterPin{A},
         .expectedConnected = 0},
    };
    // Each row builds a fresh state, so no row depends on another's result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        state.loginViewState.loginDisplayViewState = c.pane;
        state.loginViewState.isTokenAutoSelectionActive = c.autoSelection;
        // A wrong PIN was typed before: only a token leaving (or monitoring ending) forgets it.
        state.loginViewState.verificationStatus = wrong;
        state.masterPasswordState = c.masterPassword;
        state.navigationState.loginPurpose = c.purpose;
        state.credentialListState.tokens = c.stored;
        // A plain insert, one token for its serial.
        for (const auto& connected : c.connected) {
            state.loginViewState.connectedTokens.insert(connected);
        }
        // The shared insert marks a serial held by two tokens; a later plain add of that serial
        // stands for one of the two leaving, as the rows with A2 show.
        for (const auto& connected : c.connectedShared) {
            state.loginViewState.connectedTokens.insert(connected, true);
        }
        // One reduce call per row: each row checks a single action, not a sequence.
        const AppState after = AppReducer{}.reduce(state, c.action);

        // The pane is streamed on failure, since the default assertion message may not show which
        // case it holds.
        EXPECT_EQ(after.loginViewState.loginDisplayViewState, c.expectedPane)
            << "got " << after.loginViewState.loginDisplayViewState;
        EXPECT_EQ(after.loginViewState.isTokenAutoSelectionActive, c.expectedAutoSelection);
        EXPECT_EQ(after.loginViewState.verificationStatus, c.expectedVerification);
        EXPECT_EQ(after.loginViewState.connectedTokens.size(), c.expectedConnected);
    }
}

// An alert while the work of a verified login runs (the listing of a Synchronise, the deletion
// the user confirmed), in each unlock pane: only that work's failure, as its middleware marks
// it, takes the login back so that the pane takes a new attempt. Any other alert only shows;
// the login stands and its pane waits, so no second listing or deletion can be started.
TEST(AppReducerTest, OnlyTheFollowUpsOwnFailureTakesAVerifiedLoginBack) {
    // Two starting states that differ only in the login's purpose; the helper below runs every
    // alert against each of them.
    AppState syncing;
    syncing.navigationState.loginPurpose = LoginPuprose::justSync{};
    AppState deletingOnA;
    deletingOnA.navigationState.loginPurpose = deleting("A");
    // Tags an error with FailedWork::loginFollowUp; by the test's rule, only errors tagged this
    // way take the verified login back.
    const auto followUpFailed = [](AnyError error) {
        return AppAction::handleError{std::move(error), FailedWork::loginFollowUp};
    };
    // Arguments: the named starting states, the follow-up failures that must spend the login, and
    // the other alerts, which must only show.
    testing::expectOnlyTheFollowUpsFailureSpendsTheLogin<AppState, AppAction, AppReducer>(
        {{"a Synchronise", syncing}, {"a confirmed deletion", deletingOnA}},
        {
            {"the token cannot be listed",
             followUpFailed(PasskeyManagerError(PasskeyManagerError::tokenNotFound{}))},
            {"the token refuses the deletion",
             followUpFailed(PasskeyManagerError::general("deleteCredentials(_:serial:)", "refused"))},
            {"the deleted passkeys' records cannot be written",
             followUpFailed(StaleCopiesError(StaleCopiesError::passkeysDeleted{
                 1, AnyError(CredentialsStorageError::general("deleteCredentials(_:)", "disk full")), std::nullopt}))},
        },
        testing::alertsBesideTheFollowUp<AppAction>());
}

// A default-constructed state starts in waitForAnyToken with auto-selection on; no alert, purpose
// or onboarding status is set, and neither a master password nor biometry is on.
TEST(AppReducerTest, FreshStateWaitsForAnyTokenWithAutoSelection) {
    const AppState state;
    EXPECT_EQ(state.loginViewState.loginDisplayViewState, Pane(Pane::waitForAnyToken{}));
    EXPECT_TRUE(state.loginViewState.isTokenAutoSelectionActive);
    EXPECT_EQ(state.loginViewState.verificationStatus, notVerified);
    EXPECT_EQ(state.loginViewState.storedPinState, StoredPinState::notChecked);
    EXPECT_FALSE(state.navigationState.alert.has_value());
    EXPECT_FALSE(state.navigationState.loginPurpose.has_value());
    EXPECT_FALSE(state.navigationState.onboardingState.onboardingStatus.has_value());
    EXPECT_EQ(state.masterPasswordState, MasterPasswordState::disabled);
    EXPECT_EQ(state.biometryType, BiometryType::none);
}

// tokenNotFound from the login manager maps to connectionLost, while a plain text error maps to
// unknownError.
TEST(AppReducerTest, AlertsAreSetReplacedAndHidden) {
    AppReducer reducer;
    AppState state = reducer.reduce(AppState{}, AppAction::handleError{
                                                    TokenLoginManagerError(TokenLoginManagerError::tokenNotFound{})});
    EXPECT_EQ(state.navigationState.alert, AppAlert::connectionLost);
    // A second error replaces the alert still showing; alerts are not queued.
    state = reducer.reduce(state, AppAction::handleError{TextError("boom")});
    EXPECT_EQ(state.navigationState.alert, AppAlert::unknownError);
    state = reducer.reduce(state, AppAction::hideAlert{});
    EXPECT_FALSE(state.navigationState.alert.has_value());
}

// The PIN cache's damaged file is told until the user has closed its alert, whether it is met at
// the start, an activation of the window or a login that could not save its PIN; after that,
// however often it is met, no alert shows, and a login goes on unchanged. An alert already
// showing is not replaced, and one that replaces the damage's leaves it to be told again.
TEST(AppReducerTest, ADamagedPinCacheIsToldUntilItsAlertIsClosed) {
    // The damage wraps a keychain error carrying a file path, and the alert message must include
    // that path (checked right below).
    const AnyError damage =
        PinCodeCacheError::general("isMasterPasswordSet()", AnyError(KeychainDamagedError("/group/keychain-group.json")));
    // Turns "no alert" into the string "none", so every check is a plain string comparison.
    const auto shown = [](const AppState& state) {
        const auto& alert = state.navigationState.alert;
        return alert ? printed(*alert) : std::string("none");
    };
    const std::string damaged = printed(AppAlert(AppAlert::pinCacheDamaged));
    AppReducer reducer;

    AppState state = reducer.reduce(AppState{}, AppAction::pinCacheUnreadable{damage});
    ASSERT_EQ(shown(state), damaged);
    EXPECT_TRUE(state.navigationState.alert->message(AppAlert::Paths::plain)
                    .contains(QStringLiteral("/group/keychain-group.json")));
    // A second report while the same alert shows leaves it in place.
    state = reducer.reduce(state, AppAction::pinCacheUnreadable{damage});
    EXPECT_EQ(shown(state), damaged);
    state = reducer.reduce(state, AppAction::hideAlert{});
    // After the alert is closed, a login goes on: the reports after it show no alert, and the
    // login flag stays set.
    state = reducer.reduce(state, AppAction::performLoginOnToken{"A", SecretText(std::string("12345678"))});
    for (int again = 0; again < 2; ++again) {
        state = reducer.reduce(state, AppAction::pinCacheUnreadable{damage});
        EXPECT_EQ(shown(state), "none");
    }
    EXPECT_TRUE(state.loginViewState.isLoginInProgress);

    // Met while another alert shows: that alert stays, and the damage is told after it.
    state = reducer.reduce(AppState{}, AppAction::handleError{TextError("boom")});
    state = reducer.reduce(state, AppAction::pinCacheUnreadable{damage});
    EXPECT_EQ(shown(state), printed(AppAlert(AppAlert::unknownError)));
    state = reducer.reduce(state, AppAction::hideAlert{});
    state = reducer.reduce(state, AppAction::pinCacheUnreadable{damage});
    EXPECT_EQ(shown(state), damaged);

    // Replaced by another alert before it was closed: told again the next time.
    state = reducer.reduce(state, AppAction::handleError{TextError("boom")});
    state = reducer.reduce(state, AppAction::hideAlert{});
    state = reducer.reduce(state, AppAction::pinCacheUnreadable{damage});
    EXPECT_EQ(shown(state), damaged);
}

TEST(AppReducerTest, MasterPasswordSettingsAndPrompt) {
    AppReducer reducer;
    // A wrong-password error used as the settings sheet's error; only its equality matters here.
    const MasterPassAuthError wrongPassword = MasterPassAuthError::invalidPass{4};

    // Without a master password the sheet opens without the prompt.
    AppState state = reducer.reduce(AppState{}, AppAction::startEnteringMasterPasswordSettings{});
    EXPECT_TRUE(state.navigationState.showSettings);
    EXPECT_FALSE(state.navigationState.masterPassInputState.isShown);

    state = AppState{};
    state.masterPasswordState = MasterPasswordState::enabled;
    state = reducer.reduce(state, AppAction::startEnteringMasterPasswordSettings{});
    EXPECT_TRUE(state.navigationState.showSettings);
    EXPECT_TRUE(state.navigationState.masterPassInputState.isShown);

    state = reducer.reduce(state, AppAction::updateMasterPasswordError{wrongPassword});
    EXPECT_EQ(state.navigationState.masterPassInputState.error, wrongPassword);
    // Closing the sheet clears the error but leaves the prompt as it was.
    state = reducer.reduce(state, AppAction::quitMasterPasswordSettings{});
    EXPECT_FALSE(state.navigationState.showSettings);
    EXPECT_FALSE(state.navigationState.masterPassInputState.error.has_value());
    EXPECT_TRUE(state.navigationState.masterPassInputState.isShown);

    state = reducer.reduce(state, AppAction::updateMasterPasswordError{wrongPassword});
    // Hiding the prompt clears both its flag and any error left on it.
    state = reducer.reduce(state, AppAction::hideMasterPasswordInput{});
    EXPECT_FALSE(state.navigationState.masterPassInputState.isShown);
    EXPECT_FALSE(state.navigationState.masterPassInputState.error.has_value());
}

TEST(AppReducerTest, OnboardingSteps) {
    AppReducer reducer;
    // firstLaunch shows onboarding; status changes are recorded separately.
    AppState state = reducer.reduce(AppState{}, AppAction::firstLaunch{});
    EXPECT_TRUE(state.navigationState.onboardingState.isOnboardingShown);
    state = reducer.reduce(state, AppAction::updateOnboardingStatus{OnboardingStatus::biometry});
    EXPECT_EQ(state.navigationState.onboardingState.onboardingStatus, OnboardingStatus::biometry);
    // Hiding onboarding keeps the last status, so the step reached survives the sheet closing.
    state = reducer.reduce(state, AppAction::hideOnboarding{});
    EXPECT_FALSE(state.navigationState.onboardingState.isOnboardingShown);
    EXPECT_EQ(state.navigationState.onboardingState.onboardingStatus, OnboardingStatus::biometry);
}

// These actions start work outside the reducer, such as storage, tokens or biometry; the reducer
// must return a state that prints exactly as before.
TEST(AppReducerTest, WorkActionsLeaveTheStateAlone) {
    AppState state;
    // The state is filled with a pane, a token, a purpose and a stored token, so a change to any
    // of them would show in the print.
    state.loginViewState.loginDisplayViewState = Pane::enterPin{A};
    state.loginViewState.connectedTokens.insert(A);
    state.loginViewState.isTokenAutoSelectionActive = false;
    state.navigationState.loginPurpose = deleting("A");
    state.credentialListState.tokens = {storedA};
    // Recorded once; every action is reduced from this same state, not chained.
    const std::string before = printed(state);
    const CredentialsDeleteRequest request{{{1}}, "A"};
    const std::vector<AppAction> actions = {
        AppAction::enableExtension{true},
        AppAction::enterMasterPasswordSettings{SecretText("pw")},
        AppAction::setBiometry{true, true},
        AppAction::enumerateCredentials{"A"},
        AppAction::deleteToken{"A"},
        AppAction::deleteCredentials{request},
        AppAction::setupMasterPassword{SecretText("pw")},
        AppAction::changeMasterPassword{SecretText("pw")},
        AppAction::validateMasterPassword{SecretText("pw")},
        AppAction::checkHasPinForToken{"A"},
        AppAction::finishEnterMasterPasswordSettings{},
        AppAction::appLaunched{},
        AppAction::syncingButtonPressed{},
        AppAction::disableMasterPassword{},
        AppAction::validateBio{},
        AppAction::resetPersistentData{},
    };
    for (const auto& action : actions) {
        // The action is streamed on failure, so the message names which one changed the state.
        EXPECT_EQ(printed(AppReducer{}.reduce(state, action)), before) << action;
    }
}

// A deletion that the token has done drops its passkeys from the list at once, whatever became
// of their records; the list is as new as the removal, so a list read before the removal (which
// may still name them) does not replace it and one read after it does.
TEST(AppReducerTest, PasskeysDeletedFromTheirTokenLeaveTheList) {
    // A passkey whose id byte fills both of its byte fields, on the given serial.
    const auto passkey = [](std::string serial, std::uint8_t id) {
        return PasskeyCredentials{Bytes{id}, "site.example", "user", Bytes{id}, std::move(serial)};
    };
    AppState state;
    state.credentialListState.credentials = {passkey("A", 1), passkey("A", 2), passkey("B", 3)};
    // The list counts as read at stamp 10; the removal below carries the same stamp.
    state.credentialListState.credentialsRead = ReadStamp{10};
    state.navigationState.loginPurpose = deleting("A");

    // The request names keys 1 and 3 on token A. Afterwards only A/2 remains, and the stamp stays
    // at 10.
    state = AppReducer{}.reduce(state, AppAction::removeDeletedCredentials{CredentialsDeleteRequest{{{1}, {3}}, "A"}, ReadStamp{10}});
    EXPECT_EQ(state.credentialListState.credentials, std::vector{passkey("A", 2)});
    EXPECT_EQ(state.credentialListState.credentialsRead, ReadStamp{10});
    // A removal does not end the deletion purpose, which remains set to deleting("A").
    EXPECT_EQ(state.navigationState.loginPurpose, deleting("A")) << "the login's follow-up is the listing's";

    const std::vector<PasskeyCredentials> read{passkey("A", 1), passkey("A", 2)};
    // Reduces a fresh read of A/1 and A/2 at the given stamp against the current state, without
    // storing the result.
    const auto listAfter = [&](ReadStamp readAt) {
        return AppReducer{}.reduce(state, AppAction::updateCredentialsList{read, readAt}).credentialListState.credentials;
    };
    // A read at 9 is older than the list's stamp of 10 and is dropped; a read at 11 is newer and
    // replaces the list, even though it still names A/1.
    EXPECT_EQ(listAfter(ReadStamp{9}), std::vector{passkey("A", 2)});
    EXPECT_EQ(listAfter(ReadStamp{11}), read);

    // A removal stamped after the list: a list read in between (while the deletion ran) may
    // still name the passkey and comes too late; one read after the removal replaces it.
    state = AppReducer{}.reduce(state, AppAction::removeDeletedCredentials{CredentialsDeleteRequest{{{1}}, "A"}, ReadStamp{12}});
    // The removal raised the list's stamp to its own value of 12.
    EXPECT_EQ(state.credentialListState.credentialsRead, ReadStamp{12});
    EXPECT_EQ(listAfter(ReadStamp{11}), std::vector{passkey("A", 2)});
    EXPECT_EQ(listAfter(ReadStamp{13}), read);
}

// Maps the login's purpose and the unlocked serial to the next action, or to nothing when no
// purpose is set.
TEST(AppLoginFollowUpTest, TheUnlockedTokenLeadsToThePurposesAction) {
    struct Case {
        std::string name;
        std::optional<LoginPuprose> purpose;
        std::string unlocked;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no login pending", std::nullopt, "A", std::nullopt},
        {"a refresh reads the unlocked token", LoginPuprose::justSync{}, "B", "enumerateCredentials(serial: B)"},
        {"a deletion sends the confirmed request", deleting("A"), "A",
         "deleteCredentials(request: {token: A, keys: 1})"},
    };
    for (const auto& c : cases) {
        AppState state;
        state.navigationState.loginPurpose = c.purpose;
        // Applied to the state alone; the reducer plays no part in choosing the follow-up.
        const auto action = loginFollowUp(state, c.unlocked);
        // Descriptions are compared, so nullopt on both sides means no follow-up was expected and
        // none was produced.
        EXPECT_EQ(action ? std::optional(action->description()) : std::nullopt, c.expected) << c.name;
    }
}

} // namespace
} // namespace keyvane::app
