/*
 * Base of a request's root views. start subscribes to the port, and receive then handles each
 * slice in turn. receive stores the new slice, and hides the alert while a login purpose is set.
 * It builds a fresh login sheet each time the purpose turns from none to some, and passes the
 * registration wait text to the sheet. It emits changed when the derived model or its own state
 * reports a change.
 */
#include "credential_ext/viewmodels/ExtensionRootModel.h"

#include "shared/localization/LocalizedStrings.h"

namespace keyvane::ext::views {

ExtensionRootModel::ExtensionRootModel(ExtensionStorePort& port, flowkeep::MainExecutor& executor, QObject* parent)
    : AlertPresenter(parent), port_(port), executor_(executor) {}

ExtensionRootModel::~ExtensionRootModel() = default;

void ExtensionRootModel::start() {
    // observe calls back at once, so receive and the derived sliceChanged already run inside this
    // call.
    subscription_ = port_.observe([this](const ExtensionSlice& next) { receive(next); });
}

void ExtensionRootModel::receive(const ExtensionSlice& next) {
    // slice_ holds the new slice before sliceChanged runs, so the derived model reads it through
    // slice() and compares it with previous.
    const auto previous = std::exchange(slice_, next);
    bool changes = previous.alert != next.alert;
    const bool shown = next.purpose != LoginPurposeKind::none;
    shownAlert_ = shown ? std::nullopt : next.alert;
    // Acts only when the sheet's presence flips. On closing, the old sheet model is kept rather
    // than destroyed here.
    if (shown != loginSheetShown()) {
        if (shown) {
            // What a verified login was for, the request's store follows by itself.
            loginSheet_ = std::make_unique<keyvane::views::LoginSheetModel>(port_.loginPort(), executor_,
                                                                            [this] { port_.cancelRequest(); });
            // Closed from inside (its Cancel): back to the root view, the request goes on.
            connect(loginSheet_.get(), &keyvane::views::LoginSheetModel::dismissRequested, this,
                    [this] { port_.dismissLoginView(); });
        }
        loginSheetShown_ = shown;
        changes = true;
    }
    if (loginSheet_) {
        // Set on every slice, also when nothing changed, so an open sheet always shows the current
        // wait.
        loginSheet_->setWaitText(waitText(next.registrationWait));
    }
    // sliceChanged is evaluated first so it runs on every slice, even when changes is already
    // true.
    if (sliceChanged(previous) || changes) {
        emit changed();
    }
}

QString ExtensionRootModel::waitText(RegistrationWait wait) {
    switch (wait) {
    case RegistrationWait::none:
        return {};
    case RegistrationWait::otherRegistration:
        return LocalizedStrings::passkeyRegistrationWaitOtherRegistration();
    case RegistrationWait::keyGeneration:
        return LocalizedStrings::passkeyRegistrationWaitKeyGeneration();
    }
    // Reached only by a value outside the enumerators.
    return {};
}

void ExtensionRootModel::appeared() { port_.appLaunched(); }

void ExtensionRootModel::cancel() { port_.cancelRequest(); }

} // namespace keyvane::ext::views
