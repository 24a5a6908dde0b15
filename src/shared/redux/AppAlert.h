#pragma once

#include "shared/errors/Error.h"
#include "shared/files/FileError.h"

#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The log of the errors that reach the user ("keyvane.errors"): what went wrong, whole, where
// the screen shows only a localised sentence.
Q_DECLARE_LOGGING_CATEGORY(userErrorLog)

// The cases of AppAlert's enumerations, each written once as a list that gives both the cases
// and their count: the tables of AppAlert.cpp hold a row per case and are checked against that
// count by the compiler, so a case without its row does not compile.
#define KEYVANE_ALERT_ENUMERATOR(name) name,
#define KEYVANE_ALERT_COUNTED(name) +1

#define KEYVANE_ALERT_KINDS(X)                                                                                \
    X(unknownError)                                                                                           \
    X(credsNotFound)                                                                                          \
    X(credsAlreadyExists)                                                                                     \
    X(masterPasswordBlocked)                                                                                  \
    X(bioNotAvailable)                                                                                        \
    X(pinNotCached)                                                                                           \
    X(connectionLost)                                                                                         \
    X(pinLocked)                                                                                              \
    X(pinChanged)                                                                                             \
    X(userDeniedExtensionRequest)                                                                             \
    X(touchTimeExpired)                                                                                       \
    /* A file of ours could not be written (a symbolic link in its place, opened up to other users, a */    \
    /* failing disk): its message names the file and what is wrong with it. */                               \
    X(fileNotWritable)                                                                                        \
    /* The record store (SQLite) failed; each says what happened and what to do. */                          \
    X(recordsDiskFull)                                                                                        \
    X(recordsReadOnly)                                                                                        \
    X(recordsBusy)                                                                                            \
    X(recordsDamaged)                                                                                         \
    X(recordsUnavailable)                                                                                     \
    /* The keychain's file of the PIN cache is damaged: the saved PINs cannot be read; its message */        \
    /* names the file, left in place, and what was found in it, and says what to do. */                       \
    X(pinCacheDamaged)                                                                                        \
    /* Passkeys are deleted from their token, but their records or the identities offered for sign-in */   \
    /* could not be updated: the message says which, and why. */                                             \
    X(deletedNotUpdated)                                                                                      \
    /* A registration failed and took its passkey off the token again, but could not take it out of the */ \
    /* records or the identities offered for sign-in: which, and why. */                                     \
    X(registrationNotUndone)                                                                                  \
    /* The token refused a deletion partway: how many passkeys are deleted, and that the others are not. */ \
    X(partlyDeleted)                                                                                          \
    /* The passkeys are deleted, and only the listing of the token after it failed: says both. */           \
    X(deletedNotListed)                                                                                       \
    /* The token's module could not be loaded: no token can be reached. Names the module and the */           \
    /* loader's reason. */                                                                                    \
    X(moduleNotLoaded)                                                                                        \
    /* The listing of a token after its login failed: the token could not be read. */                         \
    X(tokenNotRead)                                                                                           \
    /* Two connected tokens have the same serial: neither is acted on until one of them is removed. */      \
    X(sharedSerial)                                                                                           \
    /* The token's session lost its login during the work (another program's logout, the token's own */     \
    /* time-out): what was not done, by the work. */                                                         \
    X(tokenLoginLost)                                                                                         \
    /* The token answered the work's call with an error: what it refused, by the work. */                   \
    X(tokenRefused)                                                                                           \
    /* The token monitoring ended with the module's error: no token is in sight until it starts again. */    \
    X(monitoringStopped)

// Why a file of ours could not be written (AppAlert::WriteFailure). A file that is not ours to
// use says which fault was found in it.
#define KEYVANE_ALERT_WRITE_FAILURES(X)                                                                       \
    X(diskFull)                                                                                               \
    X(readOnly)                                                                                               \
    X(busy)                                                                                                   \
    X(damaged)                                                                                                \
    X(unavailable)                                                                                            \
    X(symbolicLink)                                                                                           \
    X(openToOthers)                                                                                           \
    X(ownedByAnotherUser)                                                                                     \
    X(notPlainFile)                                                                                           \
    X(entryOfOpenFolder)                                                                                      \
    X(unknown)

// The buttons an alert may show (AppAlert::Action::Kind).
#define KEYVANE_ALERT_BUTTONS(X) X(cancelRequest) X(done) X(cancel) X(choose) X(openInstruction)

namespace keyvane {

// An alert to show: built from an error (or for a situation), with the keys of its title and
// message and its buttons. Views present it until a button is pressed.
class AppAlert {
public:
    // A new kind goes into the list above and gets its row (title, message, buttons) in the
    // table of AppAlert.cpp.
    enum Kind { KEYVANE_ALERT_KINDS(KEYVANE_ALERT_ENUMERATOR) };
    static constexpr std::size_t kindCount = 0 KEYVANE_ALERT_KINDS(KEYVANE_ALERT_COUNTED);

    // Why a file of ours could not be written, as the messages of deletedNotUpdated and
    // registrationNotUndone say it: from SQLite's failure or the system's error number.
    enum class WriteFailure { KEYVANE_ALERT_WRITE_FAILURES(KEYVANE_ALERT_ENUMERATOR) };
    static constexpr std::size_t writeFailureCount = 0 KEYVANE_ALERT_WRITE_FAILURES(KEYVANE_ALERT_COUNTED);

    // Where an alert shows: on a sheet (the login, settings and registration sheets, the main
    // window), or over the extension's passkey choice, whose alerts only close (and end the
    // request where that is their answer).
    enum class Surface { sheet, passkeyChoice };

    // One button of an alert. What pressing it does, besides dismissing the alert, belongs to
    // the view that presents it.
    class Action {
    public:
        enum Kind { KEYVANE_ALERT_BUTTONS(KEYVANE_ALERT_ENUMERATOR) };
        static constexpr std::size_t kindCount = 0 KEYVANE_ALERT_BUTTONS(KEYVANE_ALERT_COUNTED);

        constexpr Action(Kind kind) : kind_(kind) {} // NOLINT: a case without payload converts
        static constexpr Action makeCancelRequest(bool hasDoneLabel) { return Action(cancelRequest, hasDoneLabel); }

        Kind kind() const { return kind_; }
        // Only meaningful for cancelRequest: labelled as "done" rather than "cancel".
        bool hasDoneLabel() const { return hasDoneLabel_; }

        // Both cancelRequest buttons share one identifier; done's is "ok".
        std::string id() const;
        const char* labelKey() const;
        QString label() const;

        bool operator==(const Action&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Action& action);

    private:
        constexpr Action(Kind kind, bool hasDoneLabel) : kind_(kind), hasDoneLabel_(hasDoneLabel) {}
        Kind kind_;
        bool hasDoneLabel_ = false;
    };

    constexpr AppAlert(Kind kind) : kind_(kind) {} // NOLINT: a case converts to the alert
    // The alert for an error; one that no rule recognises gives unknownError. Never fails.
    explicit AppAlert(const AnyError& error);
    // The alert for an error that reaches the user: the alert shows only its localised
    // sentences, so what went wrong (the error's description, which never holds a secret) is
    // written to the log here, whole.
    static AppAlert reported(const AnyError& error);

    Kind kind() const { return kind_; }
    const char* titleKey() const;
    const char* messageKey() const;
    // How a message writes the paths it names: as a window lays them out (shownPath: a line
    // breaks only after a '/'), or as they are, for a line of text outside a window. Either way
    // a path or a reason from outside shows no character that would break its line or reorder
    // it (printableText), so that nothing after it reads as the alert's own words.
    enum class Paths { shown, plain };

    // The localised texts, each looked up once and then kept; the message of pinCacheDamaged is
    // filled with the file's path and what was found in it, that of fileNotWritable
    // is filled with the file's path (and, for a failed system call, the system's reason), those
    // of deletedNotUpdated and registrationNotUndone with why the copies could not be written,
    // those of partlyDeleted and deletedNotListed with how many passkeys went (and stayed),
    // that of moduleNotLoaded with the module's path and the loader's reason.
    const QString& title() const;
    QString message(Paths paths = Paths::shown) const;
    // The buttons, in the order shown where the alert shows.
    std::vector<Action> actions(Surface surface = Surface::sheet) const;

    bool operator==(const AppAlert&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const AppAlert& alert);

private:
    // What fileNotWritable says: the file, and what is wrong with it.
    struct UnwritableFile {
        std::string path;
        FileError::Kind problem;
        FileError::Refusal refusal = FileError::Refusal::none;
        std::string reason;
        bool operator==(const UnwritableFile&) const = default;
    };

    // What deletedNotUpdated and registrationNotUndone say: which copies could not follow the
    // token, why (the records' failure when both failed), and for how many passkeys.
    struct StaleCopies {
        bool records = true;
        bool identities = true;
        std::size_t count = 1;
        WriteFailure why = WriteFailure::unknown;
        std::string path; // the file that is a link or not ours
        bool operator==(const StaleCopies&) const = default;
    };

    // What partlyDeleted and deletedNotListed count: the passkeys deleted, and those that the
    // token refused to delete.
    struct DeletionCount {
        std::size_t deleted = 0;
        std::size_t notDeleted = 0;
        bool operator==(const DeletionCount&) const = default;
    };

    // What moduleNotLoaded says: the module (empty when none is configured) and the loader's
    // reason.
    struct UnloadedModule {
        std::string path;
        std::string reason;
        bool operator==(const UnloadedModule&) const = default;
    };

    Kind kind_;
    std::optional<UnwritableFile> file_;
    std::optional<UnloadedModule> module_;
    // What pinCacheDamaged says: the keychain file that cannot be read, and the key of the
    // words for what was found in it.
    struct DamagedFile {
        std::string path;
        std::string foundKey;
        bool operator==(const DamagedFile&) const = default;
    };

    std::optional<DamagedFile> damagedFile_;
    // The message that the error's cause says more with than the row's: the work that a token
    // failed (tokenLoginLost, tokenRefused), a passkey that its token no longer holds
    // (credsNotFound), a module that is there but no module or would not start (moduleNotLoaded).
    const char* causeMessageKey_ = nullptr;
    std::optional<StaleCopies> stale_;
    std::optional<DeletionCount> deletion_;
};

} // namespace keyvane

template <>
struct std::hash<keyvane::AppAlert> {
    std::size_t operator()(const keyvane::AppAlert& alert) const noexcept {
        return static_cast<std::size_t>(alert.kind());
    }
};
