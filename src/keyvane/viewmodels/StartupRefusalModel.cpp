#include "keyvane/viewmodels/StartupRefusalModel.h"

#include "shared/files/FileError.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/redux/AppAlert.h"
#include "shared/storage/Sqlite.h"

#include <QTextBoundaryFinder>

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

// A file or the folder that is not ours to use: which, and why.
QString refusalOf(const FileError& error, const fs::path& folder) {
    if (error.kind == FileError::Kind::takesNoWrites) {
        return LocalizedStrings::text("StartupRefusal_ReadOnlyFolder_Description");
    }
    const bool isFolder = !folder.empty() && samePlace(error.path, folder);
    const QString file = QString::fromStdString(fs::path(error.path).filename().string());
    if (error.kind == FileError::Kind::entryOfOpenFolder) {
        return LocalizedStrings::format("StartupRefusal_EntryOfOpenFolder_Description", {file});
    }
    if (error.kind == FileError::Kind::symbolicLink || error.refusal == FileError::Refusal::wrongType) {
        return isFolder ? LocalizedStrings::text("StartupRefusal_NotAFolder_Description")
                        : LocalizedStrings::format("StartupRefusal_NotAFile_Description", {file});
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

QString sentenceFor(const AnyError& failure, const fs::path& folder) {
    if (const auto* file = failure.as<FileError>()) {
        return refusalOf(*file, folder);
    }
    // The records file refuses a schema newer than this program knows with SQLITE_MISMATCH.
    if (const auto* sqlite = failure.as<SqliteError>(); sqlite != nullptr && (sqlite->code & 0xFF) == SQLITE_MISMATCH) {
        return LocalizedStrings::text("StartupRefusal_NewerVersion_Description");
    }
    const AppAlert alert(failure);
    return alert == AppAlert::unknownError ? unavailable() : alert.message();
}

} // namespace

StartupRefusalModel::StartupRefusalModel(const AnyError& failure, const fs::path& folder, QObject* parent)
    : QObject(parent), message_(sentenceFor(failure, folder)), folder_(QString::fromStdString(folder.string())) {}

QString StartupRefusalModel::windowTitle() const { return LocalizedStrings::appName(); }

QString StartupRefusalModel::title() const { return LocalizedStrings::text("StartupRefusal_Title"); }

QString StartupRefusalModel::folderLabel() const { return LocalizedStrings::text("StartupRefusal_Folder_Label"); }

QString StartupRefusalModel::shownFolder() const {
    // Qt breaks a line where the text allows it: a path allows it nowhere after a '/', and
    // inside names after a hyphen or a space, between ideographs, which would read as a folder
    // that ends there. A zero-width space after each '/' (before a name) allows a break there;
    // a word joiner takes back every other place that allowed one. Both draw nothing.
    constexpr QChar breakOpportunity(0x200B);
    constexpr QChar noBreak(0x2060);
    const auto slashAt = [this](qsizetype i) { return i >= 0 && i < folder_.size() && folder_[i] == QLatin1Char('/'); };
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, folder_);
    QString shown;
    shown.reserve(folder_.size() * 2);
    for (qsizetype i = 0; i < folder_.size(); ++i) {
        if (i > 0 && !slashAt(i - 1)) {
            lines.setPosition(i);
            if (lines.isAtBoundary()) {
                shown.append(noBreak);
            }
        }
        // Qt's layout breaks after a space whatever follows it: a space in a name is shown as
        // one that takes no break.
        shown.append(folder_[i] == QLatin1Char(' ') ? QChar(0x00A0) : folder_[i]);
        if (slashAt(i) && i + 1 < folder_.size() && !slashAt(i + 1)) {
            shown.append(breakOpportunity);
        }
    }
    return shown;
}

QString StartupRefusalModel::closeLabel() const { return LocalizedStrings::text("StartupRefusal_QuitButton_Label"); }

QString StartupRefusalModel::line() const {
    QString text = title() + QStringLiteral(": ") + message_;
    if (!folder_.isEmpty()) {
        text += QStringLiteral(" (") + folder_ + QStringLiteral(")");
    }
    return text;
}

} // namespace keyvane::app
