#include "keyvane/viewmodels/StartupRefusalModel.h"

#include "shared/utils/UnsafeCharacters.h"

#include "shared/files/FileError.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/localization/ShownPath.h"
#include "shared/redux/AppAlert.h"
#include "shared/storage/Sqlite.h"

#include <system_error>

namespace keyvane::app {

namespace fs = std::filesystem;

namespace {

// The same place, however it was written ("a/b/", "a/./b").
bool samePlace(const fs::path& a, const fs::path& b) {
    const auto normal = [](const fs::path& path) {
        auto result = path.lexically_normal();
        return result.has_filename() ? result : result.parent_path();
    };
    return normal(a) == normal(b);
}

QString unavailable() { return LocalizedStrings::text("Alert_RecordsUnavailable_Description"); }

// What stands in a file's place, as found: the one kind the check met.
QString foundIn(const FileError& error) {
    switch (error.kind == FileError::Kind::symbolicLink ? FileError::Found::symbolicLink : error.found) {
    case FileError::Found::symbolicLink:
        return LocalizedStrings::text("StartupRefusal_Found_SymbolicLink");
    case FileError::Found::folder:
        return LocalizedStrings::text("StartupRefusal_Found_Folder");
    case FileError::Found::pipe:
        return LocalizedStrings::text("StartupRefusal_Found_Pipe");
    case FileError::Found::socket:
        return LocalizedStrings::text("StartupRefusal_Found_Socket");
    case FileError::Found::device:
        return LocalizedStrings::text("StartupRefusal_Found_Device");
    case FileError::Found::other:
        break;
    }
    return LocalizedStrings::text("StartupRefusal_Found_Other");
}

// A path named in a sentence: laid out as the window shows it, or as it is.
QString pathIn(const std::string& path, AppAlert::Paths paths) {
    const QString text = QString::fromStdString(path);
    return paths == AppAlert::Paths::shown ? shownPath(text) : printableText(text);
}

// A file or the folder that is not ours to use, or that could not be made or looked at: which,
// and why.
QString refusalOf(const FileError& error, const fs::path& folder, AppAlert::Paths paths) {
    if (error.kind == FileError::Kind::takesNoWrites) {
        return LocalizedStrings::text("StartupRefusal_ReadOnlyFolder_Description");
    }
    if (error.kind == FileError::Kind::noLocation) {
        return LocalizedStrings::text("StartupRefusal_NoFolderLocation_Description");
    }
    // A system call that failed (the folder, or one above it, could not be made; a file could
    // not be looked at): the path it failed on, which may lie above the folder, and the
    // system's reason, as the log has them.
    if (error.kind == FileError::Kind::failed && error.systemError != 0) {
        return LocalizedStrings::format(
            "StartupRefusal_CannotUse_Description",
            {pathIn(error.path, paths), QString::fromStdString(std::system_category().message(error.systemError))});
    }
    const bool isFolder = !folder.empty() && samePlace(error.path, folder);
    const QString file = QString::fromStdString(fs::path(error.path).filename().string());
    if (error.kind == FileError::Kind::entryOfOpenFolder) {
        return LocalizedStrings::format("StartupRefusal_EntryOfOpenFolder_Description", {file});
    }
    if (error.kind == FileError::Kind::symbolicLink || error.refusal == FileError::Refusal::wrongType) {
        return isFolder ? LocalizedStrings::text("StartupRefusal_NotAFolder_Description")
                        : LocalizedStrings::format("StartupRefusal_NotAFile_Description", {file, foundIn(error)});
    }
    switch (error.refusal) {
    case FileError::Refusal::ownedByAnotherUser:
        return isFolder ? LocalizedStrings::text("StartupRefusal_FolderNotYours_Description")
                        : LocalizedStrings::format("StartupRefusal_FileNotYours_Description", {file});
    case FileError::Refusal::openToOthers:
        return LocalizedStrings::format("StartupRefusal_FileOpenToOthers_Description", {file});
    case FileError::Refusal::wrongType:
    case FileError::Refusal::none:
        break;
    }
    return unavailable();
}

QString sentenceFor(const AnyError& failure, const fs::path& folder, AppAlert::Paths paths) {
    if (const auto* file = failure.as<FileError>()) {
        return refusalOf(*file, folder, paths);
    }
    // The records file refuses a schema newer than this program knows with SQLITE_MISMATCH.
    if (const auto* sqlite = failure.as<SqliteError>(); sqlite != nullptr && (sqlite->code & 0xFF) == SQLITE_MISMATCH) {
        return LocalizedStrings::text("StartupRefusal_NewerVersion_Description");
    }
    const AppAlert alert(failure);
    return alert == AppAlert::unknownError ? unavailable() : alert.message(paths);
}

} // namespace

StartupRefusalModel::StartupRefusalModel(const AnyError& failure, const fs::path& folder, QObject* parent)
    : QObject(parent),
      message_(sentenceFor(failure, folder, AppAlert::Paths::shown)),
      plainMessage_(sentenceFor(failure, folder, AppAlert::Paths::plain)),
      folder_(QString::fromStdString(folder.string())) {}

QString StartupRefusalModel::windowTitle() const { return LocalizedStrings::appName(); }

QString StartupRefusalModel::title() const { return LocalizedStrings::text("StartupRefusal_Title"); }

QString StartupRefusalModel::folderLabel() const { return LocalizedStrings::text("StartupRefusal_Folder_Label"); }

QString StartupRefusalModel::shownFolder() const { return shownPath(folder_); }

QString StartupRefusalModel::closeLabel() const { return LocalizedStrings::text("StartupRefusal_QuitButton_Label"); }

QString StartupRefusalModel::line() const {
    QString text = title() + QStringLiteral(": ") + plainMessage_;
    if (!folder_.isEmpty()) {
        text += QStringLiteral(" (") + folder_ + QStringLiteral(")");
    }
    return text;
}

} // namespace keyvane::app
