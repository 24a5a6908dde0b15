/*
 * Drives the registration request's view from the extension store. The constructor starts the
 * base's observation. sliceChanged reports a change only when one of the three registration fields
 * differs. The two press handlers turn presses into port actions.
 */
#include "credential_ext/viewmodels/RegistrationModel.h"

namespace keyvane::ext::views {

RegistrationModel::RegistrationModel(ExtensionStorePort& port, flowkeep::MainExecutor& executor, QObject* parent)
    : ExtensionRootModel(port, executor, parent) {
    start();
}

// Only hasRegistration, the user name and the relying party feed this view's properties, so a
// change confined to other slice fields, such as tokens, returns false.
bool RegistrationModel::sliceChanged(const ExtensionSlice& previous) {
    return previous.hasRegistration != slice().hasRegistration ||
           previous.registrationUserName != slice().registrationUserName ||
           previous.registrationRelyingParty != slice().registrationRelyingParty;
}

void RegistrationModel::continuePressed() {
    // A press while the content is disabled is dropped, not queued.
    if (contentEnabled()) {
        port().completeRegistrationButtonIsPressed();
    }
}

void RegistrationModel::pressAlertButton(int index) {
    const auto& alert = this->alert();
    if (!alert) {
        return;
    }
    const auto actions = alert->actions();
    // An index outside the alert's actions, negative ones included, does nothing and leaves the
    // alert up.
    if (index < 0 || index >= static_cast<int>(actions.size())) {
        return;
    }
    // "Choose another" only closes the alert; every other button ends the request.
    if (actions[static_cast<std::size_t>(index)].kind() != AppAlert::Action::choose) {
        // The cancel is sent before hideAlert, so the request has ended by the time the alert goes
        // away.
        port().cancelRequest();
    }
    port().hideAlert();
}

} // namespace keyvane::ext::views
