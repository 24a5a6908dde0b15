#include "ForkedProcesses.h"
#include "crypto/SoftwareTpm.h"
#include "files/TemporaryGroupDirectory.h"

#include "shared/crypto/FileDeviceKeyStore.h"
#include "shared/crypto/PlatformDeviceKeyStore.h"
#include "shared/crypto/TpmDeviceKeyStore.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace keyvane;
namespace fs = std::filesystem;

// The live store on each backend, as the PIN cache uses it.
class PlatformDeviceKeyStoreTest : public ::testing::Test, public ::testing::WithParamInterface<std::string> {
protected:
    test_support::TemporaryGroupDirectory group;
    test_support::DeviceKeyBackendUnderTest backend{GetParam()};
    PlatformDeviceKeyStore store{std::nullopt, false};
    const Bytes tag{'k', 'e', 'k'};
    const Bytes other{'n', 'e', 'w'};

    // The key file of the tag on the backend under test.
    fs::path keyFile(const Bytes& of) const {
        return GetParam() == "tpm" ? TpmDeviceKeyStore("", group.path()).pathFor(of)
                                   : FileDeviceKeyStore(group.path()).pathFor(of);
    }
    // What writes of the tag's key file that never reached their rename left: each may hold a
    // copy of a key, whole or in part.
    std::vector<std::string> leftCopies(const Bytes& of) const {
        return test_support::entriesStartingWith(group.path(), "." + keyFile(of).filename().string() + ".tmp-");
    }
};

// A process killed while it writes a device key (here by the file-size limit, whose signal ends
// it inside write(2), between the temporary file and the rename) leaves its temporary file: a
// copy of the key. A second kill does not leave a second one beside it, and whatever next writes
// or removes the tag's key (a new key, its deletion, another key moved onto it) leaves none.
TEST_P(PlatformDeviceKeyStoreTest, AKeyWriteEndedByTheProcessDyingLeavesNoCopyAfterTheNextWrite) {
    struct Case {
        const char* next;
        std::function<void(PlatformDeviceKeyStore&)> run;
        bool keyAfter;
    };
    const Case cases[] = {
        {"a new key", [&](PlatformDeviceKeyStore& keys) { keys.createKey(tag); }, true},
        {"the key deleted", [&](PlatformDeviceKeyStore& keys) { EXPECT_FALSE(keys.deleteKey(tag)); }, false},
        {"another key moved onto it", [&](PlatformDeviceKeyStore& keys) { EXPECT_TRUE(keys.moveKey(other, tag)); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        store.createKey(other);
        for (int kill = 1; kill <= 2; ++kill) {
            SCOPED_TRACE(kill);
            const auto reports = test_support::runInForkedProcesses(1, [&](int) {
                const rlimit noCore{0, 0};
                const rlimit small{16, 16};
                if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &small) != 0) {
                    return std::string("failed: setrlimit");
                }
                PlatformDeviceKeyStore(std::nullopt, false).createKey(tag);
                return std::string("written");
            });
            EXPECT_EQ(reports, std::vector<std::string>{"failed: killed by signal " + std::to_string(SIGXFSZ)});
            EXPECT_EQ(leftCopies(tag).size(), 1U);
            EXPECT_EQ(store.findKey(tag), nullptr) << "a key that was never written whole";
        }
        c.run(store);
        EXPECT_EQ(leftCopies(tag), std::vector<std::string>{});
        EXPECT_EQ(store.findKey(tag) != nullptr, c.keyAfter);
        EXPECT_EQ(fs::exists(keyFile(tag)), c.keyAfter);
        store.deleteKey(tag);
        store.deleteKey(other);
        EXPECT_EQ(leftCopies(other), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, PlatformDeviceKeyStoreTest, ::testing::Values("file", "tpm"),
                         [](const auto& info) { return info.param; });

} // namespace
