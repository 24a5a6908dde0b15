/*
 * Checks that actions carrying a PIN or a password never show it in any printed form, and that the
 * reducer never keeps it in the state. secretActions wraps one test secret into every such action.
 * The first test searches each action's description, its stream output and gtest's printed form.
 * The second fills a state through the reducer, records its print, then applies each secret action
 * to that same state and compares the result. The last test pins the description format of a few
 * actions without secrets.
 */
#include "keyvane/state/AppAction.h"
#include "keyvane/state/AppReducer.h"
#include "keyvane/state/AppState.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace keyvane::app {
namespace {

// The one secret every action below carries; each check looks for this exact string, so it must
// not turn up by chance in any other printed field.
constexpr const char* secret = "S3cr3t-246810";

// Builds a new vector on each call, so every loop over it gets actions of its own. The serial
// "0042" matches the token used in the second test.
std::vector<AppAction> secretActions() {
    return {
        AppAction::performLoginOnToken{"0042", SecretText(secret)},
        AppAction::enterMasterPasswordSettings{SecretText(secret)},
        AppAction::setupMasterPassword{SecretText(secret)},
        AppAction::changeMasterPassword{SecretText(secret)},
        AppAction::validateMasterPassword{SecretText(secret)},
    };
}

// Renders the state through its stream operator; the second test compares these strings before and
// after each secret action.
std::string printed(const AppState& state) {
    std::ostringstream out;
    out << state;
    return out.str();
}

// Each secret action must pass three printers. For each one the text must both leave out the
// secret and show the redaction marker, so a printer that just drops the PIN field still fails.
TEST(AppActionTest, PinsAndPasswordsNeverAppearInPrintedActions) {
    for (const auto& action : secretActions()) {
        std::ostringstream streamed;
        streamed << action;
        // Also the form that a failing test assertion would print.
        for (const std::string& text : {action.description(), streamed.str(), ::testing::PrintToString(action)}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
            EXPECT_NE(text.find("<redacted>"), std::string::npos) << text;
        }
    }
    // A missing PIN prints as "none" rather than the marker, so the marker appears only where a
    // secret is actually held.
    EXPECT_EQ(AppAction(AppAction::performLoginOnToken{"0042", std::nullopt}).description(),
              "performLoginOnToken(serial: 0042, pin: none)");
}

// The state has no field meant for a secret, so the danger is a reducer that keeps one where
// text is kept anyway (a pane, an error, a token). The state here has every such field filled,
// with markers the printer must show; each secret action must leave it as it was, but for the
// flag that a login is on its way.
TEST(AppActionTest, StateAfterSecretActionsPrintsNoSecret) {
    // The label is a marker the printed state must show; this proves that token text reaches the
    // printer at all.
    const TokenInfo token{"Label-Marker", "Model", "0042", "1.0.2.3", 64000, 1000, true};
    PasskeyCredentials passkey;
    passkey.keyId = Bytes{1, 2};
    passkey.relyingPartyId = "site.example";
    passkey.username = "User-Marker";
    passkey.tokenSerial = "0042";
    AppReducer reducer;
    AppState state;
    // These actions fill every text-bearing part of the state: the token and credential lists, the
    // connected tokens, a deletion purpose, the selected pane, both master-password errors and an
    // alert. With the master password enabled, selecting the token moves the pane to
    // enterMasterPassword, which the marker list checks.
    for (const AppAction& action : std::vector<AppAction>{
             AppAction::updateTokenList{{token}},
             AppAction::updateCredentialsList{{passkey}},
             AppAction::updateMasterPasswordState{MasterPasswordState::enabled},
             AppAction::startMonitoring{},
             AppAction::receiveTokenEvents{{TokenMonitoringEvent::addConnectedToken{token}}, 1},
             AppAction::deleteButtonPressed{CredentialsDeleteRequest{{Bytes{1, 2}}, "0042"}},
             AppAction::selectConnectedToken{token},
             AppAction::setMasterPassAuthError{MasterPassAuthError::text{"Login-Error-Marker"}},
             AppAction::updateMasterPasswordError{MasterPassAuthError::text{"Settings-Error-Marker"}},
             AppAction::handleError{TextError("failure")},
         }) {
        state = reducer.reduce(state, action);
    }
    const std::string before = printed(state);
    // If a marker is missing, the comparison below would prove nothing, so ASSERT ends the test
    // here instead of going on.
    for (const char* marker : {"Label-Marker", "Login-Error-Marker", "Settings-Error-Marker", "enterMasterPassword"}) {
        ASSERT_NE(before.find(marker), std::string::npos) << marker << " is not printed: " << before;
    }

    for (const auto& action : secretActions()) {
        SCOPED_TRACE(action.description());
        // Every secret action starts from the same filled state, not from the result of the
        // previous one.
        const AppState after = reducer.reduce(state, action);
        AppState withoutLoginFlag = after;
        // A login action may set only this flag, so clearing it lets the rest of the state be
        // compared as one string.
        withoutLoginFlag.loginViewState.isLoginInProgress = false;
        EXPECT_EQ(printed(withoutLoginFlag), before);
        EXPECT_EQ(printed(after).find(secret), std::string::npos);
        // PrintToString is the form a failing assertion would show for the state, checked apart
        // from the stream operator.
        EXPECT_EQ(::testing::PrintToString(after).find(secret), std::string::npos);
    }
}

// Each description names the action's case, followed by its payload in parentheses; a case with no
// payload prints as the bare name.
TEST(AppActionTest, DescriptionsNameTheCaseAndPayload) {
    // The label is non-ASCII. Only the serial is checked, so the label's form in the output is
    // left open.
    const TokenInfo token{"Мой токен", "Model", "0042", "1.0.2.3", 64000, 1000, true};
    EXPECT_EQ(AppAction(AppAction::hideAlert{}).description(), "hideAlert");
    EXPECT_EQ(AppAction(AppAction::receiveTokenEvents{{TokenMonitoringEvent::removeToken{"0042"}}}).description(),
              "receiveTokenEvents([removeToken(0042)])");
    EXPECT_NE(AppAction(AppAction::selectConnectedToken{token}).description().find("0042"), std::string::npos);
    EXPECT_EQ(AppAction(AppAction::handleError{TextError("Token not found")}).description(),
              "handleError(Token not found)");
    // The failed-work tag is added after the error text, separated by ", failed: ".
    EXPECT_EQ(AppAction(AppAction::handleError{TextError("Token not found"), FailedWork::loginFollowUp}).description(),
              "handleError(Token not found, failed: loginFollowUp)");
}

} // namespace
} // namespace keyvane::app
