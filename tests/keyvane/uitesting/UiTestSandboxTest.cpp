#include "keyvane/uitesting/UiTestSandbox.h"

#include "TemporaryFolder.h"
#include "shared/files/GroupDirectory.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keyvane::app {
namespace {

namespace fs = std::filesystem;

const char* const redirected[] = {"KEYVANE_GROUP_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "KEYVANE_VIRTUAL_TOKEN_CONFIG", "SOFTHSM2_CONF"};
const char* const chosen[] = {"KEYVANE_TPM_TCTI", "KEYVANE_PKCS11_MODULE", "DBUS_SYSTEM_BUS_ADDRESS"};

// Puts the variables the sandbox sets back as they were, so other tests never see its folder.
class EnvironmentGuard {
public:
    EnvironmentGuard() {
        for (const char* name : redirected) {
            remember(name);
        }
        for (const char* name : chosen) {
            remember(name);
        }
        remember("TMPDIR");
        remember("XDG_RUNTIME_DIR");
    }
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    void remember(const char* name) {
        const char* value = std::getenv(name);
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

bool inside(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_normal().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

TEST(UiTestSandboxTest, PointsEveryStoreAndTheTokenIntoTheRunsFolderAndRemovesIt) {
    EnvironmentGuard guard;
    test_support::TemporaryFolder temporary("keyvane-sandbox-test");
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    // The user's own choices, which the run must not follow.
    ::setenv("KEYVANE_GROUP_DIR", "/home/someone/.local/share/keyvane/group.Keyvane.shared", 1);
    ::setenv("KEYVANE_PKCS11_MODULE", "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so", 1);
    ::setenv("KEYVANE_TPM_TCTI", "device:/dev/tpmrm0", 1);

    fs::path root;
    {
        UiTestSandbox sandbox("/opt/keyvane/libkeyvane-virtual-token.so");
        root = sandbox.root();
        EXPECT_TRUE(inside(root, temporary.path())) << root;
        for (const char* name : redirected) {
            ASSERT_NE(std::getenv(name), nullptr) << name;
            EXPECT_TRUE(inside(std::getenv(name), root)) << name << "=" << std::getenv(name);
        }
        EXPECT_STREQ(std::getenv("KEYVANE_PKCS11_MODULE"), "/opt/keyvane/libkeyvane-virtual-token.so");
        EXPECT_STREQ(std::getenv("KEYVANE_TPM_TCTI"), "none");
        const std::string bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        ASSERT_TRUE(bus.starts_with("unix:path=")) << bus;
        EXPECT_TRUE(inside(bus.substr(10), root)) << bus;
        EXPECT_FALSE(fs::exists(bus.substr(10)));
        EXPECT_TRUE(fs::is_directory(std::getenv("KEYVANE_GROUP_DIR")));
        EXPECT_TRUE(fs::is_regular_file(std::getenv("KEYVANE_VIRTUAL_TOKEN_CONFIG")));
        EXPECT_TRUE(fs::is_regular_file(std::getenv("SOFTHSM2_CONF")));
        EXPECT_EQ(fs::status(root).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

        sandbox.remove();
        EXPECT_FALSE(fs::exists(root));
        sandbox.remove();
    }
    EXPECT_FALSE(fs::exists(root));
}

// Whether a run's folder is anywhere below a folder.
bool holdsARunFolder(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("keyvane-ui-test-")) {
            return true;
        }
    }
    return false;
}

// Abort runs no destructor, yet the run's folder goes: when Qt ends the program with a fatal
// message (as it does when there is no display) and when an exception escapes.
TEST(UiTestSandboxDeathTest, IsRemovedWhenTheProgramAborts) {
    EnvironmentGuard guard;
    const struct {
        const char* why;
        void (*abort)();
        const char* says;
    } ways[] = {
        {"a fatal Qt message", [] { qFatal("no display to show the window on"); }, "no display to show the window on"},
        {"an uncaught exception", [] { std::terminate(); }, "terminate called"},
    };
    const auto base = fs::temp_directory_path();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.why);
        // The death test's child runs this test again from its start, with this folder as its
        // TMPDIR: whatever it leaves behind is removed with the folder.
        ::setenv("TMPDIR", base.c_str(), 1);
        test_support::TemporaryFolder temporary("keyvane-sandbox-test");
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        EXPECT_DEATH(
            {
                UiTestSandbox sandbox("/opt/keyvane/libkeyvane-virtual-token.so");
                sandbox.removeWhenAborting();
                way.abort();
            },
            way.says);
        EXPECT_FALSE(holdsARunFolder(temporary.path()));
    }
}

// The program leaves while a pool thread still writes into the run's folder, and such a writer
// makes its group folder again when it finds it gone: the folder is gone all the same once the
// process has ended, and the process ends with the status the program gave.
TEST(UiTestSandboxTest, IsGoneOnceTheProgramHasLeftWhileAThreadStillWroteIntoIt) {
    EnvironmentGuard guard;
    test_support::TemporaryFolder temporary("keyvane-sandbox-test");
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        UiTestSandbox sandbox("/opt/keyvane/libkeyvane-virtual-token.so");
        std::atomic<bool> wrote = false;
        std::thread writer([&wrote] {
            for (;;) {
                try {
                    std::ofstream(groupDirectory() / "records.sqlite-journal") << "pending";
                    wrote = true;
                } catch (...) {
                    // The folder went between the two steps: the next round makes it again.
                }
            }
        });
        writer.detach();
        while (!wrote) {
            std::this_thread::yield();
        }
        sandbox.removeAndExit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_FALSE(holdsARunFolder(temporary.path()));
}

// The variables that name a path, as the sandbox set them.
std::vector<std::string> pathsSet() {
    std::vector<std::string> paths;
    for (const char* name : redirected) {
        paths.emplace_back(std::getenv(name));
    }
    paths.push_back(std::string(std::getenv("DBUS_SYSTEM_BUS_ADDRESS")).substr(10));
    return paths;
}

// Wherever TMPDIR leads, the run's folder is made in its real folder: a relative TMPDIR would
// follow the working directory (Qt took the folders from the file system's root), a link could
// lead elsewhere by the time the folder is used. An empty TMPDIR is as unset.
TEST(UiTestSandboxTest, MakesItsFolderInTheRealPathOfTmpdir) {
    EnvironmentGuard guard;
    test_support::TemporaryFolder temporary("keyvane-sandbox-test");
    const auto real = fs::canonical(temporary.path());
    fs::create_directory(real / "tmp");
    fs::create_directory_symlink(real / "tmp", real / "link");
    const auto workingDirectory = fs::current_path();
    fs::current_path(real);
    const struct {
        const char* why;
        std::string tmpdir;
        fs::path parent;
    } cases[] = {
        {"an absolute folder", real / "tmp", real / "tmp"},
        {"a link to a folder", real / "link", real / "tmp"},
        {"a relative folder", "tmp", real / "tmp"},
        {"a relative link", "./link/", real / "tmp"},
        {"empty", "", fs::canonical("/tmp")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.why);
        ::setenv("TMPDIR", each.tmpdir.c_str(), 1);
        try {
            UiTestSandbox sandbox("/opt/keyvane/libkeyvane-virtual-token.so");
            EXPECT_EQ(sandbox.root().parent_path(), each.parent);
            for (const auto& path : pathsSet()) {
                EXPECT_TRUE(fs::path(path).is_absolute()) << path;
                EXPECT_TRUE(inside(path, each.parent)) << path;
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
    }
    fs::current_path(workingDirectory);
}

// Without a runtime folder Qt makes $TMPDIR/runtime-$USER and leaves it behind; one that the
// session set holds its display's and bus's sockets, and stays.
TEST(UiTestSandboxTest, GivesTheRunARuntimeFolderOfItsOwnWhereNoneIsSet) {
    EnvironmentGuard guard;
    test_support::TemporaryFolder temporary("keyvane-sandbox-test");
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    for (const char* runtime : {static_cast<const char*>(nullptr), ""}) {
        if (runtime == nullptr) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        }
        UiTestSandbox sandbox("/opt/keyvane/libkeyvane-virtual-token.so");
        const char* set = std::getenv("XDG_RUNTIME_DIR");
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(inside(set, sandbox.root())) << set;
        struct stat status {};
        ASSERT_EQ(::stat(set, &status), 0) << set;
        // Qt refuses a runtime folder that others may enter.
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
    }
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    UiTestSandbox sandbox("/opt/keyvane/libkeyvane-virtual-token.so");
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/run/user/1000");
}

// In a shared temporary folder another user may swap what TMPDIR's path leads to while the run
// lasts. The removal goes through the folder the run made, never through its path again: the
// run's folder goes, and a folder of the same name where the path leads by then stays.
TEST(UiTestSandboxTest, RemovesItsOwnFolderWhateverItsPathLeadsToByThen) {
    EnvironmentGuard guard;
    const struct {
        const char* why;
        // Makes the path of the run's folder lead to the decoy folder instead; answers where the
        // run's folder is now.
        fs::path (*swap)(const fs::path& base, const fs::path& name);
    } swaps[] = {
        {"TMPDIR's link turned to another folder",
         [](const fs::path& base, const fs::path& name) {
             fs::remove(base / "link");
             fs::create_directory_symlink(base / "decoy", base / "link");
             return base / "tmp" / name;
         }},
        {"the folder it led to moved away and another put in its place",
         [](const fs::path& base, const fs::path& name) {
             fs::rename(base / "tmp", base / "moved");
             fs::rename(base / "decoy", base / "tmp");
             return base / "moved" / name;
         }},
    };
    const struct {
        const char* how;
        bool exits;
    } removals[] = {{"remove()", false}, {"removeAndExit", true}};
    const auto system = fs::temp_directory_path();
    for (const auto& swap : swaps) {
        for (const auto& removal : removals) {
            SCOPED_TRACE(std::string(swap.why) + ", " + removal.how);
            ::setenv("TMPDIR", system.c_str(), 1);
            test_support::TemporaryFolder temporary("keyvane-sandbox-test");
            const auto base = fs::canonical(temporary.path());
            fs::create_directory(base / "tmp");
            fs::create_directory(base / "decoy");
            fs::create_directory_symlink(base / "tmp", base / "link");
            ::setenv("TMPDIR", (base / "link").c_str(), 1);
            // The run hands its folder's name over the pipe once it has made it, and waits
            // for the swap.
            int toTest[2];
            int toRun[2];
            ASSERT_EQ(::pipe(toTest), 0);
            ASSERT_EQ(::pipe(toRun), 0);
            const pid_t child = ::fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                UiTestSandbox sandbox("/opt/keyvane/libkeyvane-virtual-token.so");
                const std::string name = sandbox.root().filename().string() + "\n";
                char swapped = 0;
                if (::write(toTest[1], name.data(), name.size()) != static_cast<ssize_t>(name.size()) ||
                    ::read(toRun[0], &swapped, 1) != 1) {
                    std::_Exit(9);
                }
                if (removal.exits) {
                    sandbox.removeAndExit(3);
                }
                sandbox.remove();
                std::_Exit(3);
            }
            std::string name;
            for (char c = 0; ::read(toTest[0], &c, 1) == 1 && c != '\n';) {
                name += c;
            }
            ASSERT_TRUE(name.starts_with("keyvane-ui-test-")) << name;
            fs::create_directory(base / "decoy" / name);
            std::ofstream(base / "decoy" / name / "kept") << "another user's";
            const auto runFolder = swap.swap(base, name);
            ASSERT_TRUE(fs::is_directory(runFolder / "group"));
            ASSERT_EQ(::write(toRun[1], "s", 1), 1);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            for (int end : {toTest[0], toTest[1], toRun[0], toRun[1]}) {
                ::close(end);
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
            EXPECT_FALSE(fs::exists(runFolder));
            EXPECT_TRUE(fs::exists(base / "tmp" / name / "kept") || fs::exists(base / "decoy" / name / "kept"))
                << "the decoy went";
        }
    }
}

} // namespace
} // namespace keyvane::app
