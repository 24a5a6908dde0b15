// The main program's core on real services, from launch to hot-plug.
#include "AppOnVirtualToken.h"
#include "../../shared/keychain/DamagedKeychain.h"
#include "FullDisk.h"
#include "LogCapture.h"
#include "credential_ext/passkey_manager/ExtensionPasskeyManager.h"
#include "keyvane/middlewares/ApplicationActivity.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/keychain/VarnelKeychainManager.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/pin_cache/PinCodeCacheManager.h"
#include "shared/passkeys/PasskeyMetadata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace keyvane::app {
namespace {

using namespace std::chrono_literals;

template <class T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

struct EndToEnd : ::testing::Test, testing::AppOnVirtualToken {
    std::string serial;

    std::string status() const { return printed(state().loginViewState.verificationStatus); }
    std::string pane() const { return printed(state().loginViewState.loginDisplayViewState); }

    void login(std::optional<std::string> pin) {
        store->send(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
        std::optional<SecretText> secret;
        if (pin) {
            secret.emplace(*pin);
        }
        store->send(AppAction::performLoginOnToken{serial, secret});
    }

    // A passkey as the extension's registration makes it on the logged-in token.
    PasskeyCredentials addPasskey() {
        const PasskeyCredentials passkey{Bytes{0xC0, 0x01}, "site.example", "пользователь", Bytes{0x55, 0x01}, serial};
        AppOnVirtualToken::addPasskey(passkey);
        return passkey;
    }
    std::size_t objectsWithId(std::uint64_t objectClass, const Bytes& id) const {
        auto search = keyTemplate(objectClass, objectClass == CKO_PRIVATE_KEY);
        search.dataAttrs[Pkcs11DataAttribute::id] = id;
        return manager->getToken(serial)->findObjects(search).size();
    }
    CredentialsStorageProtocol& records() const { return *Dependencies::get(credentialsStorage); }

};

TEST_F(EndToEnd, LaunchMonitoringLoginMasterPasswordAndHotPlug) {
    store->send(AppAction::appLaunched{});
    ASSERT_TRUE(waitFor([&] { return state().navigationState.onboardingState.onboardingStatus.has_value(); }));
    std::ifstream preferences(group.path() / "preferences.json");
    const std::string stored((std::istreambuf_iterator<char>(preferences)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("\"onboardingStatus\": 0"), std::string::npos) << stored;

    // The token arrives; about a second later the login pane asks for its PIN.
    store->send(AppAction::startMonitoring{});
    ASSERT_TRUE(waitFor([&] { return !state().loginViewState.connectedTokens.empty(); }))
        << (state().navigationState.alert ? printed(*state().navigationState.alert) : "no alert");
    serial = state().loginViewState.connectedTokens.begin()->serial;
    EXPECT_NE(pane().find("enterPin"), std::string::npos) << pane();

    login("00000000");
    ASSERT_TRUE(waitFor([&] { return status() != "notVerified"; }));
    EXPECT_EQ(status(), "incorrect(9)");

    login("12345678");
    ASSERT_TRUE(waitFor([&] { return status() == "success" && !state().credentialListState.tokens.empty(); }));
    EXPECT_EQ(state().credentialListState.tokens.front().serial, serial);

    // Listing a token without passkeys closes the login view and publishes an empty list.
    store->send(AppAction::updateCredentialsList{{PasskeyCredentials{{1}, "stale.example", "x", {1}, "another"}}});
    store->send(AppAction::enumerateCredentials{serial});
    ASSERT_TRUE(waitFor([&] { return state().credentialListState.credentials.empty(); }));

    // A passkey made on the token as the extension registers one is listed, recorded and
    // published; deleting it removes it from the token, the records and the published list.
    AutofillExtensionHelper(group.path()).setEnabled(true);
    const auto passkey = addPasskey();
    store->send(AppAction::enumerateCredentials{serial});
    ASSERT_TRUE(waitFor([&] { return !state().credentialListState.credentials.empty(); }))
        << (state().navigationState.alert ? printed(*state().navigationState.alert) : "no alert");
    EXPECT_EQ(state().credentialListState.credentials, std::vector{passkey});
    EXPECT_EQ(records().fetchAllCredentials(), std::vector{passkey});
    const std::vector<PublishedIdentity> published = CredentialIdentityStore(group.path()).publishedIdentities();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].relyingPartyIdentifier, passkey.relyingPartyId);
    EXPECT_EQ(published[0].userName, passkey.username);
    EXPECT_EQ(published[0].credentialID, passkey.keyId);
    EXPECT_EQ(published[0].userHandle, passkey.userHandle);

    store->send(AppAction::deleteCredentials{CredentialsDeleteRequest{{passkey.keyId}, serial}});
    ASSERT_TRUE(waitFor([&] { return state().credentialListState.credentials.empty(); }))
        << (state().navigationState.alert ? printed(*state().navigationState.alert) : "no alert");
    EXPECT_EQ(objectsWithId(CKO_PRIVATE_KEY, passkey.keyId), 0u);
    EXPECT_EQ(objectsWithId(CKO_PUBLIC_KEY, passkey.keyId), 0u);
    EXPECT_TRUE(manager->getToken(serial)->findObjects(passkeyMetadataTemplate()).empty());
    EXPECT_TRUE(records().fetchAllCredentials().empty());
    EXPECT_TRUE(CredentialIdentityStore(group.path()).publishedIdentities().empty());

    // With a master password, a login caches the PIN sealed; a later login uses it alone.
    store->send(AppAction::setupMasterPassword{SecretText("master pw")});
    ASSERT_TRUE(waitFor([&] { return state().masterPasswordState == MasterPasswordState::enabled; }));
    login("12345678");
    ASSERT_TRUE(waitFor([&] { return state().pinCacheState.hasPins && status() == "success"; }));
    EXPECT_FALSE(test_support::anyFileHolds(group.path(), "12345678")) << "the PIN must never be written in clear";
    store->send(AppAction::validateMasterPassword{SecretText("master pw")});
    ASSERT_TRUE(waitFor([&] { return state().loginViewState.authStatus == LoginAuthStatus::passedByMasterPassword; }));
    login(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return status() == "success"; }));

    // Five wrong master passwords erase the cache.
    for (int attempt = 0; attempt < 5; ++attempt) {
        store->send(AppAction::setMasterPassAuthError{std::nullopt});
        store->send(AppAction::validateMasterPassword{SecretText("wrong")});
        ASSERT_TRUE(waitFor([&] {
            return state().loginViewState.masterPassAuthError.has_value() ||
                   state().masterPasswordState == MasterPasswordState::disabled;
        }));
    }
    EXPECT_EQ(state().masterPasswordState, MasterPasswordState::disabled);
    store->send(AppAction::checkHasPinForToken{serial});
    ASSERT_TRUE(waitFor([&] { return state().loginViewState.storedPinState == StoredPinState::absent; }));

    // Pulling the token out brings the login pane back to waiting.
    token.unplug(1);
    ASSERT_TRUE(waitFor([&] { return state().loginViewState.connectedTokens.empty(); }));
    EXPECT_EQ(pane(), "waitForAnyToken");
}

// What a login was for, the store follows by itself: a Synchronise lists the token and a
// confirmed deletion deletes, once the PIN is verified, with no view model anywhere. The test
// sends what the window would (monitoring while the login shows) and what the user does.
TEST_F(EndToEnd, ASynchroniseAndAConfirmedDeletionFinishAfterTheirLoginWithNoViewModel) {
    store->send(AppAction::appLaunched{});
    store->send(AppAction::startMonitoring{});
    ASSERT_TRUE(waitFor([&] { return !state().loginViewState.connectedTokens.empty(); }));
    serial = state().loginViewState.connectedTokens.begin()->serial;
    ASSERT_TRUE(waitFor([&] { return pane().find("enterPin") != std::string::npos; })) << pane();
    login("12345678");
    ASSERT_TRUE(waitFor([&] { return status() == "success"; }));
    const auto passkey = addPasskey();
    store->send(AppAction::stopMonitoring{});
    store->send(AppAction::dismissLoginView{});

    store->send(AppAction::startSync{});
    store->send(AppAction::startMonitoring{});
    ASSERT_TRUE(waitFor([&] { return pane().find("enterPin") != std::string::npos; })) << pane();
    login("12345678");
    ASSERT_TRUE(waitFor([&] { return state().credentialListState.credentials == std::vector{passkey}; }))
        << (state().navigationState.alert ? printed(*state().navigationState.alert) : "no alert");

    store->send(AppAction::stopMonitoring{});
    store->send(AppAction::dismissLoginView{});
    store->send(AppAction::deleteButtonPressed{CredentialsDeleteRequest{{passkey.keyId}, serial}});
    store->send(AppAction::startMonitoring{});
    ASSERT_TRUE(waitFor([&] { return pane().find("enterPin") != std::string::npos; })) << pane();
    login("12345678");
    ASSERT_TRUE(waitFor([&] { return state().credentialListState.credentials.empty(); }))
        << (state().navigationState.alert ? printed(*state().navigationState.alert) : "no alert");
    EXPECT_EQ(objectsWithId(CKO_PRIVATE_KEY, passkey.keyId), 0u);
    EXPECT_TRUE(records().fetchAllCredentials().empty());
}

// The launch's load of the records waits (another program holds them) while the user logs in:
// the token list the launch read before the login recorded the token arrives last, and must not
// take the token off the list.
struct SlowLaunch : ::testing::Test, testing::AppFixtures {
    SlowLaunch() : AppFixtures({keyvane::testing::VirtualTokenSettings{}}) {}

    std::shared_ptr<testing::HeldRecords> held;
    testing::AppServices services{[this](std::shared_ptr<CredentialsStorageProtocol> records) {
        held = std::make_shared<testing::HeldRecords>(std::move(records));
        held->arm(); // the launch's read is the first of all the records
        return held;
    }};
};

TEST_F(SlowLaunch, AListReadBeforeALoginDoesNotReplaceTheLoginsList) {
    auto& store = *services.store;
    store.send(AppAction::appLaunched{});
    ASSERT_TRUE(services.waitFor([&] { return held->isHolding(); }));

    store.send(AppAction::startMonitoring{});
    ASSERT_TRUE(services.waitFor([&] { return !services.state().loginViewState.connectedTokens.empty(); }));
    const std::string serial = services.state().loginViewState.connectedTokens.begin()->serial;
    store.send(AppAction::performLoginOnToken{serial, SecretText("12345678")});
    ASSERT_TRUE(services.waitFor([&] { return !services.state().credentialListState.tokens.empty(); }));

    held->release();
    ASSERT_TRUE(services.waitFor([&] { return !store.isForwarding(testing::AppServices::launchMiddleware); }));
    ASSERT_EQ(services.state().credentialListState.tokens.size(), 1u);
    EXPECT_EQ(services.state().credentialListState.tokens.front().serial, serial);
}

// The PIN cache's keychain file, damaged between two runs in each way a file can be: the next
// run lists what the records hold at its start and at each activation, a login by the typed
// PIN lists the token's passkeys without the cache and saves no PIN, and the damage is told
// once a run, naming the file and what was found in it. Nothing is written in the file's place:
// what stands there, the file a link points to, the device key and the failed-attempt count
// stay as they were found (the user may move the file back, or the device key).
struct DamagedPinCache : ::testing::TestWithParam<test_support::KeychainDamageCase>, testing::AppFixtures {
    DamagedPinCache() : AppFixtures({keyvane::testing::VirtualTokenSettings{}}) {}

    static std::string pane(const testing::AppServices& app) {
        return printed(app.state().loginViewState.loginDisplayViewState);
    }
    static std::string alert(const testing::AppServices& app) {
        const auto& shown = app.state().navigationState.alert;
        return shown ? printed(*shown) : "no alert";
    }
    // A Synchronise by the typed PIN (on the master password's pane too, where the PIN may be
    // typed instead), finished by the store once it lists the passkeys.
    static void synchronise(testing::AppServices& app, const std::vector<PasskeyCredentials>& listed) {
        app.store->send(AppAction::startSync{});
        app.store->send(AppAction::startMonitoring{});
        ASSERT_TRUE(app.waitFor([&] {
            return pane(app).find("enterPin") != std::string::npos ||
                   pane(app).find("enterMasterPassword") != std::string::npos;
        })) << pane(app);
        const std::string serial = app.state().loginViewState.connectedTokens.begin()->serial;
        app.store->send(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
        app.store->send(AppAction::performLoginOnToken{serial, SecretText(std::string("12345678"))});
        ASSERT_TRUE(app.waitFor([&] {
            const auto& lists = app.state().credentialListState;
            return lists.listedSerials.contains(serial) && lists.credentials == listed;
        })) << pane(app) << ", " << alert(app);
        app.store->send(AppAction::stopMonitoring{});
        app.store->send(AppAction::dismissLoginView{});
    }
    // The alert shown, closed as the user closes it.
    static void takeAlert(testing::AppServices& app, std::vector<AppAlert>& told) {
        if (const auto& shown = app.state().navigationState.alert) {
            told.push_back(*shown);
            app.store->send(AppAction::hideAlert{});
        }
    }
    // The PIN saved for the token, as sealed in the records.
    static Bytes savedPin(const std::string& serial) {
        const auto entry = Dependencies::get(pinCodeStorage)->getPin(serial);
        return entry ? entry->encryptedPin : Bytes{};
    }
};

TEST_P(DamagedPinCache, TheRecordsAreListedAndALoginByPinWorksWithoutTheCache) {
    const auto& damage = GetParam();
    PasskeyCredentials passkey;
    std::string serial;
    Bytes pinSavedBefore;
    {
        testing::AppServices first;
        first.store->send(AppAction::appLaunched{});
        ASSERT_TRUE(first.waitFor([&] { return !first.store->isForwarding(testing::AppServices::launchMiddleware); }));
        first.store->send(AppAction::setupMasterPassword{SecretText(std::string("586031"))});
        ASSERT_TRUE(first.waitFor([&] { return first.state().masterPasswordState == MasterPasswordState::enabled; }));
        first.store->send(AppAction::startMonitoring{});
        ASSERT_TRUE(first.waitFor([&] { return !first.state().loginViewState.connectedTokens.empty(); }));
        serial = first.state().loginViewState.connectedTokens.begin()->serial;
        first.store->send(AppAction::stopMonitoring{});
        // The master password's pane: the PIN is typed instead, and cached.
        first.store->send(AppAction::startSync{});
        first.store->send(AppAction::startMonitoring{});
        ASSERT_TRUE(first.waitFor([&] { return pane(first).find("enterMasterPassword") != std::string::npos; })) << pane(first);
        first.store->send(AppAction::performLoginOnToken{serial, SecretText(std::string("12345678"))});
        // The PIN is cached, and the listing that follows the login is over.
        ASSERT_TRUE(first.waitFor([&] {
            return first.state().pinCacheState.hasPins && first.state().credentialListState.listedSerials.contains(serial);
        }));
        passkey = PasskeyCredentials{Bytes{0xC0, 0x02}, "site.example", "erin", Bytes{0x55, 0x02}, serial};
        first.addPasskey(passkey);
        first.store->send(AppAction::stopMonitoring{});
        first.store->send(AppAction::dismissLoginView{});
        first.store->send(AppAction::updateMasterPasswordState{MasterPasswordState::disabled});
        synchronise(first, {passkey});
        pinSavedBefore = savedPin(serial);
        ASSERT_FALSE(pinSavedBefore.empty());
    }
    const auto keychain = group.path() / "keychain-group.Keyvane.shared.json";
    ASSERT_TRUE(std::filesystem::exists(keychain));
    // One wrong master password counted, which nothing may reset.
    ASSERT_TRUE(VarnelKeychainManager(keyvaneAccessGroup)
                    .set(std::int64_t{1}, PinCodeCacheManager::failedAuthKeychainKey, VNAccessibilityType::any));
    if (!damage.inflict(keychain)) {
        GTEST_SKIP() << "this machine cannot make the damage " << damage.name;
    }
    const auto found = test_support::keychainShapes(group.path());

    testing::AppServices second;
    std::vector<AppAlert> told;
    second.store->send(AppAction::appLaunched{});
    ApplicationActivity::shared().postBecameActive(); // the start's own, which the launch loads
    ASSERT_TRUE(second.waitFor([&] { return !second.store->isForwarding(testing::AppServices::launchMiddleware); }));
    EXPECT_EQ(second.state().credentialListState.credentials, std::vector{passkey});
    EXPECT_EQ(second.state().credentialListState.tokens.size(), 1u);
    // A sealed key is met only when a PIN is sealed or opened with it.
    EXPECT_EQ(second.state().masterPasswordState, damage.damage == KeychainDamage::sealedKeyDoesNotOpen
                                                      ? MasterPasswordState::enabled
                                                      : MasterPasswordState::disabled);
    takeAlert(second, told);

    const auto readBefore = second.state().credentialListState.credentialsRead;
    ApplicationActivity::shared().postBecameActive();
    ASSERT_TRUE(second.waitFor([&] { return second.state().credentialListState.credentialsRead > readBefore; }));
    EXPECT_EQ(second.state().credentialListState.credentials, std::vector{passkey});
    takeAlert(second, told);

    synchronise(second, {passkey});
    EXPECT_EQ(second.state().loginViewState.verificationStatus, PinVerificationStatus(PinVerificationStatus::success{}));
    takeAlert(second, told);
    EXPECT_EQ(savedPin(serial), pinSavedBefore) << "the typed PIN is not saved";
    EXPECT_FALSE(test_support::anyFileHolds(group.path(), "12345678")) << "the PIN must never be written in clear";

    ASSERT_EQ(told.size(), 1u) << "the damage is told once a run";
    EXPECT_EQ(told.front().kind(), AppAlert::pinCacheDamaged);
    const QString message = told.front().message(AppAlert::Paths::plain);
    EXPECT_TRUE(message.contains(QString::fromStdString(keychain.string()))) << message.toStdString();
    EXPECT_TRUE(message.contains(LocalizedStrings::text(damage.foundKey))) << message.toStdString();
    EXPECT_EQ(test_support::keychainShapes(group.path()), found) << "nothing is written in place of the damaged file";
}

INSTANTIATE_TEST_SUITE_P(
    EveryDamage, DamagedPinCache,
    ::testing::ValuesIn(test_support::keychainDamageCases(PinCodeCacheManager::hashKeychainKey,
                                                          PinCodeCacheManager::cekKeychainKey)),
    test_support::keychainDamageName);

// A first start (no preferences: an earlier installation's files are all that is left) over a
// PIN cache whose keychain file is damaged: the start erases the cache's device key, meets the
// file and leaves it as it is. The log says what was done, not that nothing was erased.
TEST_F(DamagedPinCache, AFirstStartSaysThatItErasedTheDeviceKeyAndLeftTheFile) {
    {
        testing::AppServices earlier;
        earlier.store->send(AppAction::appLaunched{});
        ASSERT_TRUE(earlier.waitFor([&] { return !earlier.store->isForwarding(testing::AppServices::launchMiddleware); }));
        earlier.store->send(AppAction::setupMasterPassword{SecretText(std::string("586031"))});
        ASSERT_TRUE(earlier.waitFor([&] { return earlier.state().masterPasswordState == MasterPasswordState::enabled; }));
    }
    const auto deviceKeys = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(group.path())) {
            // The key's lock file stays beside it: only the key files count.
            const auto name = entry.path().filename().string();
            count += name.starts_with("device-key-") && !name.ends_with(".lock") ? 1 : 0;
        }
        return count;
    };
    ASSERT_GT(deviceKeys(), 0u);
    const auto keychain = group.path() / "keychain-group.Keyvane.shared.json";
    std::ofstream(keychain, std::ios::trunc) << "not an item file";
    std::filesystem::remove(group.path() / "preferences.json");

    keyvane::testing::LogCapture log;
    testing::AppServices first;
    first.store->send(AppAction::appLaunched{});
    ASSERT_TRUE(first.waitFor([&] { return !first.store->isForwarding(testing::AppServices::launchMiddleware); }));
    ASSERT_TRUE(first.state().navigationState.alert.has_value());
    EXPECT_EQ(first.state().navigationState.alert->kind(), AppAlert::pinCacheDamaged);
    EXPECT_EQ(deviceKeys(), 0u) << "the device key stays";
    const std::string logged = log.text();
    EXPECT_NE(logged.find("its device key is erased, the damaged file is left as it is"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("nothing is erased"), std::string::npos) << logged;
    std::ifstream in(keychain);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "not an item file");
}

// The main program over its own token and group folder, driven as its window would, with what
// the tests below read of the token, the records, the published identities and the window.
class Window {
public:
    explicit Window(testing::AppFixtures& fixtures) : fixtures_(fixtures) {}

    testing::AppServices services;
    std::string serial;

    const AppState& state() const { return services.state(); }
    void send(const AppAction& action) { services.store->send(action); }

    // Launched, with the start's own activation notified (the launch loads that one).
    bool launch() {
        send(AppAction::appLaunched{});
        ApplicationActivity::shared().postBecameActive();
        return settle();
    }
    // Its token arrived and is logged in with the PIN.
    bool unlock() {
        send(AppAction::startMonitoring{});
        if (!services.waitFor([&] { return !state().loginViewState.connectedTokens.empty(); })) {
            return false;
        }
        serial = state().loginViewState.connectedTokens.begin()->serial;
        send(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
        send(AppAction::performLoginOnToken{serial, SecretText("12345678")});
        return services.waitFor([&] {
            return state().loginViewState.verificationStatus == PinVerificationStatus(PinVerificationStatus::success{}) &&
                   !state().credentialListState.tokens.empty();
        });
    }
    // Until every middleware's work has ended (the monitoring's and the activation's streams
    // stay open): a stream's last action is sent before it counts as ended, so work that it
    // leads to has started by then.
    bool settle() {
        return services.waitFor([&] {
            for (std::size_t i = 0; i < services.store->middlewareCount(); ++i) {
                if (i != testing::AppServices::monitoringMiddleware && i != testing::AppServices::activationMiddleware &&
                    services.store->isForwarding(i)) {
                    return false;
                }
            }
            return true;
        });
    }
    bool synchronise() {
        send(AppAction::enumerateCredentials{serial});
        return settle();
    }
    // The window becomes active again; answers once its refresh has handed over the list.
    bool activate() {
        const auto before = state().credentialListState.credentialsRead;
        ApplicationActivity::shared().postBecameActive();
        return services.waitFor([&] { return state().credentialListState.credentialsRead > before; });
    }

    // A passkey as the extension's registration makes it on the logged-in token.
    PasskeyCredentials addPasskey(std::uint8_t id, const std::string& user) {
        const PasskeyCredentials passkey{Bytes{0xC0, id}, "site.example", user, Bytes{0x55, id}, serial};
        services.addPasskey(passkey);
        return passkey;
    }

    using Users = std::set<std::string>;
    Users listed() const { return usersOf(state().credentialListState.credentials); }
    Users recorded() const { return usersOf(Dependencies::get(credentialsStorage)->fetchAllCredentials()); }
    Users published() const {
        Users users;
        for (const auto& identity : CredentialIdentityStore(fixtures_.group.path()).publishedIdentities()) {
            users.insert(identity.userName);
        }
        return users;
    }
    // The passkeys whose private key is on the token, and its passkey metadata objects.
    Users withKeyOnToken(const std::vector<PasskeyCredentials>& passkeys) const {
        Users users;
        for (const auto& passkey : passkeys) {
            auto search = keyTemplate(CKO_PRIVATE_KEY, true);
            search.dataAttrs[Pkcs11DataAttribute::id] = passkey.keyId;
            if (!services.manager->getToken(serial)->findObjects(search).empty()) {
                users.insert(passkey.username);
            }
        }
        return users;
    }
    std::size_t metadataObjects() const {
        return services.manager->getToken(serial)->findObjects(passkeyMetadataTemplate()).size();
    }
    std::string alert() const { return state().navigationState.alert ? printed(*state().navigationState.alert) : ""; }
    std::string alertMessage() const {
        return state().navigationState.alert ? state().navigationState.alert->message().toStdString() : "";
    }

private:
    static Users usersOf(const std::vector<PasskeyCredentials>& passkeys) {
        Users users;
        for (const auto& passkey : passkeys) {
            users.insert(passkey.username);
        }
        return users;
    }

    testing::AppFixtures& fixtures_;
};

std::string counted(std::size_t count, const std::string& one, const std::string& more) {
    return std::to_string(count) + " " + (count == 1 ? one : more);
}

// The token destroys one object per call, and may refuse any of them: a deletion of several
// passkeys is "these went, those did not". A passkey whose private key went is deleted, whatever
// became of its metadata object: the window's list, the records and the published identities
// drop it, and the alert says how many went and that the others did not. The first destroy
// refused changed nothing, and the alert says that the token refused; a refusal once every key
// went leaves only a metadata object without its key, which the listing that follows the
// deletion removes. So does the next listing of any other such object.
TEST(TokenRefusingADeletion, DropsWhatWentFromEveryCopyAndSaysWhatStayed) {
    struct Case {
        std::size_t passkeys;
        std::uint64_t refusedDestroy; // of the deletion's C_DestroyObject: key, metadata, key, ...
        std::size_t deleted;
    };
    const Case cases[] = {{3, 1, 0}, {3, 2, 1}, {3, 3, 1}, {3, 4, 2}, {3, 5, 2}, {3, 6, 3}, {1, 2, 1}};
    const std::vector<std::string> users = {"alice", "bob", "erin"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.passkeys) + " passkeys, destroy " + std::to_string(c.refusedDestroy) + " refused");
        testing::AppFixtures fixtures({keyvane::testing::VirtualTokenSettings{}});
        Window window(fixtures);
        ASSERT_TRUE(window.launch());
        ASSERT_TRUE(window.unlock());
        AutofillExtensionHelper(fixtures.group.path()).setEnabled(true);
        std::vector<PasskeyCredentials> passkeys;
        CredentialsDeleteRequest request{{}, window.serial};
        for (std::size_t i = 0; i < c.passkeys; ++i) {
            passkeys.push_back(window.addPasskey(static_cast<std::uint8_t>(i + 1), users[i]));
            request.credsIds.insert(passkeys.back().keyId);
        }
        ASSERT_TRUE(window.synchronise());
        ASSERT_EQ(window.listed().size(), c.passkeys) << window.alert();

        fixtures.token.injectFault("C_DestroyObject", CKR_DEVICE_ERROR, c.refusedDestroy);
        window.send(AppAction::deleteCredentials{request});
        ASSERT_TRUE(window.settle());

        const auto kept = window.withKeyOnToken(passkeys);
        EXPECT_EQ(kept.size(), c.passkeys - c.deleted);
        EXPECT_EQ(window.listed(), kept);
        EXPECT_EQ(window.recorded(), kept);
        EXPECT_EQ(window.published(), kept);
        const bool leftOver = c.refusedDestroy % 2 == 0 && !kept.empty(); // the refused metadata object
        EXPECT_EQ(window.metadataObjects(), kept.size() + (leftOver ? 1 : 0));
        if (c.deleted == 0) {
            EXPECT_EQ(window.alert(), "AppAlert.tokenRefused");
            EXPECT_EQ(window.alertMessage(), LocalizedStrings::text("Alert_TokenRefused_Deletion_Description").toStdString());
        } else if (kept.empty()) {
            EXPECT_EQ(window.alert(), "") << window.alertMessage();
        } else {
            EXPECT_EQ(window.alert(), "AppAlert.partlyDeleted");
            const std::string message = window.alertMessage();
            EXPECT_EQ(message.find(counted(c.deleted, "passkey is deleted from the token.",
                                           "passkeys are deleted from the token.")),
                      0u)
                << message;
            EXPECT_NE(message.find("refused to delete the other " + counted(kept.size(), "passkey:", "passkeys:")),
                      std::string::npos)
                << message;
        }

        // The next listing removes the metadata object left without its key, and lists the rest.
        window.send(AppAction::hideAlert{});
        ASSERT_TRUE(window.synchronise());
        EXPECT_EQ(window.alert(), "");
        EXPECT_EQ(window.metadataObjects(), kept.size());
        EXPECT_EQ(window.listed(), kept);
        EXPECT_EQ(window.recorded(), kept);
    }
}

// A deletion is done, and only the listing that follows it fails: the token's login is lost at
// its first search. The alert says that the passkey is deleted and that the token's passkeys
// could not be read again, rather than that something went wrong.
TEST(TokenRefusingADeletion, AListingThatFailsAfterTheDeletionSaysThePasskeyIsDeleted) {
    testing::AppFixtures fixtures({keyvane::testing::VirtualTokenSettings{}});
    Window window(fixtures);
    ASSERT_TRUE(window.launch());
    ASSERT_TRUE(window.unlock());
    AutofillExtensionHelper(fixtures.group.path()).setEnabled(true);
    const auto alice = window.addPasskey(1, "alice");
    const auto bob = window.addPasskey(2, "bob");
    ASSERT_TRUE(window.synchronise());
    ASSERT_EQ(window.listed(), (Window::Users{"alice", "bob"}));

    // The deletion searches twice (the metadata objects, the private keys); the listing's first
    // search is the third.
    fixtures.token.injectLogout("C_FindObjectsInit", 3);
    window.send(AppAction::deleteCredentials{CredentialsDeleteRequest{{bob.keyId}, window.serial}});
    ASSERT_TRUE(window.settle());

    EXPECT_EQ(window.alert(), "AppAlert.deletedNotListed");
    const std::string message = window.alertMessage();
    EXPECT_EQ(message.find("1 passkey is deleted from the token"), 0u) << message;
    EXPECT_NE(message.find("could not read the token's passkeys again"), std::string::npos) << message;
    EXPECT_EQ(window.state().navigationState.alert->title().toStdString(), "Deleted from the token");
    EXPECT_EQ(window.listed(), (Window::Users{"alice"}));
    EXPECT_EQ(window.recorded(), (Window::Users{"alice"}));
    EXPECT_EQ(window.published(), (Window::Users{"alice"}));
    window.services.manager->getToken(window.serial)->login("12345678");
    EXPECT_EQ(window.withKeyOnToken({alice, bob}), (Window::Users{"alice"}));
}

// A Synchronise after a good login whose listing the token answers with an error (its first
// search fails with CKR_DEVICE_ERROR): the alert says that the token could not be read, rather
// than that something went wrong, and the list keeps what the records hold.
TEST(TokenFailingAListing, SaysTheTokenCouldNotBeRead) {
    testing::AppFixtures fixtures({keyvane::testing::VirtualTokenSettings{}});
    Window window(fixtures);
    ASSERT_TRUE(window.launch());
    ASSERT_TRUE(window.unlock());
    window.addPasskey(1, "alice");
    ASSERT_TRUE(window.synchronise());
    ASSERT_EQ(window.listed(), (Window::Users{"alice"})) << window.alert();

    fixtures.token.injectFault("C_FindObjectsInit", CKR_DEVICE_ERROR);
    ASSERT_TRUE(window.synchronise());
    EXPECT_EQ(window.alert(), "AppAlert.tokenNotRead");
    EXPECT_EQ(window.state().navigationState.alert->title().toStdString(), "Token cannot be read");
    EXPECT_EQ(window.alertMessage().find("Keyvane could not read the passkeys on the token."), 0u)
        << window.alertMessage();
    EXPECT_EQ(window.listed(), (Window::Users{"alice"}));
    EXPECT_EQ(window.recorded(), (Window::Users{"alice"}));
}

// Another program deletes Erin's passkey while the records cannot follow (a full disk); this
// window's Synchronise then reads the token, and cannot write the records either. The window
// shows what the token holds, not the records it could not write, also at each activation
// while the disk is full. Once the disk has room, the next activation writes the records and the
// identities, so that a new start lists Erin no more. A start before that reads the records as
// they were: nothing lists a token at start, which needs a login, and the first listing after
// it writes them.
TEST(StaleRecords, AWindowShowsWhatItsListingReadAndTheRecordsFollowAtTheFirstWriteThatCan) {
    for (const bool roomBeforeTheEnd : {true, false}) {
        SCOPED_TRACE(roomBeforeTheEnd ? "the disk has room again before the window ends"
                                      : "the window ends while the disk is full");
        testing::AppFixtures fixtures({keyvane::testing::VirtualTokenSettings{}});
        auto window = std::make_unique<Window>(fixtures);
        ASSERT_TRUE(window->launch());
        ASSERT_TRUE(window->unlock());
        AutofillExtensionHelper(fixtures.group.path()).setEnabled(true);
        window->addPasskey(1, "alice");
        const auto erin = window->addPasskey(2, "erin");
        ASSERT_TRUE(window->synchronise());
        ASSERT_EQ(window->recorded(), (Window::Users{"alice", "erin"}));
        ASSERT_EQ(window->published(), (Window::Users{"alice", "erin"}));
        PasskeyManager(window->services.manager).deleteCredentials({erin.keyId}, window->serial);
        {
            const keyvane::testing::FullDisk full;
            ASSERT_TRUE(window->synchronise());
            EXPECT_EQ(window->alert(), "AppAlert.recordsDiskFull");
            EXPECT_EQ(window->listed(), (Window::Users{"alice"}));
            EXPECT_EQ(window->recorded(), (Window::Users{"alice", "erin"}));
            window->send(AppAction::hideAlert{});
            ASSERT_TRUE(window->activate());
            EXPECT_EQ(window->listed(), (Window::Users{"alice"})) << "an activation on the full disk";
            if (!roomBeforeTheEnd) {
                window.reset();
            }
        }
        if (window) {
            ASSERT_TRUE(window->activate());
            EXPECT_EQ(window->listed(), (Window::Users{"alice"}));
            EXPECT_EQ(window->recorded(), (Window::Users{"alice"}));
            EXPECT_EQ(window->published(), (Window::Users{"alice"}));
            window.reset();
        }

        // A new start.
        Window restarted(fixtures);
        ASSERT_TRUE(restarted.launch());
        EXPECT_EQ(restarted.listed(), (roomBeforeTheEnd ? Window::Users{"alice"} : Window::Users{"alice", "erin"}));
        ASSERT_TRUE(restarted.unlock());
        ASSERT_TRUE(restarted.synchronise());
        EXPECT_EQ(restarted.alert(), "");
        EXPECT_EQ(restarted.listed(), (Window::Users{"alice"}));
        EXPECT_EQ(restarted.recorded(), (Window::Users{"alice"}));
        EXPECT_EQ(restarted.published(), (Window::Users{"alice"}));
    }
}

} // namespace
} // namespace keyvane::app
