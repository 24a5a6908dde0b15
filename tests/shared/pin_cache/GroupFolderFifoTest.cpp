#include "ForkedProcesses.h"
#include "files/TemporaryGroupDirectory.h"

#include "shared/crypto/FileDeviceKeyStore.h"
#include "shared/files/FileError.h"
#include "shared/files/GroupDirectory.h"
#include "shared/files/SecureFile.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/identities/IdentityFile.h"
#include "shared/keychain/VarnelKeychainManager.h"
#include "shared/preferences/UserDefaultsManager.h"
#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/ModelContainer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace keyvane;
namespace fs = std::filesystem;

// A FIFO at any file that a service of either program opens in the group folder makes no
// opening wait for a writer: each service ends its call (refusing the file, or going on without
// it where it does so for any file that is not ours). Each call runs in a child with a limit,
// so that one that waits fails the test rather than hanging the suite.
TEST(GroupFolderFifoTest, NoServiceWaitsOnAFifoAtItsFile) {
    using namespace std::chrono_literals;
    const test_support::TemporaryGroupDirectory group;
    struct Case {
        std::string file;
        std::function<void()> call;
    };
    const Bytes tag{0x01};
    const std::vector<Case> cases = {
        {"records.sqlite", [] { ModelContainer container; }},
        {"records-41.lock",
         [] { CredentialsStorage(std::make_shared<ModelContainer>()).withTokenRecordsLocked("A", [] {}); }},
        {"preferences.json", [] { (void)UserDefaultsManager().storedValue(UserDefaultsKey::onboardingStatus); }},
        {"preferences.lock", [] { UserDefaultsManager().setValue(true, UserDefaultsKey::isBioEnabled); }},
        {"credential-identities.json", [] { IdentityFile().check(); }},
        {"credential-identities.json", [] { (void)AutofillExtensionHelper().isEnabled(); }},
        {"credential-identities.lock", [] { AutofillExtensionHelper().setEnabled(true); }},
        {"keychain-group.Keyvane.shared.json",
         [] { (void)VarnelKeychainManager(keyvaneAccessGroup).getEncoded("item"); }},
        {"keychain-group.Keyvane.shared.lock",
         [] { (void)VarnelKeychainManager(keyvaneAccessGroup).setEncoded("{}", "item", VNAccessibilityType::any); }},
        {"device-key-01.der", [&] { (void)FileDeviceKeyStore().findKey(tag); }},
        {"device-key-01.lock", [&] { FileDeviceKeyStore().createKey(tag); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path folder = groupDirectory();
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::remove_all(entry.path());
        }
        ASSERT_EQ(::mkfifo((folder / c.file).c_str(), 0600), 0);
        const auto report = test_support::runInForkedProcessWithin(10s, [&]() -> std::string {
            try {
                c.call();
            } catch (const std::exception&) {
                // Refused: what matters here is that the call ended.
            }
            return "ended";
        });
        EXPECT_EQ(report, "ended");
    }
}

} // namespace
