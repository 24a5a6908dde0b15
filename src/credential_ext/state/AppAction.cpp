/*
 * Turns actions into one-line text for logs and test messages. The LoginPuprose operator visits
 * its three cases, and AppAction::description visits the action's value with one lambda per case
 * of the extension's own. The cases shared with the main program go through one generic lambda to
 * LoginAction's description. Byte strings go through sized, so only their length is printed.
 */
#include "credential_ext/state/AppAction.h"

#include "shared/redux/StateDescription.h"

#include <sstream>

namespace keyvane::ext {

namespace {

// Prints a byte string only by its length, for example a 32-byte hash as "32 bytes", so its
// contents never reach the text.
std::string sized(const Bytes& bytes) { return std::to_string(bytes.size()) + " bytes"; }

// Gives a plain name the type std::string: std::visit needs every lambda to return the same type,
// and a bare literal would deduce const char*.
std::string named(const char* name) { return name; }

} // namespace

// Each lambda returns the stream itself, so the visit yields the same std::ostream& for all three
// cases. auth also names the chosen credential.
std::ostream& operator<<(std::ostream& out, const LoginPuprose& purpose) {
    return std::visit(Overloaded{
                          [&](const LoginPuprose::auth& a) -> std::ostream& {
                              return out << "auth(" << describeCredential(a.selectedCred) << ")";
                          },
                          [&](const LoginPuprose::completeRegistration&) -> std::ostream& {
                              return out << "completeRegistration";
                          },
                          [&](const LoginPuprose::justSync&) -> std::ostream& { return out << "justSync"; },
                      },
                      purpose.value);
}

// Every lambda below must return std::string, or the std::visit call does not compile.
std::string AppAction::description() const {
    return std::visit(
        Overloaded{
            [](const completeRegistrationRequest& a) {
                // For example, a credential identifier of 16 bytes shows as "credentialID: 16
                // bytes".
                return "completeRegistrationRequest(rp: " + a.credential.relyingParty +
                       ", credentialID: " + sized(a.credential.credentialID) + ")";
            },
            [](const finishRegistration& a) {
                return "finishRegistration(serial: " + a.serial + ", rp: " + a.regInfo.relyingPartyId +
                       ", user: " + a.regInfo.username + ")";
            },
            [](const startProvidingPasskey& a) {
                return "startProvidingPasskey(rp: " + a.relyingPartyId + ", userHandle: " + sized(a.userHandle) +
                       ", credentialID: " + sized(a.credentialId) + ")";
            },
            [](const completeAuthenticationRequest& a) {
                return "completeAuthenticationRequest(rp: " + a.credential.relyingParty +
                       ", credentialID: " + sized(a.credential.credentialID) + ")";
            },
            [](const finishAuthentication& a) {
                return "finishAuthentication(" + describeCredential(a.cred) + ", hash: " + sized(a.hash) + ")";
            },
            [](const waitForTouch& a) { return "waitForTouch(seconds: " + std::to_string(a.seconds) + ")"; },
            [](const credForAuthenticationSelected& a) {
                return "credForAuthenticationSelected(" + describeCredential(a.credential) + ")";
            },
            [](const setMasterPassStateUpdated& a) {
                // The std::string start lets + join the literals and keeps the return type the
                // same as the other cases.
                return std::string("setMasterPassStateUpdated(") + (a.updated ? "true" : "false") + ")";
            },
            [](const registrationWaits& a) {
                std::ostringstream out;
                // RegistrationWait is printed through its stream operator, so this case builds its
                // text in a string stream.
                out << "registrationWaits(" << a.wait << ")";
                return out.str();
            },
            [](const cancelRequest& a) {
                // Only the default cancel (userCanceled with no reason) prints a bare name. Any
                // other prints the code as a number with the reason, for example
                // "cancelRequest(code: N, reason)".
                return a.reason.empty() && a.code == ASExtensionErrorCode::userCanceled
                           ? named("cancelRequest")
                           : "cancelRequest(code: " + std::to_string(static_cast<int>(a.code)) + ", " + a.reason + ")";
            },
            [](const completeRegistrationButtonIsPressed&) { return named("completeRegistrationButtonIsPressed"); },
            // The shared cases print alike in both programs.
            []<LoginCase Case>(const Case& a) { return LoginAction(a).description(); },
        },
        value);
}

} // namespace keyvane::ext
