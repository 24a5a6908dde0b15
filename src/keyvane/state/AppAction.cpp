/*
 * Turns each AppAction case into one line of text for logs and test messages. description visits
 * the action's variant with one lambda per case of the main program and hands the shared login
 * cases to LoginAction's own description. Payloads are built from small helpers: describeRequest
 * for deletion requests, streamed for any type with an operator<<, and describeOptionalError for
 * an error that may be absent. The LoginPuprose printer reuses describeRequest, so a purpose and a
 * deletion action show the same request alike.
 */
#include "keyvane/state/AppAction.h"

#include "keyvane/state/AppState.h"

#include <sstream>

namespace keyvane::app {

namespace {

// Shows the token's serial and only the count of key identifiers, not the identifiers themselves:
// a request for serial A1 with three ids prints {token: A1, keys: 3}.
std::string describeRequest(const CredentialsDeleteRequest& request) {
    return "{token: " + request.tokenSerial + ", keys: " + std::to_string(request.credsIds.size()) + "}";
}

// Prints any value through its operator<< into a string, so a payload type with a stream operator
// needs no printer of its own here; a type without one makes the call fail to compile.
template <class T>
std::string streamed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// An absent error prints as "none", a present one through its own operator<<.
std::string describeOptionalError(const std::optional<MasterPassAuthError>& error) {
    return error ? streamed(*error) : "none";
}

} // namespace

// Only a deletion purpose carries a request to show; every other purpose prints as justSync.
std::ostream& operator<<(std::ostream& out, const LoginPuprose& purpose) {
    if (const auto* deletion = purpose.as<LoginPuprose::deleteCredentials>()) {
        return out << "deleteCredentials(" << describeRequest(deletion->request) << ")";
    }
    return out << "justSync";
}

std::string AppAction::description() const {
    // Every secret payload is printed through SecretText, which shows only "<redacted>".
    return std::visit(
        Overloaded{
            [](const updateOnboardingStatus& a) { return "updateOnboardingStatus(" + streamed(a.status) + ")"; },
            [](const onboardingEvent& a) { return "onboardingEvent(" + streamed(a.event) + ")"; },
            [](const enableExtension& a) {
                // The leading std::string makes the + chain a string concatenation; two bare
                // literals joined by + would be char pointers and would not compile.
                return std::string("enableExtension(isOnboarding: ") + (a.isOnboarding ? "true" : "false") + ")";
            },
            [](const enterMasterPasswordSettings& a) {
                return "enterMasterPasswordSettings(" + streamed(a.password) + ")";
            },
            [](const updateMasterPasswordError& a) {
                // Once the error is cleared this prints updateMasterPasswordError(none).
                return "updateMasterPasswordError(" + describeOptionalError(a.error) + ")";
            },
            [](const updateBiometryType& a) { return "updateBiometryType(type: " + std::string(describeBiometry(a.type)) + ")"; },
            [](const setBiometry& a) {
                return std::string("setBiometry(") + (a.enabled ? "true" : "false") +
                       ", isOnboarding: " + (a.isOnboarding ? "true" : "false") + ")";
            },
            [](const deleteToken& a) { return "deleteToken(" + a.serial + ")"; },
            [](const deleteCredentials& a) { return "deleteCredentials(request: " + describeRequest(a.request) + ")"; },
            [](const deleteButtonPressed& a) {
                // Same request text as deleteCredentials, so the two steps of one deletion can be
                // matched in a log.
                return "deleteButtonPressed(request: " + describeRequest(a.request) + ")";
            },
            [](const removeDeletedCredentials& a) {
                // The removedAt stamp is left out of the text; only the request shows.
                return "removeDeletedCredentials(request: " + describeRequest(a.request) + ")";
            },
            [](const setupMasterPassword& a) { return "setupMasterPassword(" + streamed(a.password) + ")"; },
            [](const changeMasterPassword& a) { return "changeMasterPassword(" + streamed(a.password) + ")"; },
            [](const hideOnboarding&) { return std::string("hideOnboarding"); },
            [](const quitMasterPasswordSettings&) { return std::string("quitMasterPasswordSettings"); },
            [](const hideMasterPasswordInput&) { return std::string("hideMasterPasswordInput"); },
            [](const startEnteringMasterPasswordSettings&) { return std::string("startEnteringMasterPasswordSettings"); },
            [](const finishEnterMasterPasswordSettings&) { return std::string("finishEnterMasterPasswordSettings"); },
            [](const firstLaunch&) { return std::string("firstLaunch"); },
            [](const disableMasterPassword&) { return std::string("disableMasterPassword"); },
            [](const resetPersistentData&) { return std::string("resetPersistentData"); },
            // The shared cases print alike in both programs.
            []<LoginCase Case>(const Case& a) { return LoginAction(a).description(); },
        },
        value);
}

} // namespace keyvane::app
