/*
 * Renders a LoginAction as text: std::visit dispatches on the held case to one lambda per case,
 * and each lambda produces the case's name with its payload in parentheses. Small helpers turn
 * streamable values into strings and join vectors into bracketed, comma-separated lists. Token and
 * credential texts come from describeToken and describeCredential.
 */
#include "shared/login/LoginAction.h"

#include "shared/redux/StateDescription.h"

#include <sstream>

namespace keyvane {

namespace {

// Works for any type with an operator<< into std::ostream, such as the enums and the SecretText
// that the cases carry.
template <class T>
std::string streamed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Example: values {a, b} give "[a, b]", and an empty vector gives "[]". The separator starts out
// empty, so the list never begins with a comma.
template <class T, class Describe>
std::string joined(const std::vector<T>& values, Describe describe) {
    std::string text = "[";
    const char* separator = "";
    for (const auto& value : values) {
        text += separator + describe(value);
        separator = ", ";
    }
    return text + "]";
}

// Gives the cases without fields a std::string result, because std::visit needs every lambda to
// return the same type.
std::string named(const char* name) { return name; }

} // namespace

std::string LoginAction::description() const {
    using namespace login_action;
    // Every secret payload is printed through SecretText, which shows only "<redacted>".
    return std::visit(
        Overloaded{
            [](const handleError& a) {
                // The failed tag is printed only for loginFollowUp, so the default, other, adds
                // nothing.
                return "handleError(" + a.error.description() +
                       (a.failed == FailedWork::loginFollowUp ? ", failed: loginFollowUp" : "") + ")";
            },
            [](const performLoginOnToken& a) {
                // "none" means the login uses the cached PIN.
                return "performLoginOnToken(serial: " + a.serial + ", pin: " + (a.pin ? streamed(*a.pin) : "none") +
                       ")";
            },
            [](const receiveTokenEvents& a) {
                return "receiveTokenEvents(" + joined(a.events, streamed<TokenMonitoringEvent>) + ")";
            },
            [](const selectConnectedToken& a) { return "selectConnectedToken(" + describeToken(a.token) + ")"; },
            [](const enumerateCredentials& a) {
                // The deletion count appears only when it is above zero, for example ", after
                // deleting 2".
                return "enumerateCredentials(serial: " + a.serial +
                       (a.afterDeleting > 0 ? ", after deleting " + std::to_string(a.afterDeleting) : std::string()) +
                       ")";
            },
            [](const updateTokenList& a) { return "updateTokenList(" + joined(a.tokens, describeToken) + ")"; },
            [](const updateCredentialsList& a) {
                // readAt is not printed; the listed serial appears only when it is set.
                return "updateCredentialsList(" + joined(a.credentials, describeCredential) +
                       (a.listedSerial ? ", listed: " + *a.listedSerial : std::string()) + ")";
            },
            [](const updatePinVerificationStatus& a) {
                return "updatePinVerificationStatus(" + streamed(a.status) + ")";
            },
            [](const updateMasterPasswordState& a) {
                // Protection is printed only when it is known and is something other than none.
                return "updateMasterPasswordState(" + streamed(a.state) +
                       (a.protection && *a.protection != DeviceKeyBackend::none
                            ? ", protection: " + streamed(*a.protection)
                            : std::string()) +
                       ")";
            },
            [](const validateMasterPassword& a) { return "validateMasterPassword(" + streamed(a.password) + ")"; },
            [](const setPassAuth& a) { return "setPassAuth(" + streamed(a.status) + ")"; },
            [](const setMasterPassAuthError& a) {
                // An empty optional prints as none.
                return "setMasterPassAuthError(" + (a.error ? streamed(*a.error) : std::string("none")) + ")";
            },
            [](const checkHasPinForToken& a) { return "checkHasPinForToken(" + a.serial + ")"; },
            [](const setPinExist& a) { return "setPinExist(" + streamed(a.state) + ")"; },
            [](const setPinCacheHasPins& a) {
                // Spelled out as words, because streaming a bool prints 1 or 0.
                return std::string("setPinCacheHasPins(") + (a.hasPins ? "true" : "false") + ")";
            },
            [](const switchToPinView& a) { return "switchToPinView(" + describeToken(a.token) + ")"; },
            [](const hideAlert&) { return named("hideAlert"); },
            [](const appLaunched&) { return named("appLaunched"); },
            [](const startMonitoring&) { return named("startMonitoring"); },
            [](const stopMonitoring&) { return named("stopMonitoring"); },
            [](const dismissLoginView&) { return named("dismissLoginView"); },
            [](const startSync&) { return named("startSync"); },
            [](const syncingButtonPressed&) { return named("syncingButtonPressed"); },
            [](const validateBio&) { return named("validateBio"); },
            [](const pinCacheUnreadable& a) { return "pinCacheUnreadable(" + a.error.description() + ")"; },
        },
        value);
}

} // namespace keyvane
