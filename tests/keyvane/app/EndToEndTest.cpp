// The main program's core on real services, from launch to hot-plug.
#include "AppOnVirtualToken.h"
#include "credential_ext/passkey_manager/ExtensionPasskeyManager.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/passkeys/PasskeyMetadata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

    bool anyFileContains(const std::string& text) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(group.path())) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (content.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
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
    EXPECT_FALSE(anyFileContains("12345678")) << "the PIN must never be written in clear";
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

// The PIN cache's keychain file, damaged between two runs: the next run lists what the records
// hold and says once what was found, and a login by the typed PIN lists the token's passkeys
// without the cache, where it used to end in the same alert and the PIN pane again.
struct DamagedPinCache : ::testing::Test, testing::AppFixtures {
    DamagedPinCache() : AppFixtures({keyvane::testing::VirtualTokenSettings{}}) {}

    static std::string pane(const testing::AppServices& app) {
        return printed(app.state().loginViewState.loginDisplayViewState);
    }
    static std::string alert(const testing::AppServices& app) {
        const auto& shown = app.state().navigationState.alert;
        return shown ? printed(*shown) : "no alert";
    }
    // A Synchronise by the typed PIN, finished by the store once it lists the passkeys.
    static void synchronise(testing::AppServices& app, const std::vector<PasskeyCredentials>& listed) {
        app.store->send(AppAction::startSync{});
        app.store->send(AppAction::startMonitoring{});
        ASSERT_TRUE(app.waitFor([&] { return pane(app).find("enterPin") != std::string::npos; })) << pane(app);
        const std::string serial = app.state().loginViewState.connectedTokens.begin()->serial;
        app.store->send(AppAction::performLoginOnToken{serial, SecretText(std::string("12345678"))});
        ASSERT_TRUE(app.waitFor([&] {
            const auto& lists = app.state().credentialListState;
            return lists.listedSerials.contains(serial) && lists.credentials == listed;
        })) << pane(app) << ", " << alert(app);
        app.store->send(AppAction::stopMonitoring{});
        app.store->send(AppAction::dismissLoginView{});
    }
};

TEST_F(DamagedPinCache, TheRecordsAreListedAndALoginByPinWorksWithoutTheCache) {
    PasskeyCredentials passkey;
    {
        testing::AppServices first;
        first.store->send(AppAction::appLaunched{});
        ASSERT_TRUE(first.waitFor([&] { return !first.store->isForwarding(testing::AppServices::launchMiddleware); }));
        first.store->send(AppAction::setupMasterPassword{SecretText(std::string("586031"))});
        ASSERT_TRUE(first.waitFor([&] { return first.state().masterPasswordState == MasterPasswordState::enabled; }));
        first.store->send(AppAction::startMonitoring{});
        ASSERT_TRUE(first.waitFor([&] { return !first.state().loginViewState.connectedTokens.empty(); }));
        const std::string serial = first.state().loginViewState.connectedTokens.begin()->serial;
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
    }
    const auto keychain = group.path() / "keychain-group.Keyvane.shared.json";
    ASSERT_TRUE(std::filesystem::exists(keychain));
    {
        std::ofstream(keychain, std::ios::trunc) << "not an item file";
    }

    testing::AppServices second;
    second.store->send(AppAction::appLaunched{});
    ASSERT_TRUE(second.waitFor([&] { return !second.store->isForwarding(testing::AppServices::launchMiddleware); }));
    EXPECT_EQ(second.state().credentialListState.credentials, std::vector{passkey});
    EXPECT_EQ(second.state().credentialListState.tokens.size(), 1u);
    EXPECT_EQ(second.state().masterPasswordState, MasterPasswordState::disabled);
    ASSERT_TRUE(second.state().navigationState.alert.has_value());
    EXPECT_EQ(second.state().navigationState.alert->kind(), AppAlert::pinCacheDamaged);
    second.store->send(AppAction::hideAlert{});

    synchronise(second, {passkey});
    EXPECT_EQ(second.state().loginViewState.verificationStatus, PinVerificationStatus(PinVerificationStatus::success{}));
    EXPECT_EQ(alert(second), "no alert") << "the damage is told once a run";
    // The file is left as it was found.
    std::ifstream in(keychain);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "not an item file");
}

} // namespace
} // namespace keyvane::app
