/*
 * Resolves user-visible texts by key through one process-wide QTranslator loaded from the resource
 * folder. installTranslations loads it once and, when called on the application's thread, hands it
 * to the application. lookup then uses qtTrId while that same application object still exists, and
 * otherwise reads the translator directly; either way it falls back to the key. The fixed-text
 * accessors, generated from the header's table, keep their first lookup in function-local statics,
 * while text, format and counted look up anew at each call. substitute fills numbered placeholders
 * in one left-to-right pass, and three functions list the fixed, in-place and counted keys.
 */
#include "shared/localization/LocalizedStrings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>
#include <QTranslator>

#include <mutex>

namespace keyvane {

namespace {

// QTranslator::load looks in this resource folder for keyvane_<language>.qm, trying each of the
// locale's UI languages.
constexpr auto translationsFolder = ":/keyvane/i18n";

// Shared state of every lookup, kept in one function-local static so that it is built on first use
// from whichever thread gets there first.
struct Translations {
    QTranslator translator;
    // Guards loadShipped so that racing first lookups load the translator once; the other callers
    // wait until loading has finished.
    std::once_flag loadOnce;
    // Guards installedIn, which installTranslations writes on the application's thread and lookup
    // reads on any thread.
    std::mutex installMutex;
    // The application the translator was handed to; lookups go through qtTrId only then, so
    // translators that the application installs later (another language) take precedence.
    QCoreApplication* installedIn = nullptr;
};

// C++ initialises this static exactly once, even when threads race to the first call.
Translations& translations() {
    static Translations instance;
    return instance;
}

// The user's languages come first; the English file is the fallback.
void loadShipped(QTranslator& translator) {
    if (translator.load(QLocale(), QStringLiteral("keyvane"), QStringLiteral("_"), QString::fromUtf8(translationsFolder))) {
        return;
    }
    // English is always shipped and holds every key.
    (void)translator.load(QString::fromUtf8(translationsFolder) + QStringLiteral("/keyvane_en.qm"));
}

// A count of -1 asks for no plural form.
QString lookup(const char* key, int count = -1) {
    // Makes sure the translator is loaded before it is read; on the application's thread this also
    // installs it, so even the first lookup there goes through qtTrId.
    LocalizedStrings::installTranslations();
    auto& shared = translations();
    QString text;
    bool throughApplication = false;
    {
        std::lock_guard lock(shared.installMutex);
        // Comparing with the current instance keeps lookups off qtTrId once the application the
        // translator went into has been destroyed or replaced; the mutex covers only this read.
        throughApplication = shared.installedIn != nullptr && shared.installedIn == QCoreApplication::instance();
    }
    if (throughApplication) {
        // qtTrId asks every translator installed in the application, the latest first, and passes
        // count on for the plural form.
        text = qtTrId(key, count);
    } else {
        // Id-based keys carry no context or disambiguation, so both are null here.
        text = shared.translator.translate(nullptr, key, nullptr, count);
    }
    // qtTrId answers the key itself when no translator has it; translate() answers nothing.
    return text.isEmpty() ? QString::fromUtf8(key) : text;
}

} // namespace

// Every lookup may call this repeatedly: call_once guards the loading and the installedIn check
// guards the installation. A new QCoreApplication instance gets the translator installed once
// more.
void LocalizedStrings::installTranslations() {
    auto& shared = translations();
    // Loading comes before the thread check, so lookups from worker threads, or made before any
    // QCoreApplication exists, still find a loaded translator.
    std::call_once(shared.loadOnce, [&] { loadShipped(shared.translator); });
    auto* application = QCoreApplication::instance();
    // Installing sends a language-change event to the application object, which is only
    // allowed on its own thread; elsewhere lookups read the translator directly.
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        return;
    }
    std::lock_guard lock(shared.installMutex);
    // Checked under the mutex so that two calls never install into the same application twice.
    if (shared.installedIn != application) {
        QCoreApplication::installTranslator(&shared.translator);
        shared.installedIn = application;
    }
}

// Each accessor keeps its text in a function-local static. The first call, from any thread, does
// the lookup, and later calls return the same reference, so a translator installed afterwards does
// not change the text.
#define KEYVANE_DEFINE_LOCALIZED_STRING(name, key)                                                                    \
    const QString& LocalizedStrings::name() {                                                                        \
        static const QString text = lookup(key);                                                                     \
        return text;                                                                                                 \
    }
// Expands to one accessor per table entry, matching the declarations that the header generates
// from the same table.
KEYVANE_LOCALIZED_STRINGS(KEYVANE_DEFINE_LOCALIZED_STRING)
#undef KEYVANE_DEFINE_LOCALIZED_STRING

QString LocalizedStrings::aboutDeviceInfoFreeMemoryValue(const QString& available, const QString& total) {
    // %1 receives available and %2 receives total.
    return format("AboutDeviceInfo_FreeMemory_Value", {available, total});
}

QString LocalizedStrings::text(const char* key) { return lookup(key); }

QString LocalizedStrings::format(const char* key, const QStringList& arguments) {
    // The lookup happens before substitution, so text inside an argument is never taken for a key
    // or translated.
    return substitute(lookup(key), arguments);
}

// The count goes into the lookup so the translation can pick its plural form. For example, count 3
// with the form "%n passkeys" gives "3 passkeys" on either lookup path.
QString LocalizedStrings::counted(const char* key, int count) {
    // qtTrId puts the count in for %n itself; the translator alone does not, and a text that
    // already holds the number has no %n left.
    return lookup(key, count).replace(QStringLiteral("%n"), QString::number(count));
}

// Copies the format one character at a time; a '%' followed by a digit from 1 to 9 starts a
// placeholder. For example, with arguments {"a", "b"}, "%1/%2 %3 %0" becomes "a/b %3 %0": %3 has
// no argument and stays, and %0 is not a placeholder.
QString LocalizedStrings::substitute(const QString& format, const QStringList& arguments) {
    QString result;
    // The format's length is only a starting size; longer arguments make the string grow.
    result.reserve(format.size());
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        // The i + 1 bound keeps a trailing '%' as plain text.
        if (c == u'%' && i + 1 < format.size() && format.at(i + 1).isDigit() && format.at(i + 1) != u'0') {
            qsizetype end = i + 1;
            int number = 0;
            // At most two digits: "%10" is the tenth argument, "%100" the tenth followed by "0".
            while (end < format.size() && end < i + 3 && format.at(end).isDigit()) {
                // isDigit accepts any Unicode decimal digit, and digitValue gives its value, so
                // such digits count like ASCII ones.
                number = number * 10 + format.at(end).digitValue();
                ++end;
            }
            // With two arguments, "%12" reads as 12, which is out of range, so all three
            // characters are copied unchanged.
            if (number >= 1 && number <= arguments.size()) {
                result += arguments.at(number - 1);
            } else {
                result += QStringView(format).mid(i, end - i);
            }
            // Resumes after the digits that were read, so scanning goes on in the format and never
            // in inserted text.
            i = end;
            continue;
        }
        result += c;
        ++i;
    }
    return result;
}

// Built from the same table as the accessors, so its order and count match theirs.
const std::vector<const char*>& LocalizedStrings::constantKeys() {
#define KEYVANE_LIST_LOCALIZED_KEY(name, key) key,
    static const std::vector<const char*> keys{KEYVANE_LOCALIZED_STRINGS(KEYVANE_LIST_LOCALIZED_KEY)};
#undef KEYVANE_LIST_LOCALIZED_KEY
    return keys;
}

// A hand-kept list; because it is static, each call returns the same vector.
const std::vector<const char*>& LocalizedStrings::inPlaceKeys() {
    static const std::vector<const char*> keys{
        "AboutDeviceInfo_FreeMemory_Value",
        "EnterGrandPass_OperationFailed_Error",
        "EnterPinCode_InvalidPinMessage_Unknown",
        "EnterPinCode_ConnectionMessage",
        "EnterPinCode_Wait_VerifiedLogin",
        "VarnelAwait_Description",
        "%lld",
        "AboutAppView_Version",
        "ExtensionTurnOn_Confirmation_Title",
        "ExtensionTurnOn_Confirmation_Description",
        "ExtensionTurnOn_Confirmation_AllowButton_Label",
        "GrandPassView_Protection_Tpm",
        "GrandPassView_Protection_File",
        "BiometricPrompt_Title",
        "PasskeysScreen_EmptyView_TokenWithoutPasskeys_Description",
        "PasskeysScreen_EmptyView_TokensWithoutPasskeys_Description",
        "PasskeysScreen_EmptyView_TokenNotListed_Description",
        "PasskeysScreen_EmptyView_TokensNotListed_Description",
        "PasskeysScreen_SyncButton_Tooltip",
        "PasskeysScreen_MoreButton_Label",
        "SheetView_CloseButton_Label",
        "Alert_FileNotWritable_Title",
        "Alert_FileNotWritable_SymbolicLink_Description",
        "Alert_FileNotWritable_OpenToOthers_Description",
        "Alert_FileNotWritable_OwnedByAnotherUser_Description",
        "Alert_FileNotWritable_NotPlainFile_Description",
        "Alert_FileNotWritable_EntryOfOpenFolder_Description",
        "Alert_FileNotWritable_Description",
        "Alert_FileNotWritable_Unnamed_Description",
        "Alert_RecordsDiskFull_Title",
        "Alert_RecordsDiskFull_Description",
        "Alert_RecordsReadOnly_Title",
        "Alert_RecordsReadOnly_Description",
        "Alert_RecordsBusy_Title",
        "Alert_RecordsBusy_Description",
        "Alert_RecordsDamaged_Title",
        "Alert_RecordsDamaged_Description",
        "Alert_RecordsUnavailable_Title",
        "Alert_RecordsUnavailable_Description",
        "Alert_PinCacheDamaged_Title",
        "Alert_PinCacheDamaged_Description",
        "Alert_PinCacheDamaged_Unnamed_Description",
        "Alert_PinCacheDamage_NotWellFormed",
        "Alert_PinCacheDamage_DamagedItem",
        "Alert_PinCacheDamage_SealedKeyDoesNotOpen",
        "Alert_PinCacheDamage_SymbolicLink",
        "Alert_PinCacheDamage_Folder",
        "Alert_PinCacheDamage_Pipe",
        "Alert_PinCacheDamage_Socket",
        "Alert_PinCacheDamage_Device",
        "Alert_PinCacheDamage_NotAFile",
        "Alert_PinCacheDamage_OwnedByAnotherUser",
        "Alert_PinCacheDamage_OpenToOthers",
        "Alert_DeletedNotUpdated_Title",
        "Alert_PartlyDeleted_Title",
        "Alert_RegistrationNotUndone_Title",
        "Alert_RegistrationNotUndone_Records_Description",
        "Alert_RegistrationNotUndone_Identities_Description",
        "Alert_RegistrationNotUndone_Both_Description",
        "Alert_ModuleNotLoaded_Title",
        "Alert_ModuleNotLoaded_Description",
        "Alert_ModuleNotLoaded_Unnamed_Description",
        "Alert_TokenNotRead_Title",
        "Alert_TokenNotRead_Description",
        "Alert_WriteFailure_DiskFull",
        "Alert_WriteFailure_ReadOnly",
        "Alert_WriteFailure_Busy",
        "Alert_WriteFailure_Damaged",
        "Alert_WriteFailure_Unavailable",
        "Alert_WriteFailure_SymbolicLink",
        "Alert_WriteFailure_OpenToOthers",
        "Alert_WriteFailure_OwnedByAnotherUser",
        "Alert_WriteFailure_NotPlainFile",
        "Alert_WriteFailure_EntryOfOpenFolder",
        "Alert_WriteFailure_Unknown",
        "StartupRefusal_Title",
        "StartupRefusal_Folder_Label",
        "StartupRefusal_QuitButton_Label",
        "StartupRefusal_FolderNotYours_Description",
        "StartupRefusal_FileNotYours_Description",
        "StartupRefusal_FileOpenToOthers_Description",
        "StartupRefusal_NotAFolder_Description",
        "StartupRefusal_NotAFile_Description",
        "StartupRefusal_Found_SymbolicLink",
        "StartupRefusal_Found_Folder",
        "StartupRefusal_Found_Pipe",
        "StartupRefusal_Found_Socket",
        "StartupRefusal_Found_Device",
        "StartupRefusal_Found_Other",
        "StartupRefusal_EntryOfOpenFolder_Description",
        "StartupRefusal_NewerVersion_Description",
        "StartupRefusal_ReadOnlyFolder_Description",
        "StartupRefusal_NoDisplay_Description",
        "StartupRefusal_CannotUse_Description",
        "StartupRefusal_NoFolderLocation_Description",
    };
    return keys;
}

// Each of these keys is meant to be used through counted().
const std::vector<const char*>& LocalizedStrings::countedKeys() {
    static const std::vector<const char*> keys{
        "EnterGrandPass_Title_Error", "EnterPinCode_InvalidPinMessage", "VarnelTouchAuthorizationView_Footnote",
        "Alert_KeysDelete_Title",     "KeysChoose_DeleteButton",        "PasskeysView_AllCount",
        "PasskeysView_SelectedCount",
        "Alert_DeletedNotUpdated_Records_Description",
        "Alert_DeletedNotUpdated_Identities_Description",
        "Alert_DeletedNotUpdated_Both_Description",
        "Alert_PartlyDeleted_Description",
        "Alert_PartlyDeleted_NotDeleted",
        "Alert_DeletedNotListed_Description",
    };
    return keys;
}

} // namespace keyvane
