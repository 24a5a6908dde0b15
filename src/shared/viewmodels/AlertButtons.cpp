/*
 * Turns the state's alert into the button list that QML shows, and picks the button that Return or
 * Escape presses. AlertPresenter passes its alert and surface on to these free functions. The
 * button marked as default is the one Return presses, so the highlighted button and the key always
 * agree.
 */
#include "shared/viewmodels/AlertButtons.h"

#include <QVariantMap>

namespace keyvane::views {

namespace {

// Return prefers these two kinds; any other kind is one that Escape may press.
bool isDefault(const AppAlert::Action& action) {
    return action.kind() == AppAlert::Action::choose || action.kind() == AppAlert::Action::openInstruction;
}

} // namespace

QVariantList alertButtons(const std::optional<AppAlert>& alert, AppAlert::Surface surface) {
    QVariantList buttons;
    if (!alert) {
        return buttons;
    }
    const auto actions = alert->actions(surface);
    // Worked out once, so the default flag below marks exactly the button Return presses. For an
    // alert with only a done button, that is the Escape button.
    const int returnButton = alertButtonFor(alert, true, surface);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        buttons.append(QVariantMap{{QStringLiteral("label"), actions[i].label()},
                                   {QStringLiteral("identifier"), QString::fromStdString(actions[i].id())},
                                   {QStringLiteral("isDefault"), static_cast<int>(i) == returnButton}});
    }
    return buttons;
}

// The first matching action wins. For actions [cancel, choose], Return gives 1 and Escape gives 0;
// for [done] alone, both give 0. Escape gives -1 when every action is a default kind.
int alertButtonFor(const std::optional<AppAlert>& alert, bool returnKey, AppAlert::Surface surface) {
    if (!alert) {
        return -1;
    }
    const auto actions = alert->actions(surface);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (isDefault(actions[i]) == returnKey) {
            return static_cast<int>(i);
        }
    }
    // An alert without a default button (most have only "OK") still answers Return: with the
    // button that Escape presses, so that Return never leaves an alert standing.
    return returnKey ? alertButtonFor(alert, false, surface) : -1;
}

// The order matches ConfirmationButton: index 0 cancels, index 1 destroys.
QVariantList confirmationButtons(const QString& cancelLabel, const QString& destroyLabel, const QString& destroyIdentifier) {
    return {QVariantMap{{QStringLiteral("label"), cancelLabel},
                        {QStringLiteral("identifier"), QStringLiteral("cancel")},
                        {QStringLiteral("isDefault"), true}},
            QVariantMap{{QStringLiteral("label"), destroyLabel},
                        {QStringLiteral("identifier"), destroyIdentifier},
                        {QStringLiteral("isDefault"), false},
                        {QStringLiteral("isDestructive"), true}}};
}

QString AlertPresenter::alertTitle() const {
    return alert() ? alert()->title() : QString();
}

QString AlertPresenter::alertMessage() const {
    return alert() ? alert()->message() : QString();
}

QVariantList AlertPresenter::alertButtons() const {
    return views::alertButtons(alert(), alertSurface());
}

int AlertPresenter::alertButtonFor(bool returnKey) const {
    return views::alertButtonFor(alert(), returnKey, alertSurface());
}

// pressAlertButton may receive -1 here; LoginSheetModel's override ignores any index out of range.
void AlertPresenter::alertEscapePressed() {
    pressAlertButton(alertButtonFor(false));
}

void AlertPresenter::alertReturnPressed() {
    pressAlertButton(alertButtonFor(true));
}

} // namespace keyvane::views
