#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace keyvane {

// The folder that both deliverables share: KEYVANE_GROUP_DIR when set, else
// $XDG_DATA_HOME/keyvane/group.Keyvane.shared (XDG_DATA_HOME defaulting to ~/.local/share).
// Created with mode 0700 when missing; an existing folder must be a real directory owned by
// this user, and is narrowed to 0700 when it is open to others. One that others could write to
// is narrowed only when every entry in it is a plain file of ours that no one else may use;
// otherwise it fails with FileError of kind entryOfOpenFolder naming the first entry found, and
// is left open (an entry that came in while it was being narrowed fails the same way, the folder
// narrowed). Fails with FileError; a failed system call (a folder that cannot be made, named as
// the first of the path that is not there) carries the system's error number.
std::filesystem::path groupDirectory();

// Where the group directory is, neither created nor checked: for a reader that must leave no
// trace when there is none yet. Fails with FileError of kind noLocation when none of the
// variables that place it is set.
std::filesystem::path groupDirectoryLocation();

// The same checks and creation for a given folder.
std::filesystem::path ensurePrivateDirectory(const std::filesystem::path& directory);

// The checks alone, on a folder that exists, changing nothing: a real directory (not a symbolic
// link) owned by this user; answers its mode. Fails with FileError (refused, or symbolicLink).
mode_t checkOwnDirectory(const std::filesystem::path& directory);

// Whether the folder takes writes, changing nothing: a folder on a read-only mount (root
// included) or one that this user may not write to fails with FileError of kind takesNoWrites.
// Both programs refuse such a folder at start rather than run on it partly: every change there
// (a record, a lock file, the PIN cache's count of wrong master passwords) would fail.
void checkTakesWrites(const std::filesystem::path& directory);

// Whether a folder that is not there could be made, changing nothing: the nearest folder above
// it that is there must take writes, else FileError of kind takesNoWrites naming that folder.
// For a reader that must leave no trace, to tell a folder that was never made from one that
// cannot be.
void checkCanBeMade(const std::filesystem::path& directory);

// Where a store keeps its files: the folder it was given (a test's, or a caller's that knows
// better), else the group directory, looked up at each use so that a store built before
// KEYVANE_GROUP_DIR changes follows it. A given folder is used as it is.
class GroupFolder {
public:
    explicit GroupFolder(std::optional<std::filesystem::path> chosen = std::nullopt) : chosen_(std::move(chosen)) {}

    // Fails with FileError when the group directory cannot be used.
    std::filesystem::path path() const { return chosen_ ? *chosen_ : groupDirectory(); }
    std::filesystem::path file(std::string_view name) const { return path() / name; }

private:
    std::optional<std::filesystem::path> chosen_;
};

} // namespace keyvane
