#include "keyvane/uitesting/UiTestSandbox.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyvane::app {
namespace {

void setVariable(const char* name, const std::filesystem::path& value) {
    if (::setenv(name, value.c_str(), 1) != 0) {
        throw std::system_error(errno, std::generic_category(), std::string("setenv ") + name);
    }
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Where the run's folder goes: TMPDIR (unset or empty, /tmp) as its real path. Relative, the
// folder's paths would follow the working directory of whoever reads them, and Qt takes a
// relative XDG folder from the file system's root; through a link, the path could lead
// elsewhere by the time it is used.
std::filesystem::path temporaryFolder() {
    const char* variable = std::getenv("TMPDIR");
    const std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    if (real == nullptr) {
        throw std::system_error(errno, std::generic_category(), "the temporary folder " + folder);
    }
    return real.get();
}

std::filesystem::path makeRunFolder() {
    std::string pattern = (temporaryFolder() / "keyvane-ui-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    return pattern;
}

// The folder that mkdtemp just made, as a handle, once it is known to be the user's own and
// closed to others: whatever stands at its path later, removal goes through this handle.
int openRunFolder(const std::filesystem::path& root) {
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (folder < 0 || ::fstat(folder, &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        const int error = folder < 0 ? errno : EPERM;
        if (folder >= 0) {
            ::close(folder);
        }
        ::rmdir(root.c_str());
        throw std::system_error(error, std::generic_category(), "the run's folder " + root.string());
    }
    return folder;
}

// Removes everything inside the open folder, each entry by its name in its own parent's
// handle: no path is resolved again, and a link is removed, never followed.
void removeContents(int folder) noexcept {
    const int listed = ::dup(folder);
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (entries == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    ::rewinddir(entries);
    while (const dirent* entry = ::readdir(entries)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || ::unlinkat(folder, name, 0) == 0) {
            continue;
        }
        const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            removeContents(inner);
            ::close(inner);
            ::unlinkat(folder, name, AT_REMOVEDIR);
        }
    }
    ::closedir(entries);
}

// The sandbox that an abort removes, and the handlers that ran before ours.
std::atomic<UiTestSandbox*> removedWhenAborting{nullptr};
QtMessageHandler previousMessageHandler = nullptr;
std::terminate_handler previousTerminateHandler = nullptr;

void removeTheAbortingSandbox() {
    if (auto* sandbox = removedWhenAborting.exchange(nullptr)) {
        sandbox->remove();
    }
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The message first: it says why the program ends, whatever the removal meets.
    if (previousMessageHandler != nullptr) {
        previousMessageHandler(type, context, message);
    }
    if (type == QtFatalMsg) {
        removeTheAbortingSandbox();
    }
}

[[noreturn]] void onTerminate() {
    removeTheAbortingSandbox();
    if (previousTerminateHandler != nullptr) {
        previousTerminateHandler();
    }
    std::abort();
}

} // namespace

UiTestSandbox::UiTestSandbox(const std::filesystem::path& virtualTokenModule)
    : root_(makeRunFolder()), folder_(openRunFolder(root_)) {
    try {
        for (const char* folder : {"group", "config", "data", "cache", "token", "token/tokens", "runtime"}) {
            std::filesystem::create_directory(root_ / folder);
            std::filesystem::permissions(root_ / folder, std::filesystem::perms::owner_all);
        }
        const auto token = root_ / "token";
        writeFile(token / "softhsm2.conf",
                  "directories.tokendir = " + (token / "tokens").string() + "\nobjectstore.backend = file\nlog.level = ERROR\n");
        writeFile(token / "virtual-token.json", "{\"slots\": []}\n");

        setVariable("KEYVANE_GROUP_DIR", root_ / "group");
        setVariable("XDG_CONFIG_HOME", root_ / "config");
        setVariable("XDG_DATA_HOME", root_ / "data");
        setVariable("XDG_CACHE_HOME", root_ / "cache");
        setVariable("KEYVANE_TPM_TCTI", "none");
        setVariable("KEYVANE_PKCS11_MODULE", virtualTokenModule);
        setVariable("KEYVANE_VIRTUAL_TOKEN_CONFIG", token / "virtual-token.json");
        setVariable("SOFTHSM2_CONF", token / "softhsm2.conf");
        // No system bus: the fingerprint reader of the machine never answers a scenario, so a
        // screen never depends on whether one is there.
        setVariable("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root_ / "no-system-bus").string());
        // Without one, Qt makes $TMPDIR/runtime-$USER and leaves it. One that the session set
        // stays: the display's and the session bus's sockets may live there.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime == nullptr || *runtime == '\0') {
            setVariable("XDG_RUNTIME_DIR", root_ / "runtime");
        }
    } catch (...) {
        remove();
        ::close(folder_);
        throw;
    }
}

UiTestSandbox::~UiTestSandbox() {
    UiTestSandbox* self = this;
    removedWhenAborting.compare_exchange_strong(self, nullptr);
    remove();
    ::close(folder_);
}

int UiTestSandbox::openParent() const noexcept {
    const int parent = ::openat(folder_, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat own {};
    struct stat named {};
    if (parent >= 0 && ::fstat(folder_, &own) == 0 &&
        ::fstatat(parent, root_.filename().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && own.st_dev == named.st_dev &&
        own.st_ino == named.st_ino) {
        return parent;
    }
    if (parent >= 0) {
        ::close(parent);
    }
    return -1;
}

void UiTestSandbox::remove() noexcept {
    if (removed_.exchange(true)) {
        return;
    }
    removeContents(folder_);
    if (const int parent = openParent(); parent >= 0) {
        ::unlinkat(parent, root_.filename().c_str(), AT_REMOVEDIR);
        ::close(parent);
    }
}

void UiTestSandbox::removeAndExit(int status) noexcept {
    if (!removed_.load()) {
        // The status as the shell can give it back: an exit status is one byte.
        char code[4];
        std::snprintf(code, sizeof code, "%d", status & 0xff);
        // Exec ends every other thread of the process before the shell starts. The shell's
        // working folder is the parent that the handle found, so the name there is the run's
        // folder whatever its path leads to by now. Every path the program's threads use is
        // absolute: changing folder under them changes nothing they do.
        if (const int parent = openParent(); parent >= 0) {
            if (::fchdir(parent) == 0) {
                ::execl("/bin/sh", "sh", "-c", "rm -rf -- \"$1\"; exit \"$2\"", "keyvane",
                        root_.filename().c_str(), code, static_cast<char*>(nullptr));
            }
            ::close(parent);
        }
        remove();
    }
    std::_Exit(status);
}

void UiTestSandbox::removeWhenAborting() {
    // Once per process: installed twice, our handler would call itself as its own previous one.
    static const bool installed = [] {
        previousMessageHandler = qInstallMessageHandler(onMessage);
        previousTerminateHandler = std::set_terminate(onTerminate);
        return true;
    }();
    (void)installed;
    removedWhenAborting = this;
}

} // namespace keyvane::app
