#include "shared/redux/AppAlert.h"

#include "shared/biometrics/LaContextError.h"
#include "shared/errors/CaseEnum.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/pin_cache/AuthResult.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/pkcs11/TokenLoginManagerError.h"
#include "shared/redux/ExtensionError.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/storage/PinCodeStorageError.h"
#include "shared/storage/Sqlite.h"
#include "shared/storage/TokenStorageError.h"

#include <map>
#include <mutex>
#include <sstream>
#include <variant>

Q_LOGGING_CATEGORY(userErrorLog, "keyvane.errors")

namespace keyvane {

namespace {

// SQLite's own failure, raised directly or carried by the general case of a record store or of
// the PIN cache (whose records are in the same store), however deep.
const SqliteError* sqliteFailureIn(const AnyError& error) {
    if (const auto* sqlite = error.as<SqliteError>()) {
        return sqlite;
    }
    const std::optional<AnyError>* cause = nullptr;
    if (const auto* records = error.as<CredentialsStorageError>()) {
        cause = &records->as<CredentialsStorageError::generalError>()->error;
    } else if (const auto* tokens = error.as<TokenStorageError>()) {
        if (const auto* general = tokens->as<TokenStorageError::generalError>()) {
            cause = &general->error;
        }
    } else if (const auto* pins = error.as<PinCodeStorageError>()) {
        cause = &pins->as<PinCodeStorageError::generalError>()->error;
    } else if (const auto* cache = error.as<PinCodeCacheError>()) {
        cause = &cache->as<PinCodeCacheError::generalError>()->error;
    }
    return cause != nullptr && *cause ? sqliteFailureIn(**cause) : nullptr;
}

AppAlert::Kind alertForRecords(const SqliteError& failure) {
    switch (failure.failure()) {
    case SqliteError::Failure::diskFull:
        return AppAlert::recordsDiskFull;
    case SqliteError::Failure::readOnly:
        return AppAlert::recordsReadOnly;
    case SqliteError::Failure::busy:
        return AppAlert::recordsBusy;
    case SqliteError::Failure::damaged:
        return AppAlert::recordsDamaged;
    case SqliteError::Failure::cannotOpen:
        return AppAlert::recordsUnavailable;
    case SqliteError::Failure::other:
        break;
    }
    return AppAlert::unknownError;
}

// Tried in this order; the first recognised type decides, and its case gives the alert. The
// wrapped error of a general case is deliberately not looked into.
AppAlert::Kind alertFor(const AnyError& error) {
    if (const auto* pkcs11 = error.as<Pkcs11Error>()) {
        return pkcs11->is<Pkcs11Error::pinLocked>() ? AppAlert::pinLocked : AppAlert::unknownError;
    }
    if (const auto* login = error.as<TokenLoginManagerError>()) {
        return std::visit(Overloaded{
                              [](const TokenLoginManagerError::tokenNotFound&) { return AppAlert::connectionLost; },
                              [](const TokenLoginManagerError::pinLocked&) { return AppAlert::pinLocked; },
                              // A wrong PIN is shown under the PIN field, not as an alert.
                              [](const TokenLoginManagerError::incorrectPin&) { return AppAlert::unknownError; },
                              [](const TokenLoginManagerError::generalError&) { return AppAlert::unknownError; },
                          },
                          login->value);
    }
    if (const auto* passkeys = error.as<PasskeyManagerError>()) {
        return std::visit(Overloaded{
                              [](const PasskeyManagerError::tokenNotFound&) { return AppAlert::connectionLost; },
                              [](const PasskeyManagerError::credsNotFound&) { return AppAlert::credsNotFound; },
                              [](const PasskeyManagerError::touchTimeExpired&) { return AppAlert::touchTimeExpired; },
                              [](const PasskeyManagerError::generalError&) { return AppAlert::unknownError; },
                          },
                          passkeys->value);
    }
    if (const auto* auth = error.as<AuthResult>()) {
        return auth->is<AuthResult::masterPasswordBlocked>() ? AppAlert::masterPasswordBlocked : AppAlert::unknownError;
    }
    if (const auto* extension = error.as<ExtensionError>()) {
        return std::visit(
            Overloaded{
                [](const ExtensionError::credsNotFound&) { return AppAlert::credsNotFound; },
                [](const ExtensionError::connectionLost&) { return AppAlert::connectionLost; },
                [](const ExtensionError::bioNotAvailable&) { return AppAlert::bioNotAvailable; },
                [](const ExtensionError::pinNotCached&) { return AppAlert::pinNotCached; },
                [](const ExtensionError::credsAlreadyExists&) { return AppAlert::credsAlreadyExists; },
                [](const ExtensionError::userDeniedExtensionRequest&) { return AppAlert::userDeniedExtensionRequest; },
            },
            extension->value);
    }
    if (const auto* biometry = error.as<LaContextError>()) {
        return biometry->is<LaContextError::bioNotAvailable>() ? AppAlert::bioNotAvailable : AppAlert::unknownError;
    }
    // Only a file error as such: one that a service wrapped in its general error stays unknown,
    // as every wrapped error does.
    if (error.is<FileError>()) {
        return AppAlert::fileNotWritable;
    }
    // The one cause looked into: a failure of the record store itself says what to do about it
    // (free the disk, wait, replace a damaged file) rather than "something went wrong".
    if (const auto* sqlite = sqliteFailureIn(error)) {
        return alertForRecords(*sqlite);
    }
    return AppAlert::unknownError;
}

} // namespace

AppAlert::AppAlert(const AnyError& error) : kind_(alertFor(error)) {
    if (const auto* file = error.as<FileError>()) {
        file_ = UnwritableFile{file->path, file->kind, file->reason};
    }
}

AppAlert AppAlert::reported(const AnyError& error) {
    const AppAlert alert(error);
    std::ostringstream kind;
    kind << alert;
    qCWarning(userErrorLog).noquote() << QStringLiteral("Alert %1 for: %2")
                                .arg(QString::fromStdString(kind.str()), QString::fromStdString(error.description()));
    return alert;
}

const char* AppAlert::titleKey() const {
    switch (kind_) {
    case unknownError:
        return "Alert_UnknownError_Title";
    case credsNotFound:
        return "Alert_PasskeyNotFound_Title";
    case credsAlreadyExists:
        return "PasskeyRegistration_Alert_ReAddPasskey_Title";
    case masterPasswordBlocked:
        return "Alert_GrandPassBlocked_Title";
    case bioNotAvailable:
        return "Alert_Biometry_NotAvailable_Title";
    case pinNotCached:
        return "Alert_PinNotSaved_Title";
    case connectionLost:
        return "Alert_VarnelLost_Title";
    case pinLocked:
        return "Alert_PinBlocked_Title";
    case pinChanged:
        return "Alert_PinHasChanged_Title";
    case userDeniedExtensionRequest:
        return "Onboarding_PayAttention_Title";
    case touchTimeExpired:
        return "PasskeysScreen_TimeIsUp_Title";
    case fileNotWritable:
        return "Alert_FileNotWritable_Title";
    case recordsDiskFull:
        return "Alert_RecordsDiskFull_Title";
    case recordsReadOnly:
        return "Alert_RecordsReadOnly_Title";
    case recordsBusy:
        return "Alert_RecordsBusy_Title";
    case recordsDamaged:
        return "Alert_RecordsDamaged_Title";
    case recordsUnavailable:
        return "Alert_RecordsUnavailable_Title";
    }
    return "Alert_UnknownError_Title";
}

const char* AppAlert::messageKey() const {
    switch (kind_) {
    case unknownError:
        return "Alert_UnknownError_Description";
    case credsNotFound:
        return "Alert_PasskeyNotFound_Description";
    case credsAlreadyExists:
        return "PasskeyRegistration_Alert_ReAddPasskey_Description";
    case masterPasswordBlocked:
        return "Alert_GrandPassBlocked_Description";
    case bioNotAvailable:
        return "Alert_Biometry_NotAvailable_Description";
    case pinNotCached:
        return "Alert_PinNotSaved_Label";
    case connectionLost:
        return "Alert_VarnelLost_Description";
    case pinLocked:
        return "Alert_PinBlocked_Description";
    case pinChanged:
        return "Alert_PinHasChanged_Description";
    case userDeniedExtensionRequest:
        return "Onboarding_PayAttention_Description";
    case touchTimeExpired:
        return "PasskeysScreen_TimeIsUp_Description";
    case fileNotWritable:
        if (file_ && file_->problem == FileError::Kind::symbolicLink) {
            return "Alert_FileNotWritable_SymbolicLink_Description";
        }
        if (file_ && file_->problem == FileError::Kind::refused) {
            return "Alert_FileNotWritable_NotPrivate_Description";
        }
        return "Alert_FileNotWritable_Description";
    case recordsDiskFull:
        return "Alert_RecordsDiskFull_Description";
    case recordsReadOnly:
        return "Alert_RecordsReadOnly_Description";
    case recordsBusy:
        return "Alert_RecordsBusy_Description";
    case recordsDamaged:
        return "Alert_RecordsDamaged_Description";
    case recordsUnavailable:
        return "Alert_RecordsUnavailable_Description";
    }
    return "Alert_UnknownError_Description";
}

namespace {

// The record-store alerts' texts, looked up by their keys once and then kept, as the others are.
const QString& keptText(const char* key) {
    static std::mutex mutex;
    static std::map<std::string, QString> kept;
    std::lock_guard lock(mutex);
    auto [place, added] = kept.try_emplace(key);
    if (added) {
        place->second = LocalizedStrings::text(key);
    }
    return place->second;
}

} // namespace

const QString& AppAlert::title() const {
    switch (kind_) {
    case recordsDiskFull:
    case recordsReadOnly:
    case recordsBusy:
    case recordsDamaged:
    case recordsUnavailable:
        return keptText(titleKey());
    case unknownError:
        return LocalizedStrings::alertUnknownErrorTitle();
    case credsNotFound:
        return LocalizedStrings::alertPasskeyNotFoundTitle();
    case credsAlreadyExists:
        return LocalizedStrings::passkeyRegistrationAlertReAddPasskeyTitle();
    case masterPasswordBlocked:
        return LocalizedStrings::alertGrandPassBlockedTitle();
    case bioNotAvailable:
        return LocalizedStrings::alertBiometryNotAvailableTitle();
    case pinNotCached:
        return LocalizedStrings::alertPinNotSavedTitle();
    case connectionLost:
        return LocalizedStrings::alertVarnelLostTitle();
    case pinLocked:
        return LocalizedStrings::alertPinBlockedTitle();
    case pinChanged:
        return LocalizedStrings::alertPinHasChangedTitle();
    case userDeniedExtensionRequest:
        return LocalizedStrings::onboardingPayAttentionTitle();
    case touchTimeExpired:
        return LocalizedStrings::passkeysScreenTimeIsUpTitle();
    case fileNotWritable: {
        static const QString title = LocalizedStrings::text("Alert_FileNotWritable_Title");
        return title;
    }
    }
    return LocalizedStrings::alertUnknownErrorTitle();
}

QString AppAlert::message() const {
    switch (kind_) {
    case recordsDiskFull:
    case recordsReadOnly:
    case recordsBusy:
    case recordsDamaged:
    case recordsUnavailable:
        return keptText(messageKey());
    case unknownError:
        return LocalizedStrings::alertUnknownErrorDescription();
    case credsNotFound:
        return LocalizedStrings::alertPasskeyNotFoundDescription();
    case credsAlreadyExists:
        return LocalizedStrings::passkeyRegistrationAlertReAddPasskeyDescription();
    case masterPasswordBlocked:
        return LocalizedStrings::alertGrandPassBlockedDescription();
    case bioNotAvailable:
        return LocalizedStrings::alertBiometryNotAvailableDescription();
    case pinNotCached:
        return LocalizedStrings::alertPinNotSavedLabel();
    case connectionLost:
        return LocalizedStrings::alertVarnelLostDescription();
    case pinLocked:
        return LocalizedStrings::alertPinBlockedDescription();
    case pinChanged:
        return LocalizedStrings::alertPinHasChangedDescription();
    case userDeniedExtensionRequest:
        return LocalizedStrings::onboardingPayAttentionDescription();
    case touchTimeExpired:
        return LocalizedStrings::passkeysScreenTimeIsUpDescription();
    case fileNotWritable:
        return LocalizedStrings::format(messageKey(), {file_ ? QString::fromStdString(file_->path) : QString(),
                                                       file_ ? QString::fromStdString(file_->reason) : QString()});
    }
    return LocalizedStrings::alertUnknownErrorDescription();
}

std::vector<AppAlert::Action> AppAlert::actions() const {
    switch (kind_) {
    case credsNotFound:
    case touchTimeExpired:
        return {Action::makeCancelRequest(true)};
    case credsAlreadyExists:
        return {Action::choose, Action::makeCancelRequest(false)};
    case pinLocked:
        return {Action::openInstruction, Action::done};
    case unknownError:
    case masterPasswordBlocked:
    case bioNotAvailable:
    case pinNotCached:
    case connectionLost:
    case pinChanged:
    case userDeniedExtensionRequest:
    case fileNotWritable:
    case recordsDiskFull:
    case recordsReadOnly:
    case recordsBusy:
    case recordsDamaged:
    case recordsUnavailable:
        return {Action::done};
    }
    return {Action::done};
}

std::ostream& operator<<(std::ostream& out, const AppAlert& alert) {
    static constexpr const char* names[] = {
        "unknownError", "credsNotFound", "credsAlreadyExists", "masterPasswordBlocked",      "bioNotAvailable",
        "pinNotCached", "connectionLost", "pinLocked",         "pinChanged", "userDeniedExtensionRequest",
        "touchTimeExpired", "fileNotWritable", "recordsDiskFull", "recordsReadOnly", "recordsBusy", "recordsDamaged",
        "recordsUnavailable",
    };
    return out << "AppAlert." << names[alert.kind()];
}

std::string AppAlert::Action::id() const {
    switch (kind_) {
    case cancelRequest:
        return "cancelRequest";
    case done:
        return "ok";
    case cancel:
        return "cancel";
    case choose:
        return "choose";
    case openInstruction:
        return "openInstruction";
    }
    return "ok";
}

const char* AppAlert::Action::labelKey() const {
    switch (kind_) {
    case cancelRequest:
        return hasDoneLabel_ ? "Alert_DoneButton_Label" : "Alert_CancelButton_Label";
    case done:
        return "Alert_DoneButton_Label";
    case cancel:
        return "Alert_CancelButton_Label";
    case choose:
        return "Alert_ChooseButton_Label";
    case openInstruction:
        return "Alert_PinBlocked_MoreInfoButton_Label";
    }
    return "Alert_DoneButton_Label";
}

QString AppAlert::Action::label() const {
    switch (kind_) {
    case cancelRequest:
        return hasDoneLabel_ ? LocalizedStrings::alertDoneButtonLabel() : LocalizedStrings::alertCancelButtonLabel();
    case done:
        return LocalizedStrings::alertDoneButtonLabel();
    case cancel:
        return LocalizedStrings::alertCancelButtonLabel();
    case choose:
        return LocalizedStrings::alertChooseButtonLabel();
    case openInstruction:
        return LocalizedStrings::alertPinBlockedMoreInfoButtonLabel();
    }
    return LocalizedStrings::alertDoneButtonLabel();
}

std::ostream& operator<<(std::ostream& out, const AppAlert::Action& action) {
    if (action.kind() == AppAlert::Action::cancelRequest) {
        return out << "cancelRequest(hasDoneLabel: " << (action.hasDoneLabel() ? "true" : "false") << ")";
    }
    return out << action.id();
}

} // namespace keyvane
