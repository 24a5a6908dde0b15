#include "shared/redux/AppAlert.h"

#include "AlertSources.h"
#include "FullDisk.h"
#include "LogCapture.h"
#include "files/TemporaryGroupDirectory.h"

#include "shared/biometrics/LaContextError.h"
#include "shared/files/FileError.h"
#include "shared/keychain/KeychainDamagedError.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/identities/CredentialIdentityStoreError.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/localization/ShownPath.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/pin_cache/AuthResult.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/pkcs11/Pkcs11Library.h"
#include "shared/pkcs11/TokenLoginManagerError.h"
#include "shared/redux/DeletedNotListedError.h"
#include "shared/redux/ExtensionError.h"
#include "shared/redux/StaleCopiesError.h"
#include "shared/redux/TokenMonitoringError.h"
#include "shared/redux/TokenNotListedError.h"
#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/PinCodeStorageError.h"
#include "shared/storage/TokenStorage.h"
#include "shared/storage/TokenStorageError.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keyvane {
namespace {

struct ErrorCase {
    std::string name;
    AnyError error;
    AppAlert expected;
};

TEST(AppAlertTest, EachErrorGivesItsAlert) {
    const std::vector<ErrorCase> cases = {
        {"Pkcs11Error.pinLocked", Pkcs11Error(Pkcs11Error::pinLocked{}), AppAlert::pinLocked},
        {"Pkcs11Error.incorrectPin", Pkcs11Error(Pkcs11Error::incorrectPin{2}), AppAlert::unknownError},
        {"Pkcs11Error.touchTimeExpired", Pkcs11Error(Pkcs11Error::touchTimeExpired{}), AppAlert::unknownError},
        {"Pkcs11Error.internalError", Pkcs11Error(Pkcs11Error::internalError{"C_Login", 1, {}, 0x30}),
         AppAlert::unknownError},
        {"Pkcs11Error.moduleNotLoaded", Pkcs11Error(Pkcs11Error::moduleNotLoaded{"/usr/lib/token.so", "missing", {}}),
         AppAlert::moduleNotLoaded},
        // Two connected tokens of one serial: every service says so in its own type, and a listing too.
        {"Pkcs11Error.sharedSerial", Pkcs11Error(Pkcs11Error::sharedSerial{"313210061"}), AppAlert::sharedSerial},
        {"TokenLoginManagerError.sharedSerial", TokenLoginManagerError(TokenLoginManagerError::sharedSerial{}),
         AppAlert::sharedSerial},
        {"PasskeyManagerError.sharedSerial", PasskeyManagerError(PasskeyManagerError::sharedSerial{}),
         AppAlert::sharedSerial},
        {"TokenNotListedError(sharedSerial)",
         TokenNotListedError(PasskeyManagerError(PasskeyManagerError::sharedSerial{})), AppAlert::sharedSerial},
        {"TokenLoginManagerError.tokenNotFound", TokenLoginManagerError(TokenLoginManagerError::tokenNotFound{}),
         AppAlert::connectionLost},
        {"TokenLoginManagerError.pinLocked", TokenLoginManagerError(TokenLoginManagerError::pinLocked{}),
         AppAlert::pinLocked},
        {"TokenLoginManagerError.incorrectPin(2)", TokenLoginManagerError(TokenLoginManagerError::incorrectPin{2}),
         AppAlert::unknownError},
        {"TokenLoginManagerError.incorrectPin(unknown)",
         TokenLoginManagerError(TokenLoginManagerError::incorrectPin{std::nullopt}), AppAlert::unknownError},
        // The wrapped error of a general case is not looked into.
        {"TokenLoginManagerError.generalError(pinLocked)",
         TokenLoginManagerError(TokenLoginManagerError::generalError{"login(serial:pin:)", sourceLine(),
                                                                     Pkcs11Error(Pkcs11Error::pinLocked{})}),
         AppAlert::unknownError},
        {"PasskeyManagerError.tokenNotFound", PasskeyManagerError(PasskeyManagerError::tokenNotFound{}),
         AppAlert::connectionLost},
        {"PasskeyManagerError.credsNotFound", PasskeyManagerError(PasskeyManagerError::credsNotFound{}),
         AppAlert::credsNotFound},
        {"PasskeyManagerError.touchTimeExpired", PasskeyManagerError(PasskeyManagerError::touchTimeExpired{}),
         AppAlert::touchTimeExpired},
        {"PasskeyManagerError.generalError", PasskeyManagerError(PasskeyManagerError::generalError{"sign", 1, {}}),
         AppAlert::unknownError},
        {"PasskeyManagerError.partlyDeleted", PasskeyManagerError(PasskeyManagerError::partlyDeleted{}),
         AppAlert::partlyDeleted},
        // What the token did to the work: a login lost, a call it refused (a search refused is a
        // token that cannot be read).
        {"PasskeyManagerError.loginLost",
         PasskeyManagerError(PasskeyManagerError::loginLost{TokenWork::deletion, "deleteCredentials", "deletion"}),
         AppAlert::tokenLoginLost},
        {"PasskeyManagerError.refused(listing)",
         PasskeyManagerError(PasskeyManagerError::refused{TokenWork::listing, {}}), AppAlert::tokenNotRead},
        {"PasskeyManagerError.refused(signing)",
         PasskeyManagerError(PasskeyManagerError::refused{TokenWork::signing, {}}), AppAlert::tokenRefused},
        {"TokenNotListedError(loginLost)",
         TokenNotListedError(PasskeyManagerError(PasskeyManagerError::loginLost{})), AppAlert::tokenLoginLost},
        // The watch for tokens that ended: its module's failure to load as that, anything else
        // as the watch that stopped.
        {"TokenMonitoringError(moduleNotLoaded)",
         TokenMonitoringError(Pkcs11Error(Pkcs11Error::moduleNotLoaded{"/usr/lib/token.so", "missing", {}})),
         AppAlert::moduleNotLoaded},
        {"TokenMonitoringError(internalError)",
         TokenMonitoringError(Pkcs11Error::internal("startMonitoring()", {.rv = 0x30})), AppAlert::monitoringStopped},
        {"DeletedNotListedError", DeletedNotListedError(0, TextError("logged out")), AppAlert::deletedNotListed},
        // A listing after a login that the token could not answer; a token gone stays said as that.
        {"TokenNotListedError(generalError)",
         TokenNotListedError(PasskeyManagerError::general("makeDefaultError(_:)",
                                                          Pkcs11Error::internal("findObjects", {.rv = 0x30}))),
         AppAlert::tokenNotRead},
        {"TokenNotListedError(logged out)",
         TokenNotListedError(
             PasskeyManagerError::general("getCredentials(serial:)", "The token session is not logged in")),
         AppAlert::tokenNotRead},
        {"TokenNotListedError(tokenNotFound)",
         TokenNotListedError(PasskeyManagerError(PasskeyManagerError::tokenNotFound{})), AppAlert::connectionLost},
        {"AuthResult.masterPasswordBlocked", AuthResult(AuthResult::masterPasswordBlocked{}),
         AppAlert::masterPasswordBlocked},
        {"AuthResult.success", AuthResult(AuthResult::success{}), AppAlert::unknownError},
        {"AuthResult.invalidMasterPassword", AuthResult(AuthResult::invalidMasterPassword{3}), AppAlert::unknownError},
        {"ExtensionError.credsNotFound", ExtensionError(ExtensionError::credsNotFound{}), AppAlert::credsNotFound},
        {"ExtensionError.connectionLost", ExtensionError(ExtensionError::connectionLost{}), AppAlert::connectionLost},
        {"ExtensionError.bioNotAvailable", ExtensionError(ExtensionError::bioNotAvailable{}),
         AppAlert::bioNotAvailable},
        {"ExtensionError.pinNotCached", ExtensionError(ExtensionError::pinNotCached{}), AppAlert::pinNotCached},
        {"ExtensionError.credsAlreadyExists", ExtensionError(ExtensionError::credsAlreadyExists{}),
         AppAlert::credsAlreadyExists},
        {"ExtensionError.userDeniedExtensionRequest", ExtensionError(ExtensionError::userDeniedExtensionRequest{}),
         AppAlert::userDeniedExtensionRequest},
        {"LaContextError.bioNotAvailable", LaContextError(LaContextError::bioNotAvailable{}),
         AppAlert::bioNotAvailable},
        {"LaContextError.userRejectedBiometry", LaContextError(LaContextError::userRejectedBiometry{}),
         AppAlert::unknownError},
        {"LaContextError.bioNotEnrolled", LaContextError(LaContextError::bioNotEnrolled{}), AppAlert::unknownError},
        {"LaContextError.generalError", LaContextError(LaContextError::generalError{"f", 1, {}}),
         AppAlert::unknownError},
        {"TextError", TextError("Token not found"), AppAlert::unknownError},
        // A failure of the record store itself is the one cause looked into, as deep as the
        // record stores and the PIN cache carry it.
        {"SqliteError 13 (full)", SqliteError(SQLITE_FULL, "database or disk is full"), AppAlert::recordsDiskFull},
        {"passkey records, general(SQLITE_FULL)",
         CredentialsStorageError::general("updateCredentials(_:for:)", SqliteError(SQLITE_FULL, "full")),
         AppAlert::recordsDiskFull},
        {"token records, general(SQLITE_READONLY_DBMOVED)",
         TokenStorageError::general("syncToken(_:)", SqliteError(SQLITE_READONLY_DBMOVED, "readonly")),
         AppAlert::recordsReadOnly},
        {"PIN records, general(SQLITE_BUSY_SNAPSHOT)",
         PinCodeStorageError::general("savePin", SqliteError(SQLITE_BUSY_SNAPSHOT, "busy")), AppAlert::recordsBusy},
        {"passkey records, general(SQLITE_LOCKED)",
         CredentialsStorageError::general("deleteCredentials(_:)", SqliteError(SQLITE_LOCKED, "locked")),
         AppAlert::recordsBusy},
        {"PIN cache, general(PIN records, general(SQLITE_CORRUPT))",
         PinCodeCacheError::general("getPin", PinCodeStorageError::general("getPin", SqliteError(SQLITE_CORRUPT, "x"))),
         AppAlert::recordsDamaged},
        {"SqliteError 26 (not a database)", SqliteError(SQLITE_NOTADB, "file is not a database"),
         AppAlert::recordsDamaged},
        {"token records, general(SQLITE_CANTOPEN)",
         TokenStorageError::general("listTokens()", SqliteError(SQLITE_CANTOPEN, "unable to open")),
         AppAlert::recordsUnavailable},
        {"SqliteError 778 (write I/O)", SqliteError(SQLITE_IOERR_WRITE, "disk I/O error"), AppAlert::recordsUnavailable},
        {"SqliteError 20 (mismatch)", SqliteError(SQLITE_MISMATCH, "datatype mismatch"), AppAlert::unknownError},
        {"passkey records without SQLite", CredentialsStorageError::general("f", "Token not found"),
         AppAlert::unknownError},
        {"TokenStorageError.tokenNotFound", TokenStorageError(TokenStorageError::tokenNotFound{}),
         AppAlert::unknownError},
        // Only the record stores' and the PIN cache's causes are looked into.
        {"PasskeyManagerError.generalError(SQLITE_FULL)",
         PasskeyManagerError::general("sign", SqliteError(SQLITE_FULL, "full")), AppAlert::unknownError},
        {"ForeignError", ForeignError("std::runtime_error", "disk full"), AppAlert::unknownError},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppAlert(c.error).kind(), c.expected.kind()) << c.name;
        // No error ever gives the PIN-changed alert; it is raised for its situation only.
        EXPECT_NE(AppAlert(c.error), AppAlert::pinChanged) << c.name;
    }
}

// The buttons of an alert on a sheet, and over the extension's passkey choice: there, one
// button, which ends the request where the alert's answer is to end it.
struct AlertCase {
    AppAlert alert;
    const char* titleKey;
    const char* messageKey;
    std::vector<AppAlert::Action> actions;
    std::vector<AppAlert::Action> overChoice = {AppAlert::Action::done};
};

TEST(AppAlertTest, TextsAndButtonsOfEachAlert) {
    using Action = AppAlert::Action;
    const std::vector<AlertCase> cases = {
        {AppAlert::unknownError, "Alert_UnknownError_Title", "Alert_UnknownError_Description", {Action::done}},
        {AppAlert::credsNotFound, "Alert_PasskeyNotFound_Title", "Alert_PasskeyNotFound_Description",
         {Action::makeCancelRequest(true)}, {Action::makeCancelRequest(true)}},
        {AppAlert::credsAlreadyExists, "PasskeyRegistration_Alert_ReAddPasskey_Title",
         "PasskeyRegistration_Alert_ReAddPasskey_Description", {Action::choose, Action::makeCancelRequest(false)}},
        {AppAlert::masterPasswordBlocked, "Alert_GrandPassBlocked_Title", "Alert_GrandPassBlocked_Description",
         {Action::done}},
        {AppAlert::bioNotAvailable, "Alert_Biometry_NotAvailable_Title", "Alert_Biometry_NotAvailable_Description",
         {Action::done}},
        {AppAlert::pinNotCached, "Alert_PinNotSaved_Title", "Alert_PinNotSaved_Label", {Action::done}},
        {AppAlert::connectionLost, "Alert_VarnelLost_Title", "Alert_VarnelLost_Description", {Action::done}},
        {AppAlert::pinLocked, "Alert_PinBlocked_Title", "Alert_PinBlocked_Description",
         {Action::openInstruction, Action::done}},
        {AppAlert::pinChanged, "Alert_PinHasChanged_Title", "Alert_PinHasChanged_Description", {Action::done}},
        {AppAlert::userDeniedExtensionRequest, "Onboarding_PayAttention_Title", "Onboarding_PayAttention_Description",
         {Action::done}},
        {AppAlert::touchTimeExpired, "PasskeysScreen_TimeIsUp_Title", "PasskeysScreen_TimeIsUp_Description",
         {Action::makeCancelRequest(true)}, {Action::makeCancelRequest(true)}},
        {AppAlert::recordsDiskFull, "Alert_RecordsDiskFull_Title", "Alert_RecordsDiskFull_Description", {Action::done}},
        {AppAlert::recordsReadOnly, "Alert_RecordsReadOnly_Title", "Alert_RecordsReadOnly_Description", {Action::done}},
        {AppAlert::recordsBusy, "Alert_RecordsBusy_Title", "Alert_RecordsBusy_Description", {Action::done}},
        {AppAlert::recordsDamaged, "Alert_RecordsDamaged_Title", "Alert_RecordsDamaged_Description", {Action::done}},
        {AppAlert::recordsUnavailable, "Alert_RecordsUnavailable_Title", "Alert_RecordsUnavailable_Description",
         {Action::done}},
        {AppAlert::pinCacheDamaged, "Alert_PinCacheDamaged_Title", "Alert_PinCacheDamaged_Unnamed_Description",
         {Action::done}},
        {AppAlert::moduleNotLoaded, "Alert_ModuleNotLoaded_Title", "Alert_ModuleNotLoaded_Unnamed_Description",
         {Action::done}},
        {AppAlert::tokenNotRead, "Alert_TokenNotRead_Title", "Alert_TokenNotRead_Description", {Action::done}},
        {AppAlert::sharedSerial, "Alert_SharedSerial_Title", "Alert_SharedSerial_Description", {Action::done}},
        {AppAlert::tokenLoginLost, "Alert_TokenLoginLost_Title", "Alert_TokenLoginLost_Description", {Action::done}},
        {AppAlert::tokenRefused, "Alert_TokenRefused_Title", "Alert_TokenRefused_Description", {Action::done}},
        {AppAlert::monitoringStopped, "Alert_MonitoringStopped_Title", "Alert_MonitoringStopped_Description",
         {Action::done}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.alert));
        EXPECT_STREQ(c.alert.titleKey(), c.titleKey);
        EXPECT_STREQ(c.alert.messageKey(), c.messageKey);
        EXPECT_EQ(c.alert.title(), LocalizedStrings::text(c.titleKey));
        EXPECT_EQ(c.alert.message(), LocalizedStrings::text(c.messageKey));
        EXPECT_NE(c.alert.title(), QString::fromUtf8(c.titleKey)) << "title not translated";
        // The message is a sentence of its own, never a cut-off technical text.
        EXPECT_TRUE(c.alert.message().endsWith(u'.')) << c.alert.message().toStdString();
        EXPECT_EQ(c.alert.actions(), c.actions);
        EXPECT_EQ(c.alert.actions(AppAlert::Surface::passkeyChoice), c.overChoice);
    }
}

// What the user reads of an alert: a title and a whole sentence, both in the user's language
// (never a key), with every placeholder filled.
void expectTitleAndSentence(const AppAlert& alert) {
    EXPECT_FALSE(alert.title().trimmed().isEmpty());
    EXPECT_NE(alert.title(), QString::fromUtf8(alert.titleKey())) << "title not translated";
    const QString message = alert.message();
    EXPECT_FALSE(message.trimmed().isEmpty()) << "no sentence";
    EXPECT_NE(message, QString::fromUtf8(alert.messageKey())) << "sentence not translated";
    EXPECT_EQ(message, message.trimmed()) << "a placeholder left empty: " << message.toStdString();
    EXPECT_FALSE(message.contains(QRegularExpression(QStringLiteral("%[0-9]")))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("()"))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(u'.')) << message.toStdString();
}

// No alert is ever shown without its sentence: every kind, raised for its situation, and the
// alert of every error that an alert is built from.
TEST(AppAlertTest, EveryAlertAndTheAlertOfEveryErrorHaveATitleAndASentence) {
    for (const auto& alert : test_support::everyAlertKind()) {
        SCOPED_TRACE(::testing::PrintToString(alert));
        expectTitleAndSentence(alert);
    }
    std::set<AppAlert::Kind> reached;
    for (const auto& error : test_support::everyErrorAnAlertIsBuiltFrom()) {
        SCOPED_TRACE(error.description());
        const AppAlert alert(error);
        reached.insert(alert.kind());
        expectTitleAndSentence(alert);
    }
    // The errors reach the alerts that errors give, not only the unknown one.
    EXPECT_GE(reached.size(), 10u);
}

TEST(AppAlertTest, ButtonIdentifiersAndLabels) {
    using Action = AppAlert::Action;
    struct ButtonCase {
        Action action;
        const char* id;
        const char* labelKey;
    };
    const ButtonCase cases[] = {
        {Action::makeCancelRequest(true), "cancelRequest", "Alert_DoneButton_Label"},
        {Action::makeCancelRequest(false), "cancelRequest", "Alert_CancelButton_Label"},
        {Action::done, "ok", "Alert_DoneButton_Label"},
        {Action::cancel, "cancel", "Alert_CancelButton_Label"},
        {Action::choose, "choose", "Alert_ChooseButton_Label"},
        {Action::openInstruction, "openInstruction", "Alert_PinBlocked_MoreInfoButton_Label"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.action));
        EXPECT_EQ(c.action.id(), c.id);
        EXPECT_STREQ(c.action.labelKey(), c.labelKey);
        EXPECT_EQ(c.action.label(), LocalizedStrings::text(c.labelKey));
    }
    EXPECT_NE(Action::makeCancelRequest(true), Action::makeCancelRequest(false));
}

// A file of ours that cannot be written is said by name, with what is wrong with it: a link in
// its place, the one fault that makes it not ours to use, or the system's reason; also when a
// store's general error carries it (a registration that writes the identities on a full disk
// or in a folder that takes no writes). Another service's general error that wraps a file
// error stays the unknown error, as every wrapped error does.
TEST(AppAlertTest, AFileThatCannotBeWrittenIsNamedWithWhatIsWrong) {
    const std::string path = "/home/someone/.local/share/keyvane/group.Keyvane.shared/credential-identities.json";
    const struct {
        FileError error;
        const char* messageKey;
        const char* alsoSays;
    } cases[] = {
        {FileError(path, "is a symbolic link; refused", FileError::Kind::symbolicLink),
         "Alert_FileNotWritable_SymbolicLink_Description", ""},
        {FileError::refused(path, "readable or writable by other users; refused", FileError::Refusal::openToOthers),
         "Alert_FileNotWritable_OpenToOthers_Description", ""},
        {FileError::refused(path, "owned by another user", FileError::Refusal::ownedByAnotherUser),
         "Alert_FileNotWritable_OwnedByAnotherUser_Description", ""},
        {FileError::refused(path, "not a regular file", FileError::Refusal::wrongType),
         "Alert_FileNotWritable_NotPlainFile_Description", ""},
        // Refused for a fault that none of those is: the reason, in the general sentence.
        {FileError(path, "not a well-formed item file", FileError::Kind::refused), "Alert_FileNotWritable_Description",
         "not a well-formed item file"},
        {FileError(path + ".tmp", "open: No space left on device"), "Alert_FileNotWritable_Description",
         "No space left on device"},
        {FileError(path + ".tmp", "create: Read-only file system", FileError::Kind::takesNoWrites),
         "Alert_FileNotWritable_Description", "Read-only file system"},
    };
    for (const auto& c : cases) {
        for (const bool carried : {false, true}) {
            const AnyError raised =
                carried ? AnyError(CredentialIdentityStoreError::general("update(_:)", AnyError(c.error)))
                        : AnyError(c.error);
            SCOPED_TRACE(std::string(c.messageKey) + (carried ? ", carried by the identity store" : ""));
            testing::LogCapture log;
            const AppAlert alert = AppAlert::reported(raised);
            EXPECT_EQ(alert.kind(), AppAlert::fileNotWritable);
            EXPECT_STREQ(alert.titleKey(), "Alert_FileNotWritable_Title");
            EXPECT_NE(alert.title(), QStringLiteral("Alert_FileNotWritable_Title")) << "title not translated";
            EXPECT_STREQ(alert.messageKey(), c.messageKey);
            const auto message = alert.message().toStdString();
            // The path as the window lays it out; as it is where no window shows it.
            EXPECT_TRUE(alert.message().contains(shownPath(QString::fromStdString(c.error.path)))) << message;
            EXPECT_NE(alert.message(AppAlert::Paths::plain).toStdString().find(c.error.path), std::string::npos);
            EXPECT_NE(message.find(c.alsoSays), std::string::npos) << message;
            EXPECT_EQ(message.find('%'), std::string::npos) << "a placeholder left: " << message;
            EXPECT_TRUE(alert.message().endsWith(u'.')) << message;
            EXPECT_EQ(alert.actions(), std::vector<AppAlert::Action>{AppAlert::Action::done});
            EXPECT_NE(log.text().find(c.error.description()), std::string::npos) << log.text();
            EXPECT_NE(log.text().find("fileNotWritable"), std::string::npos) << log.text();
        }
    }
    // Two files, two alerts: a second failure while one shows replaces it.
    EXPECT_NE(AppAlert(AnyError(cases[0].error)), AppAlert(AnyError(cases[1].error)));
    EXPECT_EQ(AppAlert(PasskeyManagerError::general("sign", AnyError(cases[5].error))), AppAlert::unknownError);
}

// The PIN cache's keychain file that cannot be used, met when the cache is erased or read: the
// alert names the file (left as it is) and what was found in it, each kind in words of its own,
// and what the user does; the saved PINs are to be entered again.
TEST(AppAlertTest, ADamagedKeychainFileOfThePinCacheIsSaidWithWhatWasFoundAndWhatToDo) {
    const std::string path = "/home/someone/.local/share/keyvane/group.Keyvane.shared/keychain-group.Keyvane.shared.json";
    const struct {
        KeychainDamage damage;
        const char* found;
    } cases[] = {
        {KeychainDamage::notWellFormed, "Alert_PinCacheDamage_NotWellFormed"},
        {KeychainDamage::damagedItem, "Alert_PinCacheDamage_DamagedItem"},
        {KeychainDamage::sealedKeyDoesNotOpen, "Alert_PinCacheDamage_SealedKeyDoesNotOpen"},
        {KeychainDamage::symbolicLink, "Alert_PinCacheDamage_SymbolicLink"},
        {KeychainDamage::folder, "Alert_PinCacheDamage_Folder"},
        {KeychainDamage::pipe, "Alert_PinCacheDamage_Pipe"},
        {KeychainDamage::socket, "Alert_PinCacheDamage_Socket"},
        {KeychainDamage::device, "Alert_PinCacheDamage_Device"},
        {KeychainDamage::notAFile, "Alert_PinCacheDamage_NotAFile"},
        {KeychainDamage::ownedByAnotherUser, "Alert_PinCacheDamage_OwnedByAnotherUser"},
        {KeychainDamage::openToOthers, "Alert_PinCacheDamage_OpenToOthers"},
    };
    std::set<std::string> messages;
    for (const auto& [damage, found] : cases) {
        for (const char* function : {"eraseCache()", "getPin(for:)"}) {
            SCOPED_TRACE(std::string(found) + " in " + function);
            testing::LogCapture log;
            const AppAlert alert = AppAlert::reported(
                PinCodeCacheError::general(function, AnyError(KeychainDamagedError(path, damage, "what the read met"))));
            EXPECT_EQ(alert.kind(), AppAlert::pinCacheDamaged);
            EXPECT_STREQ(alert.messageKey(), "Alert_PinCacheDamaged_Description");
            const auto message = alert.message().toStdString();
            // The path breaks only after a slash, never after "keychain-" inside its name.
            EXPECT_NE(message.find("/\u200Bkeychain-\u2060group.Keyvane.shared.json"), std::string::npos) << message;
            const QString clause = LocalizedStrings::text(found);
            EXPECT_NE(clause, QString::fromUtf8(found)) << "a clause of the table";
            EXPECT_EQ(alert.message(AppAlert::Paths::plain),
                      LocalizedStrings::format("Alert_PinCacheDamaged_Description", {QString::fromStdString(path), clause}));
            EXPECT_NE(message.find("PIN again"), std::string::npos) << message;
            EXPECT_EQ(message.find('%'), std::string::npos) << message;
            EXPECT_EQ(alert.actions(), std::vector<AppAlert::Action>{AppAlert::Action::done});
            EXPECT_NE(log.text().find(path + ": what the read met"), std::string::npos) << log.text();
            messages.insert(message);
        }
    }
    EXPECT_EQ(messages.size(), std::size(cases)) << "each kind of damage is said in words of its own";
}

// A token module that cannot be loaded, as loading meets it: the alert names the module as
// configured, once, laid out to break after its slashes only, and says the reason once, without
// the file the loader found; what to do fits the fault (a module missing is installed, a library
// that is no module is replaced by the token's module); a program that has no module to load
// says that. A path with a line break or a right-to-left override shows them as '?', so nothing
// after them reads as the alert's own words.
TEST(AppAlertTest, AModuleThatCannotBeLoadedIsNamedWithTheLoadersReason) {
    const std::string path = "/nonexistent/lib-token-module.so";
    const struct {
        std::string module;
        const char* messageKey;
        QStringList arguments;
    } cases[] = {
        {path, "Alert_ModuleNotLoaded_Description",
         {shownPath(QString::fromStdString(path)),
          QStringLiteral("cannot open shared object file: No such file or directory")}},
        {"libz.so.1", "Alert_ModuleNotLoaded_NotAModule_Description",
         {shownPath(QStringLiteral("libz.so.1")), QStringLiteral("it has no C_GetFunctionList")}},
        {"/nonexistent/lib\nok\u202Eos.nekot", "Alert_ModuleNotLoaded_Description",
         {shownPath(QStringLiteral("/nonexistent/lib?ok?os.nekot")),
          QStringLiteral("cannot open shared object file: No such file or directory")}},
        {"", "Alert_ModuleNotLoaded_Unnamed_Description", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        std::optional<AnyError> failure;
        try {
            Pkcs11Library::load(c.module);
        } catch (...) {
            failure = AnyError::fromCurrentException();
        }
        ASSERT_TRUE(failure) << "loaded";
        testing::LogCapture log;
        const AppAlert alert = AppAlert::reported(*failure);
        EXPECT_EQ(alert.kind(), AppAlert::moduleNotLoaded) << failure->description();
        EXPECT_STREQ(alert.messageKey(), c.messageKey);
        EXPECT_EQ(alert.message(), LocalizedStrings::format(c.messageKey, c.arguments));
        EXPECT_FALSE(alert.message(AppAlert::Paths::plain).contains(QChar(u'\n')));
        EXPECT_FALSE(alert.message(AppAlert::Paths::plain).contains(QChar(0x202E)));
        expectTitleAndSentence(alert);
        EXPECT_NE(log.text().find(failure->description()), std::string::npos) << log.text();
    }
}

// The identities file spoiled in one way, then written (the extension turned on, as "Allow"
// does): the alert of the write's error, and the sentence it should say.
struct SpoiledIdentities {
    const char* what;
    std::function<void(const std::filesystem::path&)> spoil;
    const char* messageKey;
};

void expectTheAlertNamesTheFault(const SpoiledIdentities& c) {
    SCOPED_TRACE(c.what);
    const test_support::TemporaryFolder group("keyvane-identities");
    const auto file = group / "credential-identities.json";
    AutofillExtensionHelper(group.path()).setEnabled(false);
    c.spoil(file);
    try {
        AutofillExtensionHelper(group.path()).setEnabled(true);
        ADD_FAILURE() << "written";
    } catch (const FileError& error) {
        const AppAlert alert(error);
        EXPECT_EQ(alert.kind(), AppAlert::fileNotWritable);
        EXPECT_STREQ(alert.messageKey(), c.messageKey);
        EXPECT_EQ(alert.message(),
                  LocalizedStrings::format(c.messageKey, {shownPath(QString::fromStdString(file.string()))}));
    }
}

// An identities file that is not ours to use: the alert says the one fault found in it.
TEST(AppAlertTest, AnIdentitiesFileNotOursToUseIsSaidWithTheFaultFound) {
    namespace fs = std::filesystem;
    const SpoiledIdentities cases[] = {
        {"open to other users",
         [](const fs::path& file) { fs::permissions(file, fs::perms(0666), fs::perm_options::replace); },
         "Alert_FileNotWritable_OpenToOthers_Description"},
        {"a folder in its place",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         "Alert_FileNotWritable_NotPlainFile_Description"},
        {"a symbolic link in its place",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_symlink(file.parent_path() / "elsewhere.json", file);
         },
         "Alert_FileNotWritable_SymbolicLink_Description"},
    };
    for (const auto& c : cases) {
        expectTheAlertNamesTheFault(c);
    }
}

// Only the superuser can give a file away; anyone else skips.
TEST(AppAlertTest, AnIdentitiesFileOfAnotherUserIsSaidToBelongToAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give the file to another user";
    }
    expectTheAlertNamesTheFault({"owned by another user",
                                 [](const std::filesystem::path& file) {
                                     // nobody, who exists on every system
                                     ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0) << std::strerror(errno);
                                 },
                                 "Alert_FileNotWritable_OwnedByAnotherUser_Description"});
}

FileError systemFailure(int number, const char* reason) {
    FileError error("/group/.credential-identities.json.tmp-a1b2c3", reason);
    error.systemError = number;
    return error;
}

// After the token's part of a change, a copy that could not follow is said with the change: the
// passkeys are deleted (or the registration taken back), which copy could not be updated, and
// why, in a clause that the user can act on; the log keeps the whole failure.
TEST(AppAlertTest, CopiesThatCouldNotFollowTheTokenAreSaidWithWhy) {
    const std::string link = "/home/someone/.local/share/keyvane/group.Keyvane.shared/credential-identities.json";
    const struct {
        std::string name;
        AnyError failure;
        const char* whyKey;
    } reasons[] = {
        {"records on a full disk",
         CredentialsStorageError::general("deleteCredentials(_:)", SqliteError(SQLITE_FULL, "full")),
         "Alert_WriteFailure_DiskFull"},
        {"read-only records", SqliteError(SQLITE_READONLY, "readonly"), "Alert_WriteFailure_ReadOnly"},
        {"busy records", CredentialsStorageError::general("f", SqliteError(SQLITE_BUSY, "busy")),
         "Alert_WriteFailure_Busy"},
        {"damaged records", SqliteError(SQLITE_CORRUPT, "malformed"), "Alert_WriteFailure_Damaged"},
        {"records that cannot be opened", SqliteError(SQLITE_CANTOPEN, "unable to open"),
         "Alert_WriteFailure_Unavailable"},
        {"identities on a full disk",
         CredentialIdentityStoreError::general("update(_:)", AnyError(systemFailure(ENOSPC, "write: No space left"))),
         "Alert_WriteFailure_DiskFull"},
        {"identities past the size limit", systemFailure(EFBIG, "write: File too large"), "Alert_WriteFailure_DiskFull"},
        {"an immutable folder",
         CredentialIdentityStoreError::general("update(_:)", AnyError(systemFailure(EPERM, "create: not permitted"))),
         "Alert_WriteFailure_ReadOnly"},
        {"a read-only file system", systemFailure(EROFS, "create: Read-only file system"), "Alert_WriteFailure_ReadOnly"},
        {"a folder without write permission", systemFailure(EACCES, "create: Permission denied"),
         "Alert_WriteFailure_ReadOnly"},
        {"a failing disk", systemFailure(EIO, "write: Input/output error"), "Alert_WriteFailure_Unavailable"},
        {"a link", CredentialIdentityStoreError::general(
                       "update(_:)", AnyError(FileError(link, "is a symbolic link; refused", FileError::Kind::symbolicLink))),
         "Alert_WriteFailure_SymbolicLink"},
        {"a file open to others", FileError::refused(link, "readable by others", FileError::Refusal::openToOthers),
         "Alert_WriteFailure_OpenToOthers"},
        {"a file of another user", FileError::refused(link, "owned by another user", FileError::Refusal::ownedByAnotherUser),
         "Alert_WriteFailure_OwnedByAnotherUser"},
        {"no plain file", FileError::refused(link, "not a regular file", FileError::Refusal::wrongType),
         "Alert_WriteFailure_NotPlainFile"},
        {"anything else", TextError("identity store refused"), "Alert_WriteFailure_Unknown"},
    };
    for (const auto& reason : reasons) {
        SCOPED_TRACE(reason.name);
        const QString why = LocalizedStrings::format(reason.whyKey, {shownPath(QString::fromStdString(link))});
        EXPECT_NE(why, QString::fromUtf8(reason.whyKey)) << "not translated";
        testing::LogCapture log;
        const AppAlert alert = AppAlert::reported(
            AnyError(StaleCopiesError(StaleCopiesError::passkeysDeleted{1, reason.failure, std::nullopt})));
        EXPECT_EQ(alert.kind(), AppAlert::deletedNotUpdated);
        EXPECT_STREQ(alert.titleKey(), "Alert_DeletedNotUpdated_Title");
        EXPECT_STREQ(alert.messageKey(), "Alert_DeletedNotUpdated_Records_Description");
        const QString message = alert.message();
        EXPECT_TRUE(message.contains(why)) << message.toStdString();
        EXPECT_FALSE(message.contains(u'%')) << "a placeholder left: " << message.toStdString();
        EXPECT_TRUE(message.endsWith(u'.')) << message.toStdString();
        EXPECT_EQ(alert.actions(), std::vector<AppAlert::Action>{AppAlert::Action::done});
        EXPECT_NE(log.text().find(reason.failure.description()), std::string::npos) << log.text();
    }

    // Which copies, for which change, and how many passkeys.
    const AnyError full = SqliteError(SQLITE_FULL, "full");
    const AnyError immutable = systemFailure(EPERM, "create: not permitted");
    const AnyError failure = TextError("the records could not be written");
    using Deleted = StaleCopiesError::passkeysDeleted;
    using TakenBack = StaleCopiesError::registrationTakenBack;
    const struct {
        std::string name;
        StaleCopiesError error;
        AppAlert::Kind kind;
        const char* messageKey;
        const char* whyKey;
        const char* begins;
    } copies[] = {
        {"one passkey's identities", Deleted{1, std::nullopt, immutable}, AppAlert::deletedNotUpdated,
         "Alert_DeletedNotUpdated_Identities_Description", "Alert_WriteFailure_ReadOnly",
         "1 passkey is deleted from the token"},
        {"three passkeys' records", Deleted{3, full, std::nullopt}, AppAlert::deletedNotUpdated,
         "Alert_DeletedNotUpdated_Records_Description", "Alert_WriteFailure_DiskFull",
         "3 passkeys are deleted from the token"},
        // Both copies failed: the records' reason is said.
        {"both, for two reasons", Deleted{2, full, immutable}, AppAlert::deletedNotUpdated,
         "Alert_DeletedNotUpdated_Both_Description", "Alert_WriteFailure_DiskFull",
         "2 passkeys are deleted from the token"},
        {"a registration's identities", TakenBack{failure, std::nullopt, full}, AppAlert::registrationNotUndone,
         "Alert_RegistrationNotUndone_Identities_Description", "Alert_WriteFailure_DiskFull",
         "The passkey could not be registered"},
        {"a registration's records", TakenBack{failure, immutable, std::nullopt}, AppAlert::registrationNotUndone,
         "Alert_RegistrationNotUndone_Records_Description", "Alert_WriteFailure_ReadOnly",
         "The passkey could not be registered"},
        {"both of a registration", TakenBack{failure, full, full}, AppAlert::registrationNotUndone,
         "Alert_RegistrationNotUndone_Both_Description", "Alert_WriteFailure_DiskFull",
         "The passkey could not be registered"},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        const AppAlert alert = AppAlert::reported(AnyError(c.error));
        EXPECT_EQ(alert.kind(), c.kind);
        EXPECT_STREQ(alert.messageKey(), c.messageKey);
        EXPECT_NE(alert.title(), QString::fromUtf8(alert.titleKey())) << "title not translated";
        const std::string message = alert.message().toStdString();
        EXPECT_EQ(message.find(c.begins), 0u) << message;
        EXPECT_NE(message.find(LocalizedStrings::text(c.whyKey).toStdString()), std::string::npos) << message;
        EXPECT_EQ(message.find('%'), std::string::npos) << message;
        EXPECT_NE(log.text().find(c.error.description()), std::string::npos) << log.text();
    }
    EXPECT_NE(AppAlert(AnyError(StaleCopiesError(Deleted{1, full, std::nullopt}))),
              AppAlert(AnyError(StaleCopiesError(Deleted{1, std::nullopt, full}))));
    // Without its error, the kind still reads as a sentence.
    for (const AppAlert& alert : {AppAlert(AppAlert::deletedNotUpdated), AppAlert(AppAlert::registrationNotUndone)}) {
        EXPECT_FALSE(alert.message().contains(u'%')) << alert.message().toStdString();
        EXPECT_TRUE(alert.message().endsWith(u'.')) << alert.message().toStdString();
    }
}

// A deletion that the token refused partway says how many passkeys went and that the others
// did not, each count in its plural form; one whose listing after it failed says that they are
// deleted. Neither reads as "something went wrong".
TEST(AppAlertTest, ADeletionDoneInPartOrNotListedAgainSaysHowMany) {
    const auto refusal = PasskeyManagerError::general("deleteCredentials(_:serial:)", "CKR_DEVICE_ERROR");
    const std::set<Bytes> one{Bytes{1}};
    const std::set<Bytes> two{Bytes{2}, Bytes{3}};
    const struct {
        std::string name;
        AnyError error;
        AppAlert::Kind kind;
        const char* begins;
        const char* then;
    } cases[] = {
        {"one of three", PasskeyManagerError(PasskeyManagerError::partlyDeleted{one, two, refusal}),
         AppAlert::partlyDeleted, "1 passkey is deleted from the token. ",
         "The token refused to delete the other 2 passkeys: they are still on the token and in the list."},
        {"two of three", PasskeyManagerError(PasskeyManagerError::partlyDeleted{two, one, refusal}),
         AppAlert::partlyDeleted, "2 passkeys are deleted from the token. ",
         "The token refused to delete the other 1 passkey: it is still on the token and in the list."},
        {"one not listed again", DeletedNotListedError(1, refusal), AppAlert::deletedNotListed,
         "1 passkey is deleted from the token, from Keyvane's records", "could not read the token's passkeys again"},
        {"three not listed again", DeletedNotListedError(3, refusal), AppAlert::deletedNotListed,
         "3 passkeys are deleted from the token, from Keyvane's records", "could not read the token's passkeys again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        const AppAlert alert = AppAlert::reported(c.error);
        EXPECT_EQ(alert.kind(), c.kind);
        EXPECT_NE(alert.title(), AppAlert(AppAlert::unknownError).title());
        expectTitleAndSentence(alert);
        const std::string message = alert.message().toStdString();
        EXPECT_EQ(message.find(c.begins), 0u) << message;
        EXPECT_NE(message.find(c.then), std::string::npos) << message;
        EXPECT_EQ(message.find('%'), std::string::npos) << message;
        EXPECT_EQ(alert.actions(), std::vector<AppAlert::Action>{AppAlert::Action::done});
        EXPECT_NE(log.text().find(c.error.description()), std::string::npos) << log.text();
    }
}

// The alert shows its localised sentences only; what went wrong reaches the log, whole.
TEST(AppAlertTest, AReportedErrorIsLoggedWholeAndShownAsASentence) {
    const ForeignError error("std::runtime_error", "disk full writing /home/someone/.local/share/records.sqlite-wal");
    testing::LogCapture log;
    const AppAlert alert = AppAlert::reported(AnyError(error));
    EXPECT_EQ(alert, AppAlert::unknownError);
    EXPECT_NE(log.text().find(error.description()), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("unknownError"), std::string::npos) << log.text();
    EXPECT_FALSE(alert.message().contains(QStringLiteral("disk full")));
}

// A full disk under the passkey records, as a store meets it: the user reads what happened and
// what to do, the log keeps SQLite's code.
TEST(AppAlertTest, AFullDiskUnderTheRecordsIsSaidInASentence) {
    const test_support::TemporaryGroupDirectory group;
    const auto container = std::make_shared<const ModelContainer>();
    TokenStorage tokens(container);
    CredentialsStorage records(container);
    tokens.syncToken(TokenInfo{"Token", "Model", "A", "1.0", 1024, std::nullopt, true});
    records.fetchAllCredentials();
    std::optional<AnyError> failure;
    {
        const testing::FullDisk full;
        try {
            records.updateCredentials({PasskeyCredentials{{1}, "example.com", "alice", {2}, "A"}}, "A");
        } catch (...) {
            failure = AnyError::fromCurrentException();
        }
    }
    ASSERT_TRUE(failure) << "the records were written on a full disk";
    testing::LogCapture log;
    const AppAlert alert = AppAlert::reported(*failure);
    EXPECT_EQ(alert, AppAlert::recordsDiskFull) << failure->description();
    EXPECT_NE(log.text().find("SqliteError 13"), std::string::npos) << log.text();
    EXPECT_FALSE(alert.message().contains(QStringLiteral("Sqlite"))) << alert.message().toStdString();
    EXPECT_NE(alert.message(), AppAlert(AppAlert::unknownError).message());
}

} // namespace
} // namespace keyvane
