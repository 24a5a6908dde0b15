#pragma once

#include "shared/errors/Error.h"

#include <QObject>
#include <QString>

#include <filesystem>

namespace keyvane::app {

// What the program shows when it cannot start on its group folder (the records cannot be
// opened or are damaged, the folder belongs to another user or takes no writes, a file of it is
// open to other users or not a plain file, the folder was writable by other users and holds
// something not ours, the folder could not be made, no folder can be named) before it leaves
// with status 1: a sentence that says what is wrong and what to do, the folder's path, and a
// button that closes the window. Standard error gets the same sentence (line(), with any path
// it names as it is); what went wrong, whole, goes to the log.
class StartupRefusalModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString folderLabel READ folderLabel CONSTANT)
    // The folder's path as text from outside: shown as plain text; empty when no folder could
    // be named. What the window says it is (its accessible name) and what standard error gets.
    Q_PROPERTY(QString folder READ folder CONSTANT)
    // The same path as the window lays it out (shownPath): a line too narrow for it breaks
    // after a '/', not inside a folder's name.
    Q_PROPERTY(QString shownFolder READ shownFolder CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)

public:
    // failure is what starting threw; folder is where the group folder is (empty when unknown).
    StartupRefusalModel(const AnyError& failure, const std::filesystem::path& folder, QObject* parent = nullptr);

    QString windowTitle() const;
    QString title() const;
    QString message() const { return message_; }
    QString folderLabel() const;
    QString folder() const { return folder_; }
    QString shownFolder() const;
    QString closeLabel() const;

    // The line for standard error: the title, the sentence and the folder.
    QString line() const;

    // Return, Escape, the button or closing the window.
    Q_INVOKABLE void close() { emit closed(); }

signals:
    void closed();

private:
    QString message_;
    // The same sentence with a path it names as it is, for standard error.
    QString plainMessage_;
    QString folder_;
};

} // namespace keyvane::app
