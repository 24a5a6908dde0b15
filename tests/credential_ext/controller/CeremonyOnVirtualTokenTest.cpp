// The extension's ceremonies in process on the virtual token, driven through store actions as
// the windows send them.
#include "ExtensionOnVirtualToken.h"

#include "../SignatureCheck.h"
#include "../../shared/keychain/DamagedKeychain.h"
#include "LogCapture.h"

#include "credential_ext/host/HostRequest.h"

#include "shared/files/GroupDirectory.h"
#include "shared/files/SecureFile.h"
#include "shared/keychain/VarnelKeychainManager.h"
#include "shared/pin_cache/PinCodeCacheManager.h"
#include "shared/pin_cache/PinCodeCacheManagerProtocol.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/PinCodeStorage.h"

#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <type_traits>

#if defined(__SANITIZE_THREAD__)
// OpenSSL frees its locks in an exit handler while a detached pool worker may still be inside
// OpenSSL (a token call that a test's last ceremony left running). The programs themselves
// leave through _Exit and never run that handler; this test program returns from main.
extern "C" const char* __tsan_default_suppressions() {
    return "race:CRYPTO_THREAD_lock_free\n";
}
#endif

namespace keyvane::ext::testing {
namespace {

using namespace std::chrono_literals;

// The public key that a registration handed over, read from the COSE key in its attestation
// object (x under -2, y under -3, each a 32-byte string), as a relying party reads it.
PublicPoint attestedKey(const Bytes& attestationObject) {
    const auto after = [&](const Bytes& marker) {
        const auto at = std::search(attestationObject.begin(), attestationObject.end(), marker.begin(), marker.end());
        EXPECT_NE(at, attestationObject.end());
        if (at == attestationObject.end() || attestationObject.end() - at < 35) {
            return Bytes(32, 0);
        }
        return Bytes(at + 3, at + 35);
    };
    return PublicPoint{after({0x21, 0x58, 0x20}), after({0x22, 0x58, 0x20})};
}

struct Ceremonies : ::testing::Test, ExtensionOnVirtualToken {
    explicit Ceremonies(std::vector<VirtualTokenSettings> tokens = {VirtualTokenSettings{}},
                        std::chrono::milliseconds pollInterval = 50ms)
        : ExtensionOnVirtualToken(std::move(tokens), pollInterval) {}

    // The PIN cache is a service of the process; the first request's records are the ones it
    // keeps, as when a store's middlewares first ask for it.
    static std::shared_ptr<PinCodeCacheManagerProtocol> processPinCache() {
        DependencyScope scope;
        scope.set<PinCodeStorageProtocol>(pinCodeStorage,
                                          std::make_shared<PinCodeStorage>(std::make_shared<const ModelContainer>()));
        return Dependencies::get(pinCodeCacheManager);
    }
};

TEST_F(Ceremonies, RegistrationThenSignInFromTheListAndByName) {
    const auto registration = registerPasskey("alice");
    finish(*requests.back());
    ASSERT_EQ(registration.credentialID.size(), 36u);
    EXPECT_EQ(registration.relyingParty, rp);
    EXPECT_EQ(registration.clientDataHash, clientDataHash);

    // Sign-in from the list: only this site's passkey is offered.
    auto& list = startChoice(rp);
    const auto offered = passkeysForRequest(list.state());
    ASSERT_EQ(offered.size(), 1u);
    choose(list, offered.front());
    const auto fromList = signIn(list);
    ASSERT_TRUE(fromList);
    EXPECT_EQ(fromList->credentialID, registration.credentialID);
    EXPECT_EQ(fromList->userHandle, (Bytes{0x55, 0x01}));
    EXPECT_EQ(fromList->clientDataHash, clientDataHash);
    EXPECT_EQ(fromList->authenticatorData.size(), 37u);
    Bytes signedData = fromList->authenticatorData;
    signedData.insert(signedData.end(), clientDataHash.begin(), clientDataHash.end());
    EXPECT_TRUE(keyvane::testing::verifiesDer(attestedKey(registration.attestationObject), signedData,
                                              fromList->signature))
        << "the site's check of the assertion with the registered key";
    const auto onToken = passkeysOn(serial);
    ASSERT_EQ(onToken.size(), 1u);
    EXPECT_EQ(onToken.front().keyId, registration.credentialID);
    EXPECT_EQ(publicKeys(serial), 0u) << "only the private key stays";
    EXPECT_FALSE(list.state().navigationState.loginPurpose.has_value()) << "the sheet closes before the answer";

    finish(list);

    // Another site finds nothing to offer.
    auto& elsewhere = startChoice("other.example");
    EXPECT_TRUE(passkeysForRequest(elsewhere.state()).empty());
    finish(elsewhere);

    // The passkey named by the request: found by user handle at its relying party.
    auto& named = newRequest();
    named.controller->prepareInterfaceToProvideCredentialForRequest(ASPasskeyCredentialRequest{
        ASPasskeyCredentialIdentity{rp, "alice", registration.credentialID, {0x55, 0x01}, {rp}}, clientDataHash});
    open(named, false);
    showLoginSheetWhenAsked(named);
    const auto byName = signIn(named);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->credentialID, registration.credentialID);

    // Without its window the extension answers nothing but "interaction required".
    auto& silent = newRequest();
    silent.controller->provideCredentialWithoutUserInteractionForRequest(ASPasskeyCredentialRequest{
        ASPasskeyCredentialIdentity{rp, "alice", registration.credentialID, {0x55, 0x01}, {rp}}, clientDataHash});
    EXPECT_EQ(silent.context->only<ASExtensionErrorCode>(), ASExtensionErrorCode::userInteractionRequired);
    EXPECT_EQ(silent.controller->store(), nullptr);
}

// A named sign-in whose credential identifier is one user's passkey and whose user handle is
// another user's: signing would answer for the identifier's user, whom the site did not ask
// for. The request is refused as a failure with the reason logged, before any login.
TEST_F(Ceremonies, ANamedSignInWhoseCredentialIdAndUserHandleNameTwoUsersIsRefused) {
    const auto alice = registerPasskey("alice");
    finish(*requests.back());
    auto& bob = startRegistration(registrationRequest("bob", {0x55, 0x02}));
    ASSERT_EQ(logIn(bob, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    confirmRegistration(bob);
    ASSERT_TRUE(waitFor([&] { return answered(bob); })) << printed(bob.state());
    finish(bob);

    keyvane::testing::LogCapture log;
    auto& named = newRequest();
    named.controller->prepareInterfaceToProvideCredentialForRequest(ASPasskeyCredentialRequest{
        ASPasskeyCredentialIdentity{rp, "bob", alice.credentialID, {0x55, 0x02}, {rp}}, clientDataHash});
    open(named, false);
    ASSERT_TRUE(waitFor([&] { return answered(named) || named.state().navigationState.loginPurpose.has_value(); }));
    EXPECT_EQ(named.context->only<ASExtensionErrorCode>(), ASExtensionErrorCode::failed);
    EXPECT_FALSE(named.state().navigationState.loginPurpose.has_value()) << "no login is asked for";
    EXPECT_NE(log.text().find("The request is refused: its credentialId names a passkey of another user than its "
                              "userHandle"),
              std::string::npos)
        << log.text();
    finish(named);
}

// One account on two tokens, the second kept as a backup: the same user handle at the same
// site on each. A request that names a passkey by its credential identifier signs on the
// token that holds that passkey, whichever of the two it names.
struct TwoTokens : Ceremonies {
    static std::vector<VirtualTokenSettings> settings() {
        VirtualTokenSettings backup;
        backup.slot = 2;
        backup.serial = "56EF78AB";
        backup.label = "Keyvane backup token";
        return {VirtualTokenSettings{}, backup};
    }
    TwoTokens() : Ceremonies(settings()) {}

    // Registers alice on one of the two tokens, chosen in the login sheet's list of both (in the
    // list's order); answers the token and the registration.
    std::pair<TokenInfo, ASPasskeyRegistrationCredential> registerOn(std::size_t index) {
        auto& request = newRequest();
        request.controller->prepareInterfaceForPasskeyRegistration(registrationRequest("alice"));
        open(request, true);
        EXPECT_TRUE(waitFor([&] {
            return request.state().loginViewState.loginDisplayViewState.is<Pane::tokenList>() &&
                   request.state().loginViewState.connectedTokens.size() == 2;
        })) << printed(request.state());
        const auto& connected = request.state().loginViewState.connectedTokens;
        if (index >= connected.size()) {
            ADD_FAILURE() << "token " << index << " is not listed";
            return {};
        }
        const TokenInfo token = *std::next(connected.begin(), static_cast<std::ptrdiff_t>(index));
        request.store().send(AppAction::selectConnectedToken{token});
        EXPECT_EQ(waitForUnlockPane(request), token.serial);
        EXPECT_EQ(logIn(request, token.serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
        confirmRegistration(request);
        EXPECT_TRUE(waitFor([&] { return answered(request); })) << printed(request.state());
        const auto credential = request.context->only<ASPasskeyRegistrationCredential>();
        finish(request);
        EXPECT_TRUE(credential.has_value()) << token.serial;
        return {token, credential.value_or(ASPasskeyRegistrationCredential{})};
    }
};

TEST_F(TwoTokens, APasskeyNamedByItsCredentialIdSignsOnItsOwnToken) {
    const std::vector<std::pair<TokenInfo, ASPasskeyRegistrationCredential>> registered = {registerOn(0),
                                                                                           registerOn(1)};
    ASSERT_NE(registered[0].first.serial, registered[1].first.serial);
    for (const auto& [token, registration] : registered) {
        ASSERT_EQ(registration.credentialID.size(), 36u) << token.serial;
    }

    // Each in turn: whichever record of the handle comes first, the named one is signed with.
    for (const auto& [token, registration] : registered) {
        SCOPED_TRACE(token.serial);
        auto& named = newRequest();
        named.controller->prepareInterfaceToProvideCredentialForRequest(ASPasskeyCredentialRequest{
            ASPasskeyCredentialIdentity{rp, "alice", registration.credentialID, {0x55, 0x01}, {rp}}, clientDataHash});
        open(named, false);
        showLoginSheetWhenAsked(named);
        ASSERT_EQ(waitForUnlockPane(named), token.serial) << "the login asked for is the named passkey's token";
        ASSERT_EQ(logIn(named, token.serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
        confirmSignIn(named);
        ASSERT_TRUE(waitFor([&] { return answered(named) || named.state().navigationState.alert.has_value(); }));
        const auto assertion = named.context->only<ASPasskeyAssertionCredential>();
        ASSERT_TRUE(assertion.has_value()) << alert(named);
        EXPECT_EQ(assertion->credentialID, registration.credentialID);
        EXPECT_EQ(assertion->userHandle, (Bytes{0x55, 0x01}));
        Bytes signedData = assertion->authenticatorData;
        signedData.insert(signedData.end(), clientDataHash.begin(), clientDataHash.end());
        EXPECT_TRUE(keyvane::testing::verifiesDer(attestedKey(registration.attestationObject), signedData,
                                                  assertion->signature))
            << "signed by the named passkey's own key";
        finish(named);
    }
}

// A registration that finds its token held by another registration says it waits for that,
// however long the other one takes; then that the token makes the key while it does; and
// nothing once the passkey is made. What it waits for is the state's, which the login sheet shows.
TEST_F(Ceremonies, ARegistrationSaysWhatItWaitsForOnTheToken) {
    const auto atKey = std::make_shared<HeldPasskeys>(passkeys, HeldPasskeys::Hold{HeldPasskeys::Call::createKeyPair});
    heldServices.push_back(atKey);
    requestPasskeys = atKey;
    auto& request = startRegistration("alice");
    auto other = passkeys->holdForRegistration(serial, {}); // as another program's registration does
    ASSERT_EQ(logIn(request, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    confirmRegistration(request);
    const auto waits = [&](RegistrationWait wait) {
        return waitFor([&] { return request.state().registrationWait == wait; });
    };

    ASSERT_TRUE(waits(RegistrationWait::otherRegistration)) << printed(request.state());
    clock.advance(30s);
    clock.runUntilIdle();
    EXPECT_EQ(request.state().registrationWait, RegistrationWait::otherRegistration);
    EXPECT_FALSE(answered(request));

    other.reset();
    ASSERT_TRUE(waits(RegistrationWait::keyGeneration)) << printed(request.state());
    ASSERT_TRUE(waitFor([&] { return atKey->isHolding(); }));
    EXPECT_EQ(request.state().registrationWait, RegistrationWait::keyGeneration);

    atKey->release();
    ASSERT_TRUE(waitFor([&] { return answered(request); })) << printed(request.state());
    EXPECT_EQ(request.state().registrationWait, RegistrationWait::none);
    EXPECT_TRUE(request.context->only<ASPasskeyRegistrationCredential>().has_value());
}

// The window of a registration that waits for another registration closes: the request is
// answered cancelled and its monitoring stops, which lets the token go. Once the other
// registration ends, the waiting one finds no token; that is its cancellation, and the log says
// so, rather than that the token was not found or its connection lost.
TEST_F(Ceremonies, ARegistrationCancelledWhileItWaitsIsLoggedAsCancelled) {
    auto& request = startRegistration("alice");
    auto other = passkeys->holdForRegistration(serial, {}); // as another program's registration does
    ASSERT_EQ(logIn(request, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    confirmRegistration(request);
    ASSERT_TRUE(waitFor([&] { return request.state().registrationWait == RegistrationWait::otherRegistration; }))
        << printed(request.state());

    keyvane::testing::LogCapture log;
    request.store().send(AppAction::cancelRequest{});
    request.store().send(AppAction::stopMonitoring{});
    ASSERT_TRUE(waitFor([&] { return manager->getToken(serial) == nullptr; }));
    other.reset();
    ASSERT_TRUE(waitFor([&] { return !request.controller->isRegistrationInFlight(); }));
    clock.runUntilIdle();

    EXPECT_EQ(request.context->only<ASExtensionErrorCode>(), ASExtensionErrorCode::userCanceled);
    EXPECT_EQ(alert(request), "");
    const std::string logged = log.text();
    EXPECT_NE(logged.find("The registration was cancelled while it waited"), std::string::npos) << logged;
    for (const char* misleading : {"tokenNotFound", "connectionLost", "The registration failed"}) {
        EXPECT_EQ(logged.find(misleading), std::string::npos) << misleading << " in " << logged;
    }
}

TEST_F(Ceremonies, WrongThenRightPinAndARegistrationThatExistsAlready) {
    auto& request = startRegistration("alice");
    EXPECT_TRUE(logIn(request, serial, "00000000").is<PinVerificationStatus::incorrect>());
    EXPECT_FALSE(answered(request));
    EXPECT_EQ(logIn(request, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    confirmRegistration(request);
    ASSERT_TRUE(waitFor([&] { return answered(request); }));
    finish(request);

    // The same user at the same site again: refused, nothing written, the request stays open.
    auto& again = startRegistration("alice");
    EXPECT_EQ(logIn(again, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    confirmRegistration(again);
    ASSERT_TRUE(waitFor([&] { return again.state().navigationState.alert.has_value(); }));
    EXPECT_FALSE(answered(again));
    EXPECT_EQ(passkeysOn(serial).size(), 1u);
    // The user gives up: the request is cancelled once, whatever comes after.
    again.store().send(AppAction::cancelRequest{});
    again.store().send(AppAction::cancelRequest{});
    EXPECT_EQ(again.context->only<ASExtensionErrorCode>(), ASExtensionErrorCode::userCanceled);
}

// A site may send a user name of a megabyte, in either encoding of its accents. What the host
// reads is what the token keeps (cut to 64 bytes), and the same name sent again, composed this
// time, is still the same user.
TEST_F(Ceremonies, ALongUserNameIsKeptCutAndKnownAgainTheSecondTime) {
    std::string marks;
    for (int i = 0; i < 499999; ++i) {
        marks += "\u0301";
    }
    const auto read = [](const std::string& userName) {
        const auto json = R"({"request":"registration","relyingPartyId":")" + rp + R"(","userName":")" + userName +
                          R"(","userHandle":"VQE","clientDataHash":")" + base64UrlEncode(clientDataHash) + "\"}";
        const auto reading = readHostRequest(json);
        EXPECT_TRUE(std::holds_alternative<HostRequest>(reading)) << std::get<BadHostRequest>(reading).reason;
        return std::get<RegistrationHostRequest>(std::get<HostRequest>(reading)).request;
    };
    auto& request = startRegistration(read("a\u0301" + marks));
    EXPECT_EQ(logIn(request, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    confirmRegistration(request);
    ASSERT_TRUE(waitFor([&] { return answered(request); }));
    const auto stored = passkeysOn(serial);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored.front().username == "\u00E1" + marks.substr(0, 62)) << stored.front().username.size() << " bytes";
    finish(request);

    auto& again = startRegistration(read("\u00E1" + marks));
    EXPECT_EQ(logIn(again, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    confirmRegistration(again);
    ASSERT_TRUE(waitFor([&] { return again.state().navigationState.alert.has_value(); }));
    EXPECT_EQ(again.state().navigationState.alert->kind(), AppAlert::credsAlreadyExists);
    EXPECT_EQ(passkeysOn(serial).size(), 1u);
    finish(again);
}

struct LockingToken : Ceremonies {
    static VirtualTokenSettings settings() {
        VirtualTokenSettings token;
        token.pinRetries = 2;
        return token;
    }
    LockingToken() : Ceremonies({settings()}) {}
};

TEST_F(LockingToken, ALockedPinEndsWithAnAlertAndNothingWritten) {
    auto& request = startRegistration("alice");
    EXPECT_EQ(logIn(request, serial, "00000000"), PinVerificationStatus(PinVerificationStatus::incorrect{1}));
    EXPECT_EQ(logIn(request, serial, "00000000"), PinVerificationStatus(PinVerificationStatus::incorrect{0}));
    // Now even the right PIN is refused: the token is locked.
    EXPECT_NE(logIn(request, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    EXPECT_FALSE(answered(request));
    // A confirmation without a login writes nothing and answers nothing.
    request.store().send(AppAction::hideAlert{});
    request.store().send(AppAction::finishRegistration{serial, *request.state().registrationState});
    EXPECT_TRUE(waitFor([&] { return !request.store().isForwarding(5); }));
    EXPECT_NE(alert(request), "");
    EXPECT_FALSE(answered(request));
}

struct TouchToken : Ceremonies {
    static VirtualTokenSettings settings() {
        VirtualTokenSettings token;
        token.touch = keyvane::testing::VirtualTouch{};
        token.touch->delayMs = 300;
        return token;
    }
    TouchToken() : Ceremonies({settings()}) {}
};

TEST_F(TouchToken, TheCountdownShowsUntilTheTouchAndARefusedTouchKeepsTheRequestOpen) {
    registerPasskey("alice");
    finish(*requests.back());
    auto& request = chooseAndConfirm();
    EXPECT_TRUE(waitFor([&] {
        return request.state().loginViewState.loginDisplayViewState == Pane(Pane::waitForTouch{30}) || answered(request);
    }));
    EXPECT_FALSE(answered(request)) << "the countdown shows while the token waits for the touch";
    ASSERT_TRUE(waitFor([&] { return answered(request); }));
    EXPECT_TRUE(request.context->only<ASPasskeyAssertionCredential>().has_value());
    finish(request);

    token.setTouchOutcome(1, true);
    auto& refused = chooseAndConfirm();
    ASSERT_TRUE(waitFor([&] { return refused.state().navigationState.alert.has_value(); }));
    EXPECT_NE(alert(refused), "");
    EXPECT_FALSE(answered(refused));
    EXPECT_EQ(refused.state().loginViewState.loginDisplayViewState, Pane(Pane::waitForTouch{30}));
}

TEST_F(Ceremonies, ATokenPulledOutMidCeremonyIsWaitedForAgain) {
    registerPasskey("alice");
    finish(*requests.back());
    // Pulled out while its unlock pane asks for the PIN: the chosen passkey's token is waited for.
    auto& request = startChoice(rp);
    choose(request, passkeysForRequest(request.state()).front());
    waitForUnlockPane(request);
    token.unplug(1);
    ASSERT_TRUE(waitFor([&] { return request.state().loginViewState.connectedTokens.empty(); }));
    EXPECT_TRUE(request.state().loginViewState.loginDisplayViewState.is<Pane::waitForSpecificToken>());
    EXPECT_FALSE(answered(request));

    token.plug(1);
    EXPECT_TRUE(signIn(request).has_value());
    finish(request);

    // A registration whose token goes between the verified login and the ceremony's first call
    // writes nothing.
    std::shared_ptr<HeldPasskeys> held;
    auto& registration = startHeldRegistration("bob", held);
    ASSERT_EQ(logIn(registration, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    ASSERT_TRUE(waitFor([&] { return held->isHolding(); }));
    token.unplug(1);
    ASSERT_TRUE(waitFor([&] { return registration.state().loginViewState.connectedTokens.empty(); }));
    held->release();
    ASSERT_TRUE(waitFor([&] { return registration.state().navigationState.alert.has_value(); }));
    EXPECT_FALSE(answered(registration));
    token.plug(1);
    // The token that vanished from its unlock pane is listed again, for the user to choose; the
    // next verified login registers, and nothing of the failed attempt stands in its way.
    ASSERT_TRUE(waitFor([&] { return !registration.state().loginViewState.connectedTokens.empty(); }));
    registration.store().send(AppAction::selectConnectedToken{*registration.state().loginViewState.connectedTokens.begin()});
    waitForUnlockPane(registration);
    ASSERT_EQ(logIn(registration, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    ASSERT_TRUE(waitFor([&] { return answered(registration); })) << alert(registration);
    EXPECT_TRUE(registration.context->only<ASPasskeyRegistrationCredential>().has_value());
    EXPECT_EQ(passkeysOn(serial).size(), 2u);
}

TEST_F(Ceremonies, TheMasterPasswordUnlocksTheCachedPin) {
    const auto cache = processPinCache();
    cache->initCache("master pw");
    // The PIN was cached at an earlier login.
    auto& first = startRegistration("alice");
    cache->savePin(serial, pin, manager->getToken(serial)->serialNumber());
    finish(first);

    auto& request = newRequest();
    request.controller->prepareInterfaceForPasskeyRegistration(registrationRequest("alice"));
    request.store().send(AppAction::appLaunched{});
    ASSERT_TRUE(waitFor([&] { return request.state().masterPasswordState != MasterPasswordState::disabled; }));
    EXPECT_TRUE(request.state().pinCacheState.hasPins);
    request.store().send(AppAction::completeRegistrationButtonIsPressed{});
    request.store().send(AppAction::startMonitoring{});
    ASSERT_TRUE(waitFor([&] {
        return request.state().loginViewState.loginDisplayViewState.is<Pane::enterMasterPassword>();
    }));
    request.store().send(AppAction::validateMasterPassword{SecretText("master pw")});
    ASSERT_TRUE(waitFor([&] {
        return request.state().loginViewState.authStatus == LoginAuthStatus::passedByMasterPassword;
    }));
    EXPECT_EQ(logIn(request, serial, std::nullopt), PinVerificationStatus(PinVerificationStatus::success{}));
    confirmRegistration(request);
    ASSERT_TRUE(waitFor([&] { return answered(request); }));
    EXPECT_TRUE(request.context->only<ASPasskeyRegistrationCredential>().has_value());
}

// The PIN cache's keychain file, damaged in each way a file can be since the PIN was cached: a
// sign-in's choice lists the site's passkey from the records, its master password cannot be
// used (a sealed key is met only once a PIN is sealed or opened with it), the PIN typed signs
// in and is not saved, and nothing is written in the file's place.
struct DamagedPinCacheOfARequest : Ceremonies, ::testing::WithParamInterface<test_support::KeychainDamageCase> {
    // The PIN saved for the token, as sealed in the records.
    Bytes savedPin() const {
        const auto entry = PinCodeStorage(std::make_shared<const ModelContainer>()).getPin(serial);
        return entry ? entry->encryptedPin : Bytes{};
    }
};

TEST_P(DamagedPinCacheOfARequest, TheChoiceListsThePasskeyAndTheTypedPinSignsIn) {
    const auto& damage = GetParam();
    const auto cache = processPinCache();
    cache->initCache("master pw");
    // The registration's login caches the PIN under the master password.
    const auto registration = registerPasskey("alice");
    finish(*requests.back());
    const Bytes pinSavedBefore = savedPin();
    ASSERT_FALSE(pinSavedBefore.empty());
    const auto keychain = group.path() / "keychain-group.Keyvane.shared.json";
    // One wrong master password counted, which nothing may reset.
    ASSERT_TRUE(VarnelKeychainManager(keyvaneAccessGroup)
                    .set(std::int64_t{1}, PinCodeCacheManager::failedAuthKeychainKey, VNAccessibilityType::any));
    if (!damage.inflict(keychain)) {
        GTEST_SKIP() << "this machine cannot make the damage " << damage.name;
    }
    const auto found = test_support::keychainShapes(group.path());

    auto& list = startChoice(rp);
    EXPECT_EQ(list.state().masterPasswordState, damage.damage == KeychainDamage::sealedKeyDoesNotOpen
                                                    ? MasterPasswordState::enabled
                                                    : MasterPasswordState::disabled);
    const auto offered = passkeysForRequest(list.state());
    ASSERT_EQ(offered.size(), 1u);
    choose(list, offered.front());
    const auto assertion = signIn(list);
    ASSERT_TRUE(assertion) << alert(list);
    EXPECT_EQ(assertion->credentialID, registration.credentialID);
    finish(list);

    EXPECT_EQ(savedPin(), pinSavedBefore) << "the typed PIN is not saved";
    EXPECT_FALSE(test_support::anyFileHolds(group.path(), pin)) << "the PIN must never be written in clear";
    EXPECT_EQ(test_support::keychainShapes(group.path()), found) << "nothing is written in place of the damaged file";
}

INSTANTIATE_TEST_SUITE_P(
    EveryDamage, DamagedPinCacheOfARequest,
    ::testing::ValuesIn(test_support::keychainDamageCases(PinCodeCacheManager::hashKeychainKey,
                                                          PinCodeCacheManager::cekKeychainKey)),
    test_support::keychainDamageName);

// A fault at each token call that a registration makes, one registration per call: the
// session stays logged in (monitoring polls rarely, so the log holds the ceremony's calls).
struct FaultedRegistration : Ceremonies {
    FaultedRegistration() : Ceremonies({VirtualTokenSettings{}}, 1h) {}
};

TEST_F(FaultedRegistration, NoOrphanAndNoUnnamedPasskeyAfterAFaultAtAnyCall) {
    std::shared_ptr<HeldPasskeys> held;
    auto& login = startHeldRegistration("baseline", held);
    ASSERT_EQ(logIn(login, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    ASSERT_TRUE(waitFor([&] { return held->isHolding(); }));
    token.clearCallLog();
    held->release();
    ASSERT_TRUE(waitFor([&] { return answered(login); }));
    std::set<Bytes> named{login.context->only<ASPasskeyRegistrationCredential>()->credentialID};
    ASSERT_NE(manager->getToken(serial), nullptr) << "after the baseline";

    // Each call of the ceremony, as the function and its count among that function's calls.
    std::vector<std::pair<std::string, std::uint64_t>> calls;
    std::map<std::string, std::uint64_t> seen;
    for (const auto& call : token.callLog()) {
        if (call.target.rfind("session=", 0) == 0) {
            calls.emplace_back(call.function, ++seen[call.function]);
        }
    }
    ASSERT_FALSE(calls.empty());
    std::set<std::string> functions;
    for (const auto& [function, count] : calls) {
        functions.insert(function);
    }
    EXPECT_TRUE(functions.count("C_CreateObject") && functions.count("C_GenerateKeyPair")) << calls.size();

    int index = 0;
    for (const auto& [function, count] : calls) {
        const std::string label = function + " #" + std::to_string(count);
        auto& request = newRequest();
        request.controller->prepareInterfaceForPasskeyRegistration(registrationRequest("user" + std::to_string(++index)));
        token.injectFault(function, CKR_FUNCTION_FAILED, count);
        request.store().send(AppAction::finishRegistration{serial, *request.state().registrationState});
        ASSERT_TRUE(waitFor([&] { return !request.store().isForwarding(5); })) << label;
        token.clearFaults();
        if (const auto credential = request.context->only<ASPasskeyRegistrationCredential>()) {
            named.insert(credential->credentialID);
        } else {
            EXPECT_FALSE(answered(request)) << label;
            EXPECT_TRUE(request.state().navigationState.alert.has_value()) << label;
        }
        try {
            // Counted before listing, which would tidy orphans away.
            EXPECT_EQ(metadataObjects(serial), named.size()) << label;
            EXPECT_EQ(privateKeys(serial), named.size()) << label;
            EXPECT_EQ(publicKeys(serial), 0u) << label;
            std::set<Bytes> onToken;
            for (const auto& passkey : passkeysOn(serial)) {
                onToken.insert(passkey.keyId);
            }
            EXPECT_EQ(onToken, named) << label;
        } catch (...) {
            ADD_FAILURE() << label << ": " << AnyError::fromCurrentException().description();
        }
        // The request stays (finishing it would stop the monitoring that keeps the token open).
    }
}


// The token refuses twice to destroy the new public key (its removal and the retry) and then
// works again: the registration fails, and its clean-up takes the public key off too, not
// only the private key and the metadata object, before it clears its note.
TEST_F(FaultedRegistration, APublicKeyThatTheKeyGenerationCouldNotRemoveGoesWithTheRegistration) {
    registerPasskey("alice"); // its request stays: finishing it would stop the monitoring
    auto& request = newRequest();
    request.controller->prepareInterfaceForPasskeyRegistration(registrationRequest("bob"));
    token.injectFault("C_DestroyObject", CKR_FUNCTION_FAILED, 1, 2);
    request.store().send(AppAction::finishRegistration{serial, *request.state().registrationState});
    ASSERT_TRUE(waitFor([&] { return !request.store().isForwarding(5); }));
    token.clearFaults();
    EXPECT_FALSE(answered(request));
    EXPECT_TRUE(request.state().navigationState.alert.has_value());
    EXPECT_EQ(metadataObjects(serial), 1u);
    EXPECT_EQ(privateKeys(serial), 1u);
    EXPECT_EQ(publicKeys(serial), 0u);
    EXPECT_FALSE(std::filesystem::exists(registrationNotePath(groupDirectory(), *manager->getToken(serial))));
}

// A sign-in reads its token once: the refresh's listing hands the chosen passkey's key to the
// signature, which neither lists nor searches again, then signs once. Counted in the token's
// call log from the refresh on (monitoring polls rarely, so the log holds the ceremony's calls):
// the sign-in waits before its refresh until the count starts.
TEST_F(FaultedRegistration, ASignInListsTheTokenOnceAndSignsOnce) {
    registerPasskey("alice");
    finish(*requests.back());
    const auto held = std::make_shared<HeldPasskeys>(passkeys, HeldPasskeys::Hold{HeldPasskeys::Call::getCredentials, 1, false});
    heldServices.push_back(held);
    requestPasskeys = held;
    auto& request = startChoice(rp);
    choose(request, passkeysForRequest(request.state()).front());
    ASSERT_EQ(waitForUnlockPane(request), serial);
    ASSERT_EQ(logIn(request, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    confirmSignIn(request);
    ASSERT_TRUE(waitFor([&] { return held->isHolding(); }));

    const auto count = [](const std::vector<keyvane::testing::VirtualTokenCall>& log, const std::string& function) {
        return std::count_if(log.begin(), log.end(), [&](const auto& call) { return call.function == function; });
    };
    token.clearCallLog();
    passkeysOn(serial);
    const auto listing = count(token.callLog(), "C_FindObjectsInit");
    ASSERT_GT(listing, 0);

    token.clearCallLog();
    held->release();
    ASSERT_TRUE(waitFor([&] { return answered(request) || request.state().navigationState.alert.has_value(); }));
    ASSERT_TRUE(request.context->only<ASPasskeyAssertionCredential>().has_value()) << alert(request);
    const auto log = token.callLog();
    std::string calls;
    for (const auto& call : log) {
        calls += call.function + " ";
    }
    EXPECT_EQ(count(log, "C_FindObjectsInit"), listing) << "the searches of one listing: " << calls;
    EXPECT_EQ(count(log, "C_SignInit"), 1) << "one signature: " << calls;
    // The listing's 12 calls (the login checked before and after, the metadata search and its
    // value's two reads, the private-key search and its identifier's two reads), then 5 for the
    // signature: the key's identifier read and compared, C_SignInit and two C_Sign.
    EXPECT_EQ(log.size(), 17u) << calls;
}

// Another program logs the shared session out while a registration checks that the token lists
// its new passkey: the check fails, and the passkey cannot be taken off a session that no
// longer sees it. The failure says so; once the user has logged in again, the left passkey goes
// first and the registration completes, once.
TEST_F(FaultedRegistration, APasskeyLeftByALostLoginIsRemovedAfterTheNextLogin) {
    std::shared_ptr<HeldPasskeys> held;
    auto& request = startHeldRegistration("oscar", held);
    ASSERT_EQ(logIn(request, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    ASSERT_TRUE(waitFor([&] { return held->isHolding(); }));
    // The token is empty: the duplicate check's listing searches once (no metadata, so no key
    // search), and the second search is the check listing's first.
    token.injectLogout("C_FindObjectsInit", 2);
    keyvane::testing::LogCapture log;
    held->release();
    ASSERT_TRUE(waitFor([&] { return request.state().navigationState.alert.has_value(); }));
    EXPECT_FALSE(answered(request));
    EXPECT_NE(log.text().find("The new passkey could not be taken off the token"), std::string::npos) << log.text();
    EXPECT_EQ(request.state().loginViewState.verificationStatus,
              PinVerificationStatus(PinVerificationStatus::notVerified{}));

    request.store().send(AppAction::hideAlert{});
    // Its note names it: the next registration's hold of the token takes it off first.
    held->holdNext(HeldPasskeys::Call::holdForRegistration);
    ASSERT_EQ(logIn(request, serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    ASSERT_TRUE(waitFor([&] { return held->isHolding(); }));
    EXPECT_EQ(privateKeys(serial), 1u) << "the passkey the site never received is still there";
    held->release();
    ASSERT_TRUE(waitFor([&] { return answered(request) || request.state().navigationState.alert.has_value(); }));
    const auto credential = request.context->only<ASPasskeyRegistrationCredential>();
    ASSERT_TRUE(credential.has_value()) << alert(request);
    const auto onToken = passkeysOn(serial);
    ASSERT_EQ(onToken.size(), 1u);
    EXPECT_EQ(onToken.front().keyId, credential->credentialID);
    EXPECT_EQ(metadataObjects(serial), 1u);
    EXPECT_EQ(privateKeys(serial), 1u);
}

struct CancelledRegistration : Ceremonies {
    std::vector<std::shared_ptr<HeldPasskeys>> held;
    ~CancelledRegistration() override {
        for (const auto& passkeys : held) {
            passkeys->release();
        }
    }

    // A registration request whose controller works through a held passkey service.
    Request& newHeldRequest(const std::shared_ptr<HeldPasskeys>& passkeys) {
        held.push_back(passkeys);
        return newRequest(passkeys);
    }
};

// The window closes while the ceremony is at the token: before it writes (the duplicate
// check), between the metadata object and the key, and once the key exists but before the
// token lists the new passkey. The caller gets the cancellation; the token keeps nothing of
// the ceremony, no alert is raised, and the same user can register afterwards.
TEST_F(CancelledRegistration, LeavesNothingOnTheTokenWhereverTheCancellationArrives) {
    using Call = HeldPasskeys::Call;
    const std::vector<std::pair<std::string, HeldPasskeys::Hold>> cases = {
        {"before the duplicate check", {Call::getCredentials, 1, false}},
        {"before the key is generated", {Call::createKeyPair, 1, false}},
        {"after the key is generated", {Call::createKeyPair, 1, true}},
        {"after the token listed the passkey", {Call::getCredentials, 2, true}},
    };
    registerPasskey("alice");
    auto baseline = passkeysOn(serial).size(); // while the request keeps the token open
    finish(*requests.back());
    int index = 0;
    for (const auto& [label, hold] : cases) {
        const std::string user = "cancelled" + std::to_string(++index);
        auto heldPasskeys = std::make_shared<HeldPasskeys>(passkeys, hold);
        auto& request = newHeldRequest(heldPasskeys);
        request.controller->prepareInterfaceForPasskeyRegistration(registrationRequest(user));
        open(request, true);
        ASSERT_EQ(waitForUnlockPane(request), serial) << label;
        ASSERT_EQ(logIn(request, serial, pin), PinVerificationStatus(PinVerificationStatus::success{})) << label;
        confirmRegistration(request);
        ASSERT_TRUE(waitFor([&] { return heldPasskeys->isHolding(); })) << label;
        EXPECT_TRUE(request.controller->isRegistrationInFlight()) << label;

        request.store().send(AppAction::cancelRequest{});
        EXPECT_EQ(request.context->only<ASExtensionErrorCode>(), ASExtensionErrorCode::userCanceled) << label;
        heldPasskeys->release();
        ASSERT_TRUE(waitFor([&] { return !request.controller->isRegistrationInFlight(); })) << label;

        EXPECT_EQ(request.context->answers().size(), 1u) << label;
        EXPECT_EQ(alert(request), "") << label;
        EXPECT_EQ(metadataObjects(serial), baseline) << label;
        EXPECT_EQ(privateKeys(serial), baseline) << label;
        EXPECT_EQ(passkeysOn(serial).size(), baseline) << label;
        finish(request);

        const auto retried = registerPasskey(user);
        EXPECT_FALSE(retried.credentialID.empty()) << label << ": the retry is refused";
        EXPECT_EQ(passkeysOn(serial).size(), baseline + 1) << label;
        finish(*requests.back());
        ++baseline;
    }
}

} // namespace
} // namespace keyvane::ext::testing
