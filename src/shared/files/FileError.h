#pragma once

#include "shared/errors/Error.h"

#include <string>

namespace keyvane {

// A file of ours in the group directory could not be used safely: a system call failed, the
// file is not ours, is open to other users, is a symbolic link or not a plain file, or its
// folder takes no writes or was writable by other users with something not ours in it.
class FileError final : public ErrorValue<FileError> {
public:
    // What happened, for callers that act differently on each.
    enum class Kind {
        // A system call failed; nothing was changed.
        failed,
        // The file is there but is not ours to use: owned by another user, open to other
        // users, or not a regular file.
        refused,
        // The path is a symbolic link; it is never followed.
        symbolicLink,
        // A write landed (the new content is in place and every reader sees it) but the
        // directory's fsync after the rename failed: whether it survives a crash is unknown.
        landedNotDurable,
        // The folder takes no writes: it is on a read-only mount, or this user may not write to
        // it. Nothing was tried.
        takesNoWrites,
        // The group folder was found writable by other users, and the entry that path names is
        // not a plain file of ours that no one else may use (refusal says what it is): another
        // user could have put it there while the folder was open, so nothing in it is used.
        entryOfOpenFolder,
        // No folder can be named for the group directory: none of the variables that place it
        // (KEYVANE_GROUP_DIR, XDG_DATA_HOME, HOME) is set. Nothing was tried.
        noLocation,
    };

    // Why a file or folder of kind refused (or an entry of kind entryOfOpenFolder) is not ours
    // to use, for a caller that tells the user.
    enum class Refusal {
        none,
        ownedByAnotherUser,
        // Other users may read or write it.
        openToOthers,
        // Not a regular file (or, for a folder, not a directory): found says what stands there.
        wrongType,
    };

    // What stands at the path of a file refused for its type (Refusal::wrongType), for a
    // caller that names the one kind found.
    enum class Found { other, symbolicLink, folder, pipe, socket, device };

    FileError(std::string path, std::string reason, Kind kind = Kind::failed)
        : path(std::move(path)), reason(std::move(reason)), kind(kind) {}
    static FileError refused(std::string path, std::string reason, Refusal refusal) {
        FileError error(std::move(path), std::move(reason), Kind::refused);
        error.refusal = refusal;
        return error;
    }
    std::string description() const override {
        std::string text = "FileError: " + path + ": " + reason;
        if (kind == Kind::landedNotDurable) {
            text += " (the new content is in place; whether it survives a crash is unknown)";
        }
        return text;
    }
    // The write's new content is in place despite the error.
    bool landed() const { return kind == Kind::landedNotDurable; }

    std::string path;
    std::string reason;
    Kind kind;
    Refusal refusal = Refusal::none;
    Found found = Found::other;
    // The system's error number of the failed call (ENOSPC, EROFS, ...), for a caller that
    // tells the user why; 0 when no system call failed.
    int systemError = 0;
};

} // namespace keyvane
