// The entry without a token: what each request builds, and the answers it gives on its own.
#include "credential_ext/controller/CredentialProviderViewController.h"

#include "../../shared/files/TemporaryGroupDirectory.h"
#include "../ExtensionPasskeyFakes.h"
#include "../RecordingContext.h"
#include "FullDisk.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/files/FileError.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/TokenStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace keyvane::ext {
namespace {

using Kind = CredentialProviderViewController::RootViewKind;
using keyvane::testing::RecordingContext;

// Each test gets a temporary group directory, a virtual clock, the test passkey and identity
// services filled into a dependency scope, and a recording context that captures every answer the
// controller gives the host.
struct ControllerTest : ::testing::Test {
    test_support::TemporaryGroupDirectory group;
    flowkeep::VirtualClockExecutor clock;
    keyvane::testing::ExtensionTokenServices services;
    std::shared_ptr<RecordingContext> context = std::make_shared<RecordingContext>();
    // The root views the controller asks to present, in order; the presenter lambda in make()
    // appends to it.
    std::vector<Kind> presented;
    std::unique_ptr<DependencyScope> scope;

    ControllerTest() {
        // The process-wide services as test values; the entry binds the record services itself.
        scope = std::make_unique<DependencyScope>();
        services.fillAll(*scope);
    }
    // The controller goes first, then the clock drains whatever its teardown queued, and the scope
    // goes last so the services it binds outlive both.
    ~ControllerTest() override {
        controller.reset();
        clock.runUntilIdle();
        scope.reset();
    }

    std::unique_ptr<CredentialProviderViewController> controller;
    // `open`, when given, is the factory the controller opens its object store with; the default
    // empty factory is passed through as is.
    CredentialProviderViewController& make(CredentialProviderViewController::ContainerFactory open = {}) {
        controller = std::make_unique<CredentialProviderViewController>(
            clock, context, [this](Kind kind) { presented.push_back(kind); }, std::move(open), services.passkeys);
        return *controller;
    }
    // Runs the middlewares' work to its end.
    void settle() {
        // Polls the clock until no middleware of the store is forwarding. A null store counts as
        // settled because the loop body never runs. If runUntil gives up, the ASSERT fails and
        // returns from settle only, not from the test.
        ASSERT_TRUE(clock.runUntil([&] {
            auto* store = controller->store();
            for (std::size_t i = 0; store && i < store->middlewareCount(); ++i) {
                if (store->isForwarding(i)) {
                    return false;
                }
            }
            return true;
        }));
    }
};

const Bytes hash(32, 0xC1);
// The credential id {1, 2, 3} reappears as a sign-in's allow list, and the user handle {5, 5}
// reappears in the registration state.
const ASPasskeyCredentialIdentity identity{"example.com", "alice", {1, 2, 3}, {5, 5}, {"example.com"}};

// All three requests go to one controller in turn; each must replace the state the previous one
// left.
TEST_F(ControllerTest, EachRequestCopiesWhatItCarriesIntoItsState) {
    auto& entry = make();
    // Nothing is built until a request arrives.
    EXPECT_EQ(entry.store(), nullptr);

    entry.prepareInterfaceForPasskeyRegistration(ASPasskeyCredentialRequest{identity, hash});
    ASSERT_NE(entry.store(), nullptr);
    const auto* registration = &entry.store()->state();
    // Copied from identity: user "alice", the hash, user handle {5, 5}, relying party
    // "example.com".
    EXPECT_EQ(registration->registrationState, (RegistrationState{"alice", hash, {5, 5}, "example.com"}));
    EXPECT_EQ(registration->authState, AuthState{});

    const std::vector<ASCredentialServiceIdentifier> services{{"b.example"}, {"https://a.example/", ASCredentialServiceIdentifier::IdentifierType::URL}};
    // The second identifier has the URL type; identifiers, relying party "a.example" and allow
    // list {{9}} go into authState unchanged.
    entry.prepareCredentialListForServiceIdentifiers(services,
                                                     ASPasskeyCredentialRequestParameters{"a.example", hash, {{9}}});
    const auto& list = entry.store()->state();
    // The list request's state carries no registration from before.
    EXPECT_FALSE(list.registrationState.has_value());
    EXPECT_EQ(list.authState, (AuthState{services, "a.example", hash, {{9}}}));

    // A named passkey becomes a one-entry service list and a one-entry allow list holding its
    // credential id {1, 2, 3}.
    entry.prepareInterfaceToProvideCredentialForRequest(ASPasskeyCredentialRequest{identity, hash});
    const auto& named = entry.store()->state();
    EXPECT_EQ(named.authState, (AuthState{{identity.serviceIdentifier}, "example.com", hash, {{1, 2, 3}}}));
    // One presentation per request, in request order; none of them has answered the host yet.
    EXPECT_EQ(presented, (std::vector<Kind>{Kind::registration, Kind::authentication, Kind::authentication}));
    EXPECT_TRUE(context->answers().empty());
    // The named request is settled after the checks: the fixture stored nothing, so the passkey
    // lookup ends in an alert.
    settle();
    // Its start action ran at once: nothing is stored, so the named passkey is not found.
    ASSERT_TRUE(entry.store()->state().navigationState.alert.has_value());
}

// A silent request is answered userInteractionRequired at once, with no store and no view.
TEST_F(ControllerTest, WithoutInteractionTheRequestIsCancelledAndNothingIsBuilt) {
    auto& entry = make();
    entry.provideCredentialWithoutUserInteractionForRequest(ASPasskeyCredentialRequest{identity, hash});
    EXPECT_EQ(context->only<ASExtensionErrorCode>(), ASExtensionErrorCode::userInteractionRequired);
    EXPECT_EQ(entry.store(), nullptr);
    EXPECT_TRUE(presented.empty());
    EXPECT_TRUE(entry.isAnswered());
}

TEST_F(ControllerTest, AnObjectStoreThatCannotBeOpenedIsAnsweredAsAFailure) {
    // A container factory that throws FileError makes the request answer failed before any store
    // or view exists.
    auto& entry = make([]() -> std::shared_ptr<const ModelContainer> {
        throw FileError("records.sqlite", "refused");
    });
    entry.prepareInterfaceForPasskeyRegistration(ASPasskeyCredentialRequest{identity, hash});
    EXPECT_EQ(context->only<ASExtensionErrorCode>(), ASExtensionErrorCode::failed);
    EXPECT_EQ(entry.store(), nullptr);
    EXPECT_TRUE(presented.empty());
}

// A cancel, a completion and a second cancel: the recorded answer stays the first cancel's
// userCanceled.
TEST_F(ControllerTest, TheRequestIsAnsweredOnce) {
    auto& entry = make();
    entry.prepareInterfaceForPasskeyRegistration(ASPasskeyCredentialRequest{identity, hash});
    entry.store()->send(AppAction::cancelRequest{});
    entry.store()->send(AppAction::completeRegistrationRequest{ASPasskeyRegistrationCredential{}});
    entry.store()->send(AppAction::cancelRequest{});
    EXPECT_EQ(context->only<ASExtensionErrorCode>(), ASExtensionErrorCode::userCanceled);
    EXPECT_TRUE(entry.isAnswered());
}

TEST_F(ControllerTest, OnlyTheChoiceLoadsTheListsAtLaunch) {
    // One stored token "A"; only a sign-in choice should pick it up at launch.
    TokenStorage(std::make_shared<const ModelContainer>()).syncToken(keyvane::testing::sampleToken("A"));
    auto& entry = make();
    // Registration first, then the choice, on the same controller; neither launch may raise an
    // alert.
    for (bool choice : {false, true}) {
        if (choice) {
            entry.prepareCredentialListForServiceIdentifiers({{"example.com"}},
                                                             ASPasskeyCredentialRequestParameters{"example.com", hash, {}});
        } else {
            entry.prepareInterfaceForPasskeyRegistration(ASPasskeyCredentialRequest{identity, hash});
        }
        entry.store()->send(AppAction::appLaunched{});
        settle();
        EXPECT_EQ(entry.store()->state().credentialListState.tokens.size(), choice ? 1u : 0u) << choice;
        EXPECT_FALSE(entry.store()->state().navigationState.alert.has_value()) << choice;
    }
}

// Within one request, a passkey that one middleware's listing no longer found on the token, while
// the records could not be written (a full disk), is gone for the others too: the registration
// that follows in the same request never publishes it again, whether it completes or is taken
// back (the token cannot be read once the key is made), and removes its record.
TEST_F(ControllerTest, APasskeyThatTheRequestsListingFoundGoneIsNeverPublishedByItsRegistration) {
    // bob is on the token and in the records; the getCredentials mock never reports erin, so she
    // lives only in the records.
    const PasskeyCredentials bob{{1}, "example.com", "bob", {1, 1}, "A"};
    const PasskeyCredentials erin{{2}, "example.com", "erin", {2, 2}, "A"}; // taken off by another program
    const auto has = [](const std::vector<PasskeyCredentials>& passkeys, const Bytes& keyId) {
        return std::any_of(passkeys.begin(), passkeys.end(),
                           [&](const PasskeyCredentials& passkey) { return passkey.keyId == keyId; });
    };
    // Token A as it now holds bob, and the passkey of the registration while it is there.
    std::mutex mutex; // the ceremony runs on the pool
    // When false, listPasskeys throws once a key exists, so the registration is taken back.
    bool readableOnceMade = true;
    Bytes made;      // the new passkey's identifier while it is on the token
    Bytes generated; // and once made, whatever became of it
    std::vector<std::vector<PasskeyCredentials>> published;
    auto token = std::make_shared<keyvane::testing::WritableToken>("A");
    ON_CALL(*services.passkeys, getToken("A")).WillByDefault(::testing::Return(token));
    // The token holds bob and, while `made` is set, the new passkey for alice with user handle {5,
    // 5}.
    ON_CALL(*services.passkeys, getCredentials("A")).WillByDefault([&](const std::string&) {
        std::lock_guard lock(mutex);
        auto onToken = std::vector{bob};
        if (!made.empty()) {
            onToken.push_back(PasskeyCredentials{made, "example.com", "alice", {5, 5}, "A"});
        }
        return onToken;
    });
    ON_CALL(*services.passkeys, listPasskeys("A")).WillByDefault([&](const std::string& serial) {
        {
            std::lock_guard lock(mutex);
            if (!readableOnceMade && !made.empty()) {
                throw PasskeyManagerError::general("listPasskeys", "the token cannot be read");
            }
        }
        return keyvane::testing::listedOf(services.passkeys->getCredentials(serial));
    });
    ON_CALL(*services.passkeys, createKeyPair("A", ::testing::_, ::testing::_))
        .WillByDefault([&](const std::string&, const Bytes& id, const Bytes&) {
            std::lock_guard lock(mutex);
            made = generated = id;
            return keyvane::testing::validPoint();
        });
    // Any deletion on token A removes the new key, which is how the taken-back round loses it.
    ON_CALL(*services.passkeys, deleteCredentials(::testing::_, "A"))
        .WillByDefault([&](const std::set<Bytes>&, const std::string&) {
            std::lock_guard lock(mutex);
            made.clear();
        });
    // Every set of identities handed to `published` is kept for the checks at the end of the
    // round.
    ON_CALL(*services.identities, published(::testing::_))
        .WillByDefault([&](const std::vector<PasskeyCredentials>& all) {
            std::lock_guard lock(mutex);
            published.push_back(all);
        });
    TokenStorage tokens(std::make_shared<const ModelContainer>());
    tokens.syncToken(keyvane::testing::sampleToken("A"));
    CredentialsStorage records(std::make_shared<const ModelContainer>());

    // Round one completes the registration and round two takes it back; the shared flags are reset
    // under the lock each round.
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "the registration completes" : "the registration is taken back");
        {
            std::lock_guard lock(mutex);
            readableOnceMade = readable;
            made.clear();
            generated.clear();
        }
        // Both passkeys are written to the records again before each round.
        records.updateCredentials({bob, erin}, "A");
        // make() replaces the previous round's controller.
        auto& entry = make();
        entry.prepareInterfaceForPasskeyRegistration(ASPasskeyCredentialRequest{identity, hash});
        {
            // The registration view's synchronisation: the listing finds erin gone, and the
            // records keep her.
            const keyvane::testing::FullDisk full;
            entry.store()->send(AppAction::enumerateCredentials{"A"});
            settle();
        }
        ASSERT_TRUE(has(records.fetchAllCredentials(), erin.keyId));
        EXPECT_FALSE(has(entry.store()->state().credentialListState.credentials, erin.keyId));
        {
            std::lock_guard lock(mutex);
            // Publications from the listing are cleared, so only the registration's own
            // publications are checked.
            published.clear();
        }

        entry.store()->send(AppAction::finishRegistration{"A", *entry.store()->state().registrationState});
        settle();
        const auto answer = context->only<ASPasskeyRegistrationCredential>();
        // An answer is given only in the round that completes.
        EXPECT_EQ(answer.has_value(), readable);
        // The disk has room again: the registration's first write of the copies removed her record.
        EXPECT_FALSE(has(records.fetchAllCredentials(), erin.keyId));
        std::lock_guard lock(mutex);
        ASSERT_FALSE(published.empty());
        // Every publication the registration made, including any before it failed, has bob and
        // lacks erin.
        for (const auto& publication : published) {
            EXPECT_FALSE(has(publication, erin.keyId));
            EXPECT_TRUE(has(publication, bob.keyId));
        }
        ASSERT_FALSE(generated.empty());
        // The last publication includes the new passkey only when the registration completed; a
        // taken-back registration deleted its key from the token.
        EXPECT_EQ(has(published.back(), generated), readable);
        EXPECT_EQ(made.empty(), !readable);
        // A fresh context for the next round, so only<> sees that round's answer alone.
        context = std::make_shared<RecordingContext>();
    }
}

} // namespace
} // namespace keyvane::ext
