#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace keyvane::test_support {

// A folder that takes no writes, as a read-only mount gives one: for this process alone, the
// folder is bound over itself read-only in a mount namespace of the process's own. Mode bits
// cannot make such a folder for root (who ignores them, and tests run as root too); a mount
// does, for root and for anyone else. As root the process enters a new mount namespace; any
// other user enters a user namespace of its own first, where it is root over its own files.
// Only a single-threaded process may do this: a forked child, or a program before it runs
// another (tests/support/run-read-only). Answers nothing once the folder takes no writes, else
// why this machine cannot make a read-only mount (no namespaces allowed here).
std::optional<std::string> makeFolderReadOnlyForThisProcess(const std::filesystem::path& folder);

// What work answered in a child process that sees the folder read-only (work's text, or a text
// starting with "failed:"), or, when the machine cannot make the mount, a text starting with
// "cannot make a read-only mount:". The folder stays writable for the caller.
std::string runWithReadOnlyFolder(const std::filesystem::path& folder, const std::function<std::string()>& work);

// The beginning of runWithReadOnlyFolder's answer when the machine cannot make the mount: the
// caller skips its test with that answer as the reason.
inline constexpr const char* cannotMakeReadOnlyMount = "cannot make a read-only mount:";

} // namespace keyvane::test_support
