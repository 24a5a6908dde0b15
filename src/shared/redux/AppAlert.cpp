#include "shared/redux/AppAlert.h"

#include "shared/biometrics/LaContextError.h"
#include "shared/errors/CaseEnum.h"
#include "shared/identities/CredentialIdentityStoreError.h"
#include "shared/keychain/KeychainDamagedError.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/localization/ShownPath.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/pin_cache/AuthResult.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/pkcs11/TokenLoginManagerError.h"
#include "shared/redux/DeletedNotListedError.h"
#include "shared/redux/ExtensionError.h"
#include "shared/redux/StaleCopiesError.h"
#include "shared/redux/TokenMonitoringError.h"
#include "shared/redux/TokenNotListedError.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/storage/PinCodeStorageError.h"
#include "shared/storage/Sqlite.h"
#include "shared/storage/TokenStorageError.h"
#include "shared/utils/UnsafeCharacters.h"

#include <array>
#include <cerrno>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <variant>

Q_LOGGING_CATEGORY(userErrorLog, "keyvane.errors")

namespace keyvane {

namespace {

// The cause that the general case of a record store, of the PIN cache (whose records are in
// the same store) or of the identity store carries; none for any other error.
const AnyError* storeFailureCause(const AnyError& error) {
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
    } else if (const auto* identities = error.as<CredentialIdentityStoreError>()) {
        cause = &identities->as<CredentialIdentityStoreError::generalError>()->error;
    }
    return cause != nullptr && *cause ? &**cause : nullptr;
}

// An error of type E, raised directly or carried by a store's general case, however deep.
template <class E>
const E* storeFailureIn(const AnyError& error) {
    if (const auto* found = error.as<E>()) {
        return found;
    }
    const AnyError* cause = storeFailureCause(error);
    return cause != nullptr ? storeFailureIn<E>(*cause) : nullptr;
}

// What was found in the PIN cache's keychain file, as a clause of the damage's sentence (a
// switch, so that a new kind of damage without its clause does not compile).
const char* keychainDamageKey(KeychainDamage damage) {
    switch (damage) {
    case KeychainDamage::notWellFormed:
        return "Alert_PinCacheDamage_NotWellFormed";
    case KeychainDamage::damagedItem:
        return "Alert_PinCacheDamage_DamagedItem";
    case KeychainDamage::sealedKeyDoesNotOpen:
        return "Alert_PinCacheDamage_SealedKeyDoesNotOpen";
    case KeychainDamage::symbolicLink:
        return "Alert_PinCacheDamage_SymbolicLink";
    case KeychainDamage::folder:
        return "Alert_PinCacheDamage_Folder";
    case KeychainDamage::pipe:
        return "Alert_PinCacheDamage_Pipe";
    case KeychainDamage::socket:
        return "Alert_PinCacheDamage_Socket";
    case KeychainDamage::device:
        return "Alert_PinCacheDamage_Device";
    case KeychainDamage::notAFile:
        return "Alert_PinCacheDamage_NotAFile";
    case KeychainDamage::ownedByAnotherUser:
        return "Alert_PinCacheDamage_OwnedByAnotherUser";
    case KeychainDamage::openToOthers:
        return "Alert_PinCacheDamage_OpenToOthers";
    }
    return "Alert_PinCacheDamage_NotWellFormed";
}

// SQLite's own failure, raised directly or carried by a store's general case.
const SqliteError* sqliteFailureIn(const AnyError& error) { return storeFailureIn<SqliteError>(error); }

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
// wrapped error of a general case is deliberately not looked into, but for the failures of a
// store's own files (a file of ours, SQLite), which say what the user can do.
AppAlert::Kind alertFor(const AnyError& error) {
    // The monitoring's end: a module that cannot be loaded as that, any other failure as the
    // watch for tokens that stopped.
    if (const auto* monitoring = error.as<TokenMonitoringError>()) {
        const auto ended = alertFor(monitoring->failure);
        return ended == AppAlert::unknownError ? AppAlert::monitoringStopped : ended;
    }
    if (const auto* pkcs11 = error.as<Pkcs11Error>()) {
        if (pkcs11->is<Pkcs11Error::moduleNotLoaded>()) {
            return AppAlert::moduleNotLoaded;
        }
        if (pkcs11->is<Pkcs11Error::sharedSerial>()) {
            return AppAlert::sharedSerial;
        }
        return pkcs11->is<Pkcs11Error::pinLocked>() ? AppAlert::pinLocked : AppAlert::unknownError;
    }
    if (const auto* login = error.as<TokenLoginManagerError>()) {
        return std::visit(Overloaded{
                              [](const TokenLoginManagerError::tokenNotFound&) { return AppAlert::connectionLost; },
                              [](const TokenLoginManagerError::pinLocked&) { return AppAlert::pinLocked; },
                              [](const TokenLoginManagerError::sharedSerial&) { return AppAlert::sharedSerial; },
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
                              [](const PasskeyManagerError::partlyDeleted&) { return AppAlert::partlyDeleted; },
                              [](const PasskeyManagerError::sharedSerial&) { return AppAlert::sharedSerial; },
                              [](const PasskeyManagerError::loginLost&) { return AppAlert::tokenLoginLost; },
                              // A search that the token could not answer: the token cannot be read,
                              // as a Synchronise says it.
                              [](const PasskeyManagerError::refused& refusal) {
                                  return refusal.work == TokenWork::listing ? AppAlert::tokenNotRead
                                                                            : AppAlert::tokenRefused;
                              },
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
    // The PIN cache's keychain file that cannot be read: the saved PINs are lost to it.
    if (storeFailureIn<KeychainDamagedError>(error) != nullptr) {
        return AppAlert::pinCacheDamaged;
    }
    // A file of ours that could not be written, raised as such or carried by a store's general
    // case (the identities' file on a full disk, in a folder that takes no writes): said by
    // name with the system's reason, as "something went wrong" would only be tried again.
    if (storeFailureIn<FileError>(error) != nullptr) {
        return AppAlert::fileNotWritable;
    }
    if (const auto* stale = error.as<StaleCopiesError>()) {
        return stale->is<StaleCopiesError::passkeysDeleted>() ? AppAlert::deletedNotUpdated
                                                              : AppAlert::registrationNotUndone;
    }
    if (error.is<DeletedNotListedError>()) {
        return AppAlert::deletedNotListed;
    }
    // A listing after a login that failed for a reason of its own (the token gone) is said as
    // that; any other failure as a token that could not be read.
    if (const auto* unlisted = error.as<TokenNotListedError>()) {
        const auto listing = alertFor(unlisted->listing);
        return listing == AppAlert::unknownError ? AppAlert::tokenNotRead : listing;
    }
    // The other cause looked into: a failure of the record store itself says what to do about it
    // (free the disk, wait, replace a damaged file) rather than "something went wrong".
    if (const auto* sqlite = sqliteFailureIn(error)) {
        return alertForRecords(*sqlite);
    }
    return AppAlert::unknownError;
}

// Why a copy could not be written, from the failure that its store raised.
struct WriteFailureCause {
    AppAlert::WriteFailure why = AppAlert::WriteFailure::unknown;
    std::string path;
};

WriteFailureCause writeFailureIn(const AnyError& error) {
    using WriteFailure = AppAlert::WriteFailure;
    if (const auto* sqlite = sqliteFailureIn(error)) {
        switch (sqlite->failure()) {
        case SqliteError::Failure::diskFull:
            return {WriteFailure::diskFull, {}};
        case SqliteError::Failure::readOnly:
            return {WriteFailure::readOnly, {}};
        case SqliteError::Failure::busy:
            return {WriteFailure::busy, {}};
        case SqliteError::Failure::damaged:
            return {WriteFailure::damaged, {}};
        case SqliteError::Failure::cannotOpen:
            return {WriteFailure::unavailable, {}};
        case SqliteError::Failure::other:
            break;
        }
        return {};
    }
    const auto* file = storeFailureIn<FileError>(error);
    if (file == nullptr) {
        return {};
    }
    switch (file->kind) {
    case FileError::Kind::symbolicLink:
        return {WriteFailure::symbolicLink, file->path};
    case FileError::Kind::refused:
        switch (file->refusal) {
        case FileError::Refusal::openToOthers:
            return {WriteFailure::openToOthers, file->path};
        case FileError::Refusal::ownedByAnotherUser:
            return {WriteFailure::ownedByAnotherUser, file->path};
        case FileError::Refusal::wrongType:
            return {WriteFailure::notPlainFile, file->path};
        case FileError::Refusal::none:
            break;
        }
        return {WriteFailure::unavailable, {}};
    case FileError::Kind::landedNotDurable:
    case FileError::Kind::noLocation:
        return {WriteFailure::unavailable, {}};
    case FileError::Kind::takesNoWrites:
        return {WriteFailure::readOnly, {}};
    case FileError::Kind::entryOfOpenFolder:
        return {WriteFailure::entryOfOpenFolder, file->path};
    case FileError::Kind::failed:
        break;
    }
    switch (file->systemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // the file cannot grow: a size limit stands where the disk's end would
        return {WriteFailure::diskFull, {}};
    case EROFS:
    case EACCES:
    case EPERM: // an immutable folder or file
        return {WriteFailure::readOnly, {}};
    default:
        return {WriteFailure::unavailable, {}};
    }
}

// What a token failed, by the work it failed: the sentence of each work that says more than the
// row's (which speaks of a listing, or of the token's work in general).
struct TokenWorkRow {
    AppAlert::Kind kind;
    TokenWork work;
    const char* messageKey;
};

constexpr TokenWorkRow tokenWorkRows[] = {
    {AppAlert::tokenLoginLost, TokenWork::deletion, "Alert_TokenLoginLost_Deletion_Description"},
    {AppAlert::tokenLoginLost, TokenWork::registration, "Alert_TokenLoginLost_Registration_Description"},
    {AppAlert::tokenLoginLost, TokenWork::signing, "Alert_TokenLoginLost_Signing_Description"},
    {AppAlert::tokenRefused, TokenWork::deletion, "Alert_TokenRefused_Deletion_Description"},
    {AppAlert::tokenRefused, TokenWork::registration, "Alert_TokenRefused_Registration_Description"},
    {AppAlert::tokenRefused, TokenWork::signing, "Alert_TokenRefused_Signing_Description"},
};

// The sentence of the work, where its kind has one for it; none for a listing (the row's).
const char* tokenWorkMessageKey(AppAlert::Kind kind, TokenWork work) {
    for (const auto& row : tokenWorkRows) {
        if (row.kind == kind && row.work == work) {
            return row.messageKey;
        }
    }
    return nullptr;
}

} // namespace

AppAlert::AppAlert(const AnyError& error) : kind_(alertFor(error)) {
    if (const auto* damaged = storeFailureIn<KeychainDamagedError>(error)) {
        damagedFile_ = DamagedFile{damaged->path, keychainDamageKey(damaged->damage)};
    }
    if (const auto* file = kind_ == fileNotWritable ? storeFailureIn<FileError>(error) : nullptr) {
        file_ = UnwritableFile{file->path, file->kind, file->refusal, file->reason};
    }
    if (const auto* stale = error.as<StaleCopiesError>()) {
        const auto& records = stale->records();
        const auto& identities = stale->identities();
        // Both failed: mostly for one reason (a full disk); the records' is said.
        const WriteFailureCause cause =
            records ? writeFailureIn(*records) : identities ? writeFailureIn(*identities) : WriteFailureCause{};
        const auto* deleted = stale->as<StaleCopiesError::passkeysDeleted>();
        stale_ = StaleCopies{records.has_value(), identities.has_value(), deleted ? deleted->count : 1, cause.why,
                             cause.path};
    }
    // A listing's failure after a login is its own error's.
    const auto* afterLogin = error.as<TokenNotListedError>();
    if (const auto* passkeys = afterLogin != nullptr ? afterLogin->listing.as<PasskeyManagerError>()
                                                     : error.as<PasskeyManagerError>()) {
        if (const auto* partly = passkeys->as<PasskeyManagerError::partlyDeleted>()) {
            deletion_ = DeletionCount{partly->deleted.size(), partly->notDeleted.size()};
        }
        if (const auto* lost = passkeys->as<PasskeyManagerError::loginLost>()) {
            causeMessageKey_ = tokenWorkMessageKey(kind_, lost->work);
        }
        if (const auto* refusal = passkeys->as<PasskeyManagerError::refused>()) {
            causeMessageKey_ = tokenWorkMessageKey(kind_, refusal->work);
        }
        // The service looked for it on the token (the list it came from is Keyvane's).
        if (passkeys->is<PasskeyManagerError::credsNotFound>()) {
            causeMessageKey_ = "Alert_PasskeyNotOnToken_Description";
        }
    }
    if (const auto* unlisted = error.as<DeletedNotListedError>()) {
        deletion_ = DeletionCount{unlisted->count, 0};
    }
    const auto* monitoring = error.as<TokenMonitoringError>();
    if (const auto* pkcs11 = monitoring != nullptr ? monitoring->failure.as<Pkcs11Error>() : error.as<Pkcs11Error>()) {
        if (const auto* notLoaded = pkcs11->as<Pkcs11Error::moduleNotLoaded>()) {
            module_ = UnloadedModule{notLoaded->path, notLoaded->reason};
            // A module that is there: what to do is to name another, not to install it.
            if (!notLoaded->path.empty() && notLoaded->problem == ModuleProblem::notAModule) {
                causeMessageKey_ = "Alert_ModuleNotLoaded_NotAModule_Description";
            } else if (!notLoaded->path.empty() && notLoaded->problem == ModuleProblem::failedToStart) {
                causeMessageKey_ = "Alert_ModuleNotLoaded_Failed_Description";
            }
        }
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

namespace {

// The buttons of one alert, in the order shown.
struct Buttons {
    std::array<AppAlert::Action, 2> items;
    std::size_t count;
};

constexpr Buttons buttons(AppAlert::Action only) { return {{only, only}, 1}; }
constexpr Buttons buttons(AppAlert::Action first, AppAlert::Action second) { return {{first, second}, 2}; }

// What each alert shows. A row per kind, in the enumeration's order (checked below), so a new
// kind is one row here; fileNotWritable's message key is only its general case (see messageKey).
// Over the passkey choice an alert has one button, which closes it and, for an alert whose
// answer is to end the request (the passkey named by the system is not there, the touch's time
// ran out), ends the request too: a choice has nothing else to offer.
struct AlertRow {
    AppAlert::Kind kind;
    const char* titleKey;
    const char* messageKey;
    Buttons buttons;
    Buttons overChoice;
};

constexpr AppAlert::Action done = AppAlert::Action::done;
constexpr Buttons closes = buttons(done);
constexpr Buttons endsRequest = buttons(AppAlert::Action::makeCancelRequest(true));

constexpr AlertRow alertRows[] = {
    {AppAlert::unknownError, "Alert_UnknownError_Title", "Alert_UnknownError_Description",
     buttons(done), closes},
    {AppAlert::credsNotFound, "Alert_PasskeyNotFound_Title", "Alert_PasskeyNotFound_Description",
     buttons(AppAlert::Action::makeCancelRequest(true)), endsRequest},
    {AppAlert::credsAlreadyExists, "PasskeyRegistration_Alert_ReAddPasskey_Title",
     "PasskeyRegistration_Alert_ReAddPasskey_Description",
     buttons(AppAlert::Action::choose, AppAlert::Action::makeCancelRequest(false)), closes},
    {AppAlert::masterPasswordBlocked, "Alert_GrandPassBlocked_Title",
     "Alert_GrandPassBlocked_Description", buttons(done), closes},
    {AppAlert::bioNotAvailable, "Alert_Biometry_NotAvailable_Title",
     "Alert_Biometry_NotAvailable_Description", buttons(done), closes},
    {AppAlert::pinNotCached, "Alert_PinNotSaved_Title", "Alert_PinNotSaved_Label", buttons(done), closes},
    {AppAlert::connectionLost, "Alert_VarnelLost_Title", "Alert_VarnelLost_Description",
     buttons(done), closes},
    {AppAlert::pinLocked, "Alert_PinBlocked_Title", "Alert_PinBlocked_Description",
     buttons(AppAlert::Action::openInstruction, done), closes},
    {AppAlert::pinChanged, "Alert_PinHasChanged_Title", "Alert_PinHasChanged_Description",
     buttons(done), closes},
    {AppAlert::userDeniedExtensionRequest, "Onboarding_PayAttention_Title",
     "Onboarding_PayAttention_Description", buttons(done), closes},
    {AppAlert::touchTimeExpired, "PasskeysScreen_TimeIsUp_Title",
     "PasskeysScreen_TimeIsUp_Description", buttons(AppAlert::Action::makeCancelRequest(true)), endsRequest},
    {AppAlert::fileNotWritable, "Alert_FileNotWritable_Title", "Alert_FileNotWritable_Description",
     buttons(done), closes},
    {AppAlert::recordsDiskFull, "Alert_RecordsDiskFull_Title", "Alert_RecordsDiskFull_Description",
     buttons(done), closes},
    {AppAlert::recordsReadOnly, "Alert_RecordsReadOnly_Title", "Alert_RecordsReadOnly_Description",
     buttons(done), closes},
    {AppAlert::recordsBusy, "Alert_RecordsBusy_Title", "Alert_RecordsBusy_Description", buttons(done), closes},
    {AppAlert::recordsDamaged, "Alert_RecordsDamaged_Title", "Alert_RecordsDamaged_Description",
     buttons(done), closes},
    {AppAlert::recordsUnavailable, "Alert_RecordsUnavailable_Title",
     "Alert_RecordsUnavailable_Description", buttons(done), closes},
    {AppAlert::pinCacheDamaged, "Alert_PinCacheDamaged_Title", "Alert_PinCacheDamaged_Description",
     buttons(done), closes},
    {AppAlert::deletedNotUpdated, "Alert_DeletedNotUpdated_Title",
     "Alert_DeletedNotUpdated_Both_Description", buttons(done), closes},
    {AppAlert::registrationNotUndone, "Alert_RegistrationNotUndone_Title",
     "Alert_RegistrationNotUndone_Both_Description", buttons(done), closes},
    {AppAlert::partlyDeleted, "Alert_PartlyDeleted_Title", "Alert_PartlyDeleted_Description", buttons(done), closes},
    {AppAlert::deletedNotListed, "Alert_DeletedNotUpdated_Title", "Alert_DeletedNotListed_Description",
     buttons(done), closes},
    {AppAlert::moduleNotLoaded, "Alert_ModuleNotLoaded_Title", "Alert_ModuleNotLoaded_Description", buttons(done),
     closes},
    {AppAlert::tokenNotRead, "Alert_TokenNotRead_Title", "Alert_TokenNotRead_Description", buttons(done), closes},
    {AppAlert::sharedSerial, "Alert_SharedSerial_Title", "Alert_SharedSerial_Description", buttons(done), closes},
    {AppAlert::tokenLoginLost, "Alert_TokenLoginLost_Title", "Alert_TokenLoginLost_Description", buttons(done),
     closes},
    {AppAlert::tokenRefused, "Alert_TokenRefused_Title", "Alert_TokenRefused_Description", buttons(done), closes},
    {AppAlert::monitoringStopped, "Alert_MonitoringStopped_Title", "Alert_MonitoringStopped_Description",
     buttons(done), closes},
};

template <typename Row, std::size_t count>
constexpr bool rowsFollowTheirKinds(const Row (&rows)[count]) {
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(rows[i].kind) != i) {
            return false;
        }
    }
    return true;
}

static_assert(rowsFollowTheirKinds(alertRows), "one row per alert kind, in the order of AppAlert::Kind");
static_assert(std::size(alertRows) == AppAlert::kindCount, "a row for every alert kind");

// What each kind is called in logs and tests: its name in the list of kinds.
#define KEYVANE_ALERT_NAME(name) #name,
constexpr const char* kindNames[] = {KEYVANE_ALERT_KINDS(KEYVANE_ALERT_NAME)};
#undef KEYVANE_ALERT_NAME

const AlertRow& rowOf(AppAlert::Kind kind) { return alertRows[kind]; }

// The messages of the alerts whose copies could not follow the token, by which could not (the
// row's message above is the one for both). Those of a deletion count its passkeys.
struct StaleCopiesRow {
    AppAlert::Kind kind;
    const char* records;
    const char* identities;
    bool counted;
};

constexpr StaleCopiesRow staleCopiesRows[] = {
    {AppAlert::deletedNotUpdated, "Alert_DeletedNotUpdated_Records_Description",
     "Alert_DeletedNotUpdated_Identities_Description", true},
    {AppAlert::registrationNotUndone, "Alert_RegistrationNotUndone_Records_Description",
     "Alert_RegistrationNotUndone_Identities_Description", false},
};

const StaleCopiesRow* staleCopiesRowOf(AppAlert::Kind kind) {
    for (const auto& row : staleCopiesRows) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

// Why a copy could not be written, as a clause that ends an alert's sentence. The link's and
// the foreign file's name the file.
struct WriteFailureRow {
    AppAlert::WriteFailure why;
    const char* key;
};

constexpr WriteFailureRow writeFailureRows[] = {
    {AppAlert::WriteFailure::diskFull, "Alert_WriteFailure_DiskFull"},
    {AppAlert::WriteFailure::readOnly, "Alert_WriteFailure_ReadOnly"},
    {AppAlert::WriteFailure::busy, "Alert_WriteFailure_Busy"},
    {AppAlert::WriteFailure::damaged, "Alert_WriteFailure_Damaged"},
    {AppAlert::WriteFailure::unavailable, "Alert_WriteFailure_Unavailable"},
    {AppAlert::WriteFailure::symbolicLink, "Alert_WriteFailure_SymbolicLink"},
    {AppAlert::WriteFailure::openToOthers, "Alert_WriteFailure_OpenToOthers"},
    {AppAlert::WriteFailure::ownedByAnotherUser, "Alert_WriteFailure_OwnedByAnotherUser"},
    {AppAlert::WriteFailure::notPlainFile, "Alert_WriteFailure_NotPlainFile"},
    {AppAlert::WriteFailure::entryOfOpenFolder, "Alert_WriteFailure_EntryOfOpenFolder"},
    {AppAlert::WriteFailure::unknown, "Alert_WriteFailure_Unknown"},
};

// Each text looked up by its key once and then kept, as the fixed texts are.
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

// What a button is called in code and in tests, and the key of its label.
struct ButtonRow {
    AppAlert::Action::Kind kind;
    const char* id;
    const char* labelKey;
};

// cancelRequest labelled as "done" takes done's label (see Action::labelKey).
constexpr ButtonRow buttonRows[] = {
    {AppAlert::Action::cancelRequest, "cancelRequest", "Alert_CancelButton_Label"},
    {AppAlert::Action::done, "ok", "Alert_DoneButton_Label"},
    {AppAlert::Action::cancel, "cancel", "Alert_CancelButton_Label"},
    {AppAlert::Action::choose, "choose", "Alert_ChooseButton_Label"},
    {AppAlert::Action::openInstruction, "openInstruction", "Alert_PinBlocked_MoreInfoButton_Label"},
};

static_assert(rowsFollowTheirKinds(buttonRows), "one row per button kind, in the order of AppAlert::Action::Kind");

template <std::size_t count>
constexpr bool rowsFollowTheirFailures(const WriteFailureRow (&rows)[count]) {
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(rows[i].why) != i) {
            return false;
        }
    }
    return count == AppAlert::writeFailureCount;
}

static_assert(rowsFollowTheirFailures(writeFailureRows), "one row per write failure, in the order of WriteFailure");
static_assert(std::size(buttonRows) == AppAlert::Action::kindCount, "a row for every button kind");

} // namespace

const char* AppAlert::titleKey() const { return rowOf(kind_).titleKey; }

const char* AppAlert::messageKey() const {
    if (causeMessageKey_ != nullptr) {
        return causeMessageKey_;
    }
    if (kind_ == pinCacheDamaged && !damagedFile_) {
        return "Alert_PinCacheDamaged_Unnamed_Description";
    }
    if (kind_ == moduleNotLoaded && (!module_ || module_->path.empty())) {
        // No module is configured, or the alert is raised for its kind alone.
        return "Alert_ModuleNotLoaded_Unnamed_Description";
    }
    if (kind_ == fileNotWritable && !file_) {
        // Raised for its kind alone, with no file to name: a sentence without one.
        return "Alert_FileNotWritable_Unnamed_Description";
    }
    if (kind_ == fileNotWritable) {
        if (file_->problem == FileError::Kind::symbolicLink) {
            return "Alert_FileNotWritable_SymbolicLink_Description";
        }
        if (file_->problem == FileError::Kind::entryOfOpenFolder) {
            return "Alert_FileNotWritable_EntryOfOpenFolder_Description";
        }
        // A file that is not ours to use: the fault found in it. A refusal without one (an
        // item file that is not well formed) says the reason in the general sentence.
        switch (file_->refusal) {
        case FileError::Refusal::openToOthers:
            return "Alert_FileNotWritable_OpenToOthers_Description";
        case FileError::Refusal::ownedByAnotherUser:
            return "Alert_FileNotWritable_OwnedByAnotherUser_Description";
        case FileError::Refusal::wrongType:
            return "Alert_FileNotWritable_NotPlainFile_Description";
        case FileError::Refusal::none:
            break;
        }
    }
    if (const auto* row = staleCopiesRowOf(kind_); row != nullptr && stale_ && stale_->records != stale_->identities) {
        return stale_->records ? row->records : row->identities;
    }
    return rowOf(kind_).messageKey;
}

const QString& AppAlert::title() const { return keptText(titleKey()); }

QString AppAlert::message(Paths paths) const {
    const auto path = [paths](const std::string& file) {
        const QString text = QString::fromStdString(file);
        return paths == Paths::shown ? shownPath(text) : printableText(text);
    };
    const auto reason = [](const std::string& text) { return printableText(QString::fromStdString(text)); };
    if (kind_ == pinCacheDamaged && damagedFile_) {
        return LocalizedStrings::format(messageKey(),
                                        {path(damagedFile_->path), LocalizedStrings::text(damagedFile_->foundKey.c_str())});
    }
    if (kind_ == fileNotWritable && file_) {
        return LocalizedStrings::format(messageKey(), {path(file_->path), reason(file_->reason)});
    }
    if (kind_ == moduleNotLoaded && module_ && !module_->path.empty()) {
        return LocalizedStrings::format(messageKey(), {path(module_->path), reason(module_->reason)});
    }
    if (const auto* row = staleCopiesRowOf(kind_)) {
        const StaleCopies copies = stale_.value_or(StaleCopies{});
        const QString why = LocalizedStrings::format(writeFailureRows[static_cast<std::size_t>(copies.why)].key,
                                                     {path(copies.path)});
        const QString text = row->counted ? LocalizedStrings::counted(messageKey(), static_cast<int>(copies.count))
                                          : LocalizedStrings::text(messageKey());
        return LocalizedStrings::substitute(text, {why});
    }
    if (kind_ == partlyDeleted || kind_ == deletedNotListed) {
        const DeletionCount count = deletion_.value_or(DeletionCount{});
        const QString text = LocalizedStrings::counted(messageKey(), static_cast<int>(count.deleted));
        if (kind_ == deletedNotListed) {
            return text;
        }
        return LocalizedStrings::substitute(
            text, {LocalizedStrings::counted("Alert_PartlyDeleted_NotDeleted", static_cast<int>(count.notDeleted))});
    }
    return keptText(messageKey());
}

std::vector<AppAlert::Action> AppAlert::actions(Surface surface) const {
    const Buttons& shown = surface == Surface::passkeyChoice ? rowOf(kind_).overChoice : rowOf(kind_).buttons;
    return {shown.items.begin(), shown.items.begin() + static_cast<std::ptrdiff_t>(shown.count)};
}

std::ostream& operator<<(std::ostream& out, const AppAlert& alert) {
    return out << "AppAlert." << kindNames[alert.kind()];
}

std::string AppAlert::Action::id() const { return buttonRows[kind_].id; }

const char* AppAlert::Action::labelKey() const {
    return kind_ == cancelRequest && hasDoneLabel_ ? buttonRows[done].labelKey : buttonRows[kind_].labelKey;
}

QString AppAlert::Action::label() const { return keptText(labelKey()); }

std::ostream& operator<<(std::ostream& out, const AppAlert::Action& action) {
    if (action.kind() == AppAlert::Action::cancelRequest) {
        return out << "cancelRequest(hasDoneLabel: " << (action.hasDoneLabel() ? "true" : "false") << ")";
    }
    return out << action.id();
}

} // namespace keyvane
