#include "shared/files/GroupDirectory.h"

#include "shared/files/FileError.h"
#include "shared/files/SecureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace keyvane {

namespace fs = std::filesystem;

namespace {

// A failed system call on the path, with the system's reason and its error number, which a
// caller that tells the user says.
FileError systemFailure(const fs::path& path, int number, const std::string& what) {
    FileError error(path.string(), what + std::string(": ") + std::system_category().message(number));
    error.systemError = number;
    return error;
}

// The first folder of a path that is not there, which making the path makes first: the one a
// failure to make it is about. The path itself when its parent is there, or cannot be looked at.
fs::path firstMissingFolder(fs::path path) {
    std::error_code error;
    while (path.has_relative_path() && path.has_parent_path() && !fs::exists(path.parent_path(), error) && !error) {
        path = path.parent_path();
    }
    return path;
}

// Each entry of a folder that other users could write to must be a plain file of ours that no
// one else may use: anything else may be theirs, put there while the folder was open.
void checkEntriesOfOpenFolder(const fs::path& directory) {
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
        try {
            checkPrivateFileIfPresent(entry->path());
        } catch (const FileError& refused) {
            if (refused.kind != FileError::Kind::refused && refused.kind != FileError::Kind::symbolicLink) {
                throw;
            }
            FileError found(entry->path().string(),
                            "found in a folder that other users could write to: " + refused.reason +
                                "; nothing in the folder is used",
                            FileError::Kind::entryOfOpenFolder);
            found.refusal =
                refused.kind == FileError::Kind::symbolicLink ? FileError::Refusal::wrongType : refused.refusal;
            found.found =
                refused.kind == FileError::Kind::symbolicLink ? FileError::Found::symbolicLink : refused.found;
            throw found;
        }
    }
    if (error) {
        throw systemFailure(directory, error.value(), "read the folder");
    }
}

} // namespace

fs::path ensurePrivateDirectory(const fs::path& directory) {
    std::error_code error;
    if (directory.has_parent_path()) {
        fs::create_directories(directory.parent_path(), error);
        if (error) {
            throw systemFailure(firstMissingFolder(directory.parent_path()), error.value(), "cannot make the folder");
        }
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        throw systemFailure(directory, errno, "cannot make the folder");
    }
    const mode_t mode = checkOwnDirectory(directory);
    if ((mode & 0077) == 0) {
        return directory;
    }
    // A folder that others could only read or enter holds nothing of theirs; one that they could
    // write to is narrowed only when all it holds is ours, and looked at again once narrowed, for
    // what came in meanwhile.
    const bool othersCouldWrite = (mode & 0022) != 0;
    if (othersCouldWrite) {
        checkEntriesOfOpenFolder(directory);
    }
    if (::chmod(directory.c_str(), 0700) != 0) {
        throw systemFailure(directory, errno, "cannot restrict to its owner");
    }
    if (othersCouldWrite) {
        checkEntriesOfOpenFolder(directory);
    }
    return directory;
}

mode_t checkOwnDirectory(const fs::path& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) {
        throw systemFailure(directory, errno, "lstat");
    }
    if (S_ISLNK(info.st_mode)) {
        throw FileError(directory.string(), "is a symbolic link; refused", FileError::Kind::symbolicLink);
    }
    if (!S_ISDIR(info.st_mode)) {
        throw FileError::refused(directory.string(), "not a directory", FileError::Refusal::wrongType);
    }
    if (info.st_uid != ::geteuid()) {
        throw FileError::refused(directory.string(), "owned by another user", FileError::Refusal::ownedByAnotherUser);
    }
    return info.st_mode;
}

void checkTakesWrites(const fs::path& directory) {
    // The effective user's rights, as an open for writing would meet them; a read-only mount
    // answers EROFS whatever the mode bits say.
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        return;
    }
    const int number = errno;
    if (number == EROFS || number == EACCES || number == EPERM) {
        FileError error(directory.string(), std::string("the folder takes no writes: ") + std::strerror(number),
                        FileError::Kind::takesNoWrites);
        error.systemError = number;
        throw error;
    }
    throw systemFailure(directory, number, "access");
}

void checkCanBeMade(const fs::path& directory) {
    const fs::path first = firstMissingFolder(directory);
    checkTakesWrites(first.has_parent_path() ? first.parent_path() : fs::path("."));
}

fs::path groupDirectory() { return ensurePrivateDirectory(groupDirectoryLocation()); }

fs::path groupDirectoryLocation() {
    if (const char* configured = std::getenv("KEYVANE_GROUP_DIR"); configured != nullptr && *configured != '\0') {
        return fs::path(configured);
    }
    fs::path dataHome;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        dataHome = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        dataHome = fs::path(home) / ".local" / "share";
    } else {
        throw FileError("$HOME", "neither KEYVANE_GROUP_DIR, XDG_DATA_HOME nor HOME is set",
                        FileError::Kind::noLocation);
    }
    return dataHome / "keyvane" / "group.Keyvane.shared";
}

} // namespace keyvane
