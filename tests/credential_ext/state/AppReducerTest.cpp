/*
 * Tests the extension's AppReducer and its helpers by building AppState values by hand, applying
 * actions and checking which fields change and which stay put. Most tests are tables of named
 * cases run in one loop, and each failure message carries the case's name. The login purpose in
 * navigationState decides how the pane reacts to token events: a sign-in waits for its passkey's
 * stored token, while registration and refresh take any token. Shared verified-login helpers check
 * that only a follow-up's own failure spends a login. The last block checks loginFollowUp, which
 * turns an unlocked token and the pending purpose into the next action.
 */
#include "credential_ext/state/AppReducer.h"

#include "credential_ext/state/CanonicalText.h"
#include "credential_ext/state/LoginFollowUp.h"
#include "login/VerifiedLoginRoad.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/redux/StateDescription.h"
#include "shared/redux/ExtensionError.h"
#include "shared/redux/StaleCopiesError.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace keyvane::ext {
namespace {

using Pane = LoginDisplayViewState;
using Status = PinVerificationStatus;
using Event = TokenMonitoringEvent;

// Builds a token record whose label comes from the serial; a braced list initialises its members
// left to right, so the label is built before serial is moved into its own field.
TokenInfo token(std::string serial, bool supported = true, std::uint64_t freeMemory = 1000) {
    // Free memory defaults to 1000, so a token built here differs from storedA (9000), and pane
    // equality shows which of the two records a pane holds.
    return TokenInfo{"Label " + serial, "Model", std::move(serial), "1.0.2.3", 64000, freeMemory, supported};
}
// A and B stand for tokens as they are reported now, unlike the stored record of A.
const TokenInfo A = token("A");
const TokenInfo B = token("B");
// The stored record of A, older than what the token reports now.
const TokenInfo storedA = token("A", true, 9000);

// Builds a passkey for relying party rp with key id keyId, kept on token serial (A unless given);
// every other field is fixed, so cases differ only in these three.
PasskeyCredentials passkey(std::string rp, Bytes keyId, std::string serial = "A") {
    return PasskeyCredentials{std::move(keyId), std::move(rp), "alice", Bytes{7, 7}, std::move(serial)};
}
// The passkey chosen in sign-in cases; its serial A is what links it to the stored record storedA.
const PasskeyCredentials onA = passkey("example.com", {1});

Event add(const TokenInfo& info) { return Event::addConnectedToken{info}; }
Event remove(const std::string& serial) { return Event::removeToken{serial}; }
// Wraps a batch of token events into a single action, because the reducer takes events in batches.
AppAction events(std::vector<Event> list) { return AppAction::receiveTokenEvents{std::move(list)}; }

// Streams any value through its operator<<, both to print failure messages and, below, to compare
// whole states as text.
template <class T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Applies actions in order, moving the state through each reduce, so later actions see what
// earlier ones set.
AppState reduceAll(AppState state, const std::vector<AppAction>& actions) {
    for (const auto& action : actions) {
        state = AppReducer{}.reduce(std::move(state), action);
    }
    return state;
}

// The moves that differ from the main program's: a sign-in waits for its passkey's token,
// registration and refresh take any token.
struct PaneCase {
    // Each case sets up the pane, purpose, master-password state, stored records and connected
    // tokens, applies one action, and then checks the pane and the auto-selection flag.
    std::string name;
    Pane pane;
    std::optional<LoginPuprose> purpose;
    MasterPasswordState masterPassword;
    std::vector<TokenInfo> stored;
    std::vector<TokenInfo> connected;
    AppAction action;
    Pane expectedPane;
    // Whether automatic token selection is still on afterwards; in these rows it is false only
    // where a token is pulled out of an open unlock pane.
    bool expectedAutoSelection;
};

TEST(ExtensionReducerTest, LoginPaneByPurpose) {
    const auto off = MasterPasswordState::disabled;
    const auto on = MasterPasswordState::enabled;
    const LoginPuprose signIn = LoginPuprose::auth{onA};
    const LoginPuprose registering = LoginPuprose::completeRegistration{};
    // In the waiting rows the new pane keeps the record it was waiting for. For example,
    // waitForSpecificToken{storedA} plus add(A) gives enterPin{storedA}, not enterPin{A}; with a
    // master password set, the same row gives enterMasterPassword{storedA}.
    const std::vector<PaneCase> cases = {
        {"the awaited token arrives: unlock the token the pane holds", Pane::waitForSpecificToken{storedA}, signIn, off,
         {storedA}, {}, events({add(A)}), Pane::enterPin{storedA}, true},
        {"the awaited token arrives with a master password", Pane::waitForSpecificToken{storedA}, signIn, on, {storedA},
         {}, events({add(A)}), Pane::enterMasterPassword{storedA}, true},
        {"another token arriving keeps waiting", Pane::waitForSpecificToken{storedA}, signIn, off, {storedA}, {},
         events({add(B)}), Pane::waitForSpecificToken{storedA}, true},
        {"a sign-in's token pulled out: wait for it again", Pane::enterPin{A}, signIn, off, {storedA}, {A, B},
         events({remove("A")}), Pane::waitForSpecificToken{A}, false},
        {"a registration's token pulled out with another left: the list", Pane::enterPin{A}, registering, off,
         {storedA}, {A, B}, events({remove("A")}), Pane::tokenList{}, false},
        {"a registration's only token pulled out: wait for any", Pane::enterPin{A}, registering, off, {}, {A},
         events({remove("A")}), Pane::waitForAnyToken{}, false},
        {"the list empties during a sign-in: wait for the stored token", Pane::tokenList{}, signIn, off, {storedA},
         {A}, events({remove("A")}), Pane::waitForSpecificToken{storedA}, true},
        {"the list empties during a registration: wait for any", Pane::tokenList{}, registering, off, {storedA}, {A},
         events({remove("A")}), Pane::waitForAnyToken{}, true},
        {"the touch pane stays whatever comes", Pane::waitForTouch{30}, signIn, off, {storedA}, {A},
         events({remove("A")}), Pane::waitForTouch{30}, true},
        {"choosing a passkey waits for its stored token", Pane::tokenList{}, std::nullopt, off, {storedA}, {A},
         AppAction::credForAuthenticationSelected{onA}, Pane::waitForSpecificToken{storedA}, true},
        {"choosing a passkey without a stored token keeps the pane", Pane::tokenList{}, std::nullopt, off, {}, {A},
         AppAction::credForAuthenticationSelected{onA}, Pane::tokenList{}, true},
        {"confirming a registration resets the pane", Pane::enterPin{A}, std::nullopt, off, {}, {A},
         AppAction::completeRegistrationButtonIsPressed{}, Pane::waitForAnyToken{}, true},
        {"the sync button's start resets the pane", Pane::enterPin{A}, std::nullopt, off, {}, {A},
         AppAction::startSync{}, Pane::waitForAnyToken{}, true},
        {"closing the sheet resets the pane", Pane::waitForSpecificToken{storedA}, signIn, off, {storedA}, {},
         AppAction::dismissLoginView{}, Pane::waitForAnyToken{}, true},
        {"touch wait shows the countdown", Pane::enterPin{A}, signIn, off, {}, {A}, AppAction::waitForTouch{30},
         Pane::waitForTouch{30}, true},
        {"the master password turned off: PIN for the same token", Pane::enterMasterPassword{A}, signIn, on, {}, {A},
         AppAction::updateMasterPasswordState{off}, Pane::enterPin{A}, true},
        {"a master password set never leaves PIN entry", Pane::enterPin{A}, signIn, off, {}, {A},
         AppAction::updateMasterPasswordState{on}, Pane::enterPin{A}, true},
        {"switching to the PIN whatever the master password", Pane::enterMasterPassword{A}, signIn,
         MasterPasswordState::enabledWithBio, {}, {A}, AppAction::switchToPinView{A}, Pane::enterPin{A}, true},
    };
    // A fresh AppState for each case, so nothing one case sets carries into the next.
    for (const auto& c : cases) {
        AppState state;
        state.loginViewState.loginDisplayViewState = c.pane;
        state.navigationState.loginPurpose = c.purpose;
        state.masterPasswordState = c.masterPassword;
        state.credentialListState.tokens = c.stored;
        // Connected tokens are added one by one through insert, as the live monitor would record
        // them.
        for (const auto& connected : c.connected) {
            state.loginViewState.connectedTokens.insert(connected);
        }
        const auto after = AppReducer{}.reduce(state, c.action);
        // The actual pane is printed after the case name, so a mismatch shows what the reducer
        // produced.
        EXPECT_EQ(after.loginViewState.loginDisplayViewState, c.expectedPane)
            << c.name << ": " << printed(after.loginViewState.loginDisplayViewState);
        EXPECT_EQ(after.loginViewState.isTokenAutoSelectionActive, c.expectedAutoSelection) << c.name;
    }
}

// An alert while the work of a verified login runs (the registration, the sign-in, the listing
// of a Synchronise), in each unlock pane: only that work's failure, as its middleware marks it,
// takes the login back so that the pane takes a new attempt. Any other alert, such as a request
// naming a passkey that is not on record, only shows: the login stands and its pane waits.
TEST(ExtensionReducerTest, OnlyTheFollowUpsOwnFailureTakesAVerifiedLoginBack) {
    // Only the purpose is set, because that is all the shared helper needs to tell the three kinds
    // of verified login apart.
    const auto withPurpose = [](LoginPuprose purpose) {
        AppState state;
        state.navigationState.loginPurpose = std::move(purpose);
        return state;
    };
    // Tags an error with FailedWork::loginFollowUp, the mark a follow-up's middleware puts on its
    // own failure; only errors carrying this tag should take the login back.
    const auto followUpFailed = [](AnyError error) {
        return AppAction::handleError{std::move(error), FailedWork::loginFollowUp};
    };
    // The untagged credsNotFound added here is the same error kind as the tagged row below, so the
    // test shows that the tag decides the outcome, not the kind of error.
    auto others = testing::alertsBesideTheFollowUp<AppAction>();
    others.push_back({"the request names no passkey on record",
                      {AnyError(ExtensionError(ExtensionError::credsNotFound{}))}});
    // Runs every purpose against every tagged follow-up failure and every other alert, crossing
    // the two lists.
    testing::expectOnlyTheFollowUpsFailureSpendsTheLogin<AppState, AppAction, AppReducer>(
        {{"a registration", withPurpose(LoginPuprose::completeRegistration{})},
         {"a sign-in", withPurpose(LoginPuprose::auth{onA})},
         {"a Synchronise", withPurpose(LoginPuprose::justSync{})}},
        {
            {"the token makes no key", followUpFailed(PasskeyManagerError::general("createKeyPair", "refused"))},
            {"the registration's copies cannot be set right",
             followUpFailed(StaleCopiesError(StaleCopiesError::registrationTakenBack{
                 TextError("identities"), std::nullopt, AnyError(TextError("read-only"))}))},
            {"the touch does not come",
             followUpFailed(PasskeyManagerError(PasskeyManagerError::touchTimeExpired{}))},
            {"the passkey is not admitted", followUpFailed(ExtensionError(ExtensionError::credsNotFound{}))},
        },
        others);
}

// Each request action replaces the purpose set by the one before, and dismissing the sheet leaves
// no purpose at all.
TEST(ExtensionReducerTest, PurposesAreSetAndCleared) {
    AppState state;
    state = AppReducer{}.reduce(state, AppAction::completeRegistrationButtonIsPressed{});
    EXPECT_EQ(state.navigationState.loginPurpose, LoginPuprose(LoginPuprose::completeRegistration{}));
    state = AppReducer{}.reduce(state, AppAction::credForAuthenticationSelected{onA});
    EXPECT_EQ(state.navigationState.loginPurpose, LoginPuprose(LoginPuprose::auth{onA}));
    state = AppReducer{}.reduce(state, AppAction::startSync{});
    EXPECT_EQ(state.navigationState.loginPurpose, LoginPuprose(LoginPuprose::justSync{}));
    state = AppReducer{}.reduce(state, AppAction::dismissLoginView{});
    EXPECT_FALSE(state.navigationState.loginPurpose.has_value());
}

TEST(ExtensionReducerTest, ChosenPasskeysTokenConnectingLaterOpensItsUnlockPane) {
    AppState state;
    state.credentialListState.tokens = {storedA};
    // startMonitoring sets a run id, and it is read right after so the later event batches can
    // carry it.
    state = reduceAll(state, {AppAction::startMonitoring{}});
    auto run = state.loginViewState.tokenMonitoringRun;
    // B arriving first changes nothing; A's arrival then opens the PIN pane holding the stored
    // record, because the chosen passkey lives on A.
    state = reduceAll(state, {AppAction::credForAuthenticationSelected{onA},
                              AppAction::receiveTokenEvents{{add(B)}, run},
                              AppAction::receiveTokenEvents{{add(A)}, run}});
    EXPECT_EQ(state.loginViewState.loginDisplayViewState, Pane(Pane::enterPin{storedA}));
    // A list of an ended run changes nothing.
    state = reduceAll(state, {AppAction::stopMonitoring{}, AppAction::receiveTokenEvents{{add(A)}, run}});
    // The assertion shows that the late add(A), tagged with the stopped run, was not recorded.
    EXPECT_TRUE(state.loginViewState.connectedTokens.empty());
}

TEST(ExtensionReducerTest, FieldUpdatesAndAlerts) {
    AppState state;
    // Each action in this list sets one field; performLoginOnToken is placed last so the
    // in-progress flag can be checked before any alert arrives.
    state = reduceAll(state, {
                                 AppAction::updateTokenList{{A}},
                                 AppAction::updateCredentialsList{{onA}},
                                 AppAction::setPassAuth{LoginAuthStatus::passedByMasterPassword},
                                 AppAction::setMasterPassAuthError{MasterPassAuthError::invalidPass{2}},
                                 AppAction::setPinExist{StoredPinState::exist},
                                 AppAction::setPinCacheHasPins{true},
                                 AppAction::performLoginOnToken{"A", SecretText("1234")},
                             });
    EXPECT_EQ(state.credentialListState.tokens, std::vector<TokenInfo>{A});
    EXPECT_EQ(state.credentialListState.credentials, std::vector<PasskeyCredentials>{onA});
    EXPECT_EQ(state.loginViewState.authStatus, LoginAuthStatus::passedByMasterPassword);
    EXPECT_TRUE(state.loginViewState.masterPassAuthError.has_value());
    EXPECT_EQ(state.loginViewState.storedPinState, StoredPinState::exist);
    EXPECT_TRUE(state.pinCacheState.hasPins);
    EXPECT_TRUE(state.loginViewState.isLoginInProgress);

    // An error without a FailedWork tag only raises an alert and ends the login in progress.
    state = AppReducer{}.reduce(state, AppAction::handleError{AnyError(ExtensionError(ExtensionError::credsNotFound{}))});
    ASSERT_TRUE(state.navigationState.alert.has_value());
    EXPECT_FALSE(state.loginViewState.isLoginInProgress);
    state = AppReducer{}.reduce(state, AppAction::hideAlert{});
    EXPECT_FALSE(state.navigationState.alert.has_value());

    // A login with no PIN starts, and then the verdict incorrect{1} ends it.
    state = reduceAll(state, {AppAction::performLoginOnToken{"A", std::nullopt},
                              AppAction::updatePinVerificationStatus{Status::incorrect{1}}});
    EXPECT_EQ(state.loginViewState.verificationStatus, Status(Status::incorrect{1}));
    EXPECT_FALSE(state.loginViewState.isLoginInProgress);
    // The verdict is the login's: the window going keeps it, a new login asked for clears it.
    state = AppReducer{}.reduce(state, AppAction::stopMonitoring{});
    EXPECT_EQ(state.loginViewState.verificationStatus, Status(Status::incorrect{1}));
    // Each of the three actions that set a purpose starts a new login and resets the verdict to
    // notVerified.
    for (const auto& newLogin : std::vector<AppAction>{AppAction::completeRegistrationButtonIsPressed{},
                                                       AppAction::credForAuthenticationSelected{onA},
                                                       AppAction::startSync{}}) {
        EXPECT_EQ(AppReducer{}.reduce(state, newLogin).loginViewState.verificationStatus, Status(Status::notVerified{}))
            << newLogin;
    }
}

TEST(ExtensionReducerTest, RequestAndWorkActionsLeaveTheStateAlone) {
    AppState state;
    // The registration state is filled in so that finishRegistration can be built from it below.
    state.registrationState = RegistrationState{"alice", Bytes(32, 1), {9}, "example.com"};
    state.credentialListState.tokens = {A};
    state.loginViewState.loginDisplayViewState = Pane::enterPin{A};
    const std::vector<AppAction> unchanged = {
        AppAction::completeRegistrationRequest{},
        AppAction::finishRegistration{"A", *state.registrationState},
        AppAction::startProvidingPasskey{{7, 7}, "example.com"},
        AppAction::completeAuthenticationRequest{},
        AppAction::finishAuthentication{onA, Bytes(32, 2)},
        AppAction::enumerateCredentials{"A"},
        AppAction::setMasterPassStateUpdated{true},
        AppAction::validateMasterPassword{SecretText("secret")},
        AppAction::checkHasPinForToken{"A"},
        AppAction::appLaunched{},
        AppAction::cancelRequest{},
        AppAction::syncingButtonPressed{},
        AppAction::validateBio{},
    };
    // Whole states are compared through their printed form, so each action is checked against the
    // same baseline text.
    const auto before = printed(state);
    for (const auto& action : unchanged) {
        EXPECT_EQ(printed(AppReducer{}.reduce(state, action)), before) << action;
    }
}

// Passes only if the printed actions show no secret: the PIN action is matched in full with
// <redacted>, and the master-password action only has to leave out the password text.
TEST(ExtensionReducerTest, PrintedActionsHideSecrets) {
    EXPECT_EQ(printed(AppAction(AppAction::performLoginOnToken{"A", SecretText("12345678")})),
              "performLoginOnToken(serial: A, pin: <redacted>)");
    EXPECT_EQ(printed(AppAction(AppAction::validateMasterPassword{SecretText("hunter2")})).find("hunter2"),
              std::string::npos);
}

// "é" composed, and "e" followed by a combining acute accent.
const std::string composed = "caf\xC3\xA9.example";
const std::string decomposed = "cafe\xCC\x81.example";

// canonicalText maps the decomposed form onto the composed one, while the comparison applies no
// case folding, so differently cased hosts still differ.
TEST(ExtensionReducerTest, CanonicalTextComparesComposedAndDecomposedAlike) {
    EXPECT_TRUE(canonicallyEqual(composed, decomposed));
    EXPECT_EQ(canonicalText(decomposed), composed);
    EXPECT_FALSE(canonicallyEqual("Example.com", "example.com")) << "no case folding";
    EXPECT_FALSE(canonicallyEqual("example.com", "example.org"));
}

// passkeysForRequest keeps the stored passkeys whose relying party canonically matches the request
// and, when allowedCredentials is non-empty, whose key id is listed, in stored order. For example,
// with example.com and allowed {3},{2}: key 2 belongs to other.org and is dropped, while key 3 is
// kept although it sits on token B.
TEST(ExtensionReducerTest, OnlyPasskeysOfTheRequestAreOffered) {
    struct Case {
        std::string name;
        std::string requestRp;
        std::vector<Bytes> allowed;
        std::vector<Bytes> expectedKeys;
    };
    AppState state;
    state.credentialListState.credentials = {passkey("example.com", {1}), passkey("other.org", {2}),
                                             passkey("example.com", {3}, "B"), passkey(composed, {4})};
    const std::vector<Case> cases = {
        {"only the request's relying party", "example.com", {}, {{1}, {3}}},
        {"allowed credentials narrow the choice", "example.com", {{3}, {2}}, {{3}}},
        {"an allowed credential of another site stays out", "other.org", {{1}}, {}},
        {"relying party compared in normal form", decomposed, {}, {{4}}},
        {"an unknown relying party finds nothing", "nowhere.example", {}, {}},
    };
    // The state is reused across cases, which works because both request fields are overwritten
    // each time.
    for (const auto& c : cases) {
        state.authState.relyingPartyId = c.requestRp;
        state.authState.allowedCredentials = c.allowed;
        std::vector<Bytes> keys;
        for (const auto& offered : passkeysForRequest(state)) {
            keys.push_back(offered.keyId);
        }
        EXPECT_EQ(keys, c.expectedKeys) << c.name;
    }
}

} // namespace
} // namespace keyvane::ext

namespace keyvane::ext {
namespace {

// loginFollowUp returns the action that a verified login on the unlocked token leads to, or
// nothing when no purpose is pending or the token does not fit.
TEST(ExtensionLoginFollowUpTest, TheUnlockedTokenLeadsToThePurposesAction) {
    const RegistrationState registration{"alice", Bytes(32, 1), {9}, "example.com"};
    struct Case {
        std::string name;
        std::optional<LoginPuprose> purpose;
        bool isRegistration;
        std::string unlocked;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no login pending", std::nullopt, false, "A", std::nullopt},
        {"registration on the unlocked token", LoginPuprose::completeRegistration{}, true, "B",
         "finishRegistration(serial: B, rp: example.com, user: alice)"},
        {"sign-in with the chosen passkey", LoginPuprose::auth{onA}, false, "A",
         "finishAuthentication(" + describeCredential(onA) + ", hash: 32 bytes)"},
        {"another token than the passkey's", LoginPuprose::auth{onA}, false, "B", std::nullopt},
        {"a refresh reads the unlocked token", LoginPuprose::justSync{}, false, "B", "enumerateCredentials(serial: B)"},
    };
    for (const auto& c : cases) {
        AppState state;
        state.navigationState.loginPurpose = c.purpose;
        // Registration state is set only for the registration row, because only finishRegistration
        // reads it.
        if (c.isRegistration) {
            state.registrationState = registration;
        }
        // Every case gets a client data hash, but only the sign-in row's expected text shows it,
        // as "hash: 32 bytes".
        state.authState.clientDataHash = Bytes(32, 2);
        const auto action = loginFollowUp(state, c.unlocked);
        // Actions are compared through their description text, and an empty optional stands for no
        // follow-up.
        EXPECT_EQ(action ? std::optional(action->description()) : std::nullopt, c.expected) << c.name;
    }
}

} // namespace
} // namespace keyvane::ext
