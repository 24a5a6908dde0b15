// The views' port over a request's real store: what the views read of the state; and what the
// store itself sends once a login is verified, by the state's purpose.
#include "credential_ext/state/AppReducer.h"
#include "credential_ext/state/LoginFollowUp.h"
#include "credential_ext/viewmodels/PasskeyChoiceModel.h"
#include "credential_ext/viewmodels/StoreExtensionPort.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/login/LoginStore.h"
#include "flowkeep/VirtualClockExecutor.h"

#include <gtest/gtest.h>

namespace keyvane::ext::views {
namespace {

class Recorder final : public flowkeep::Middleware<AppAction> {
public:
    std::optional<flowkeep::ActionStream<AppAction>> process(const AppAction& action) override {
        actions.push_back(action);
        return std::nullopt;
    }
    std::vector<AppAction> actions;
};

// A request's store with a recorder in place of the middlewares, and the port over it.
struct PortOverStore {
    explicit PortOverStore(AppState state) : store(std::move(state), AppReducer{}, {recorder}, executor) {}

    // The PIN of the token with this serial verified, as the login's middleware reports it;
    // answers what the store sent after the verdict.
    std::vector<AppAction> verifyLogin(const std::string& serial) {
        store.send(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
        store.send(AppAction::switchToPinView{TokenInfo{"Label", "Model", serial, "1.0", 1, 1, true}});
        store.send(AppAction::updatePinVerificationStatus{PinVerificationStatus::success{}});
        recorder->actions.clear();
        executor.runUntilIdle();
        return std::exchange(recorder->actions, {});
    }

    flowkeep::VirtualClockExecutor executor;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    LoginStore<AppState, AppAction> store;
    StoreExtensionPort<AppState, AppAction> port{store};
};

PasskeyCredentials passkey(std::string site, std::string serial) {
    return PasskeyCredentials{{static_cast<std::uint8_t>(site.size())}, std::move(site), "ann", {1}, std::move(serial)};
}

TEST(StoreExtensionPort, OffersOnlyTheRequestsPasskeysAndSignsOnlyOnTheChosenPasskeysToken) {
    AppState state;
    state.authState.relyingPartyId = "example.org";
    state.authState.clientDataHash = Bytes(32, 3);
    state.credentialListState.credentials = {passkey("example.org", "A"), passkey("other.example", "A")};
    state.navigationState.loginPurpose = LoginPuprose::auth{passkey("example.org", "A")};
    PortOverStore request(state);
    auto& port = request.port;

    const auto slice = port.slice();
    EXPECT_EQ(slice.purpose, LoginPurposeKind::auth);
    ASSERT_EQ(slice.credentials.size(), 1u);
    EXPECT_EQ(slice.credentials[0].relyingPartyId, "example.org");

    EXPECT_TRUE(request.verifyLogin("B").empty()); // another token than the chosen passkey's
    const auto sent = request.verifyLogin("A");
    ASSERT_EQ(sent.size(), 1u);
    const auto* finish = sent[0].as<AppAction::finishAuthentication>();
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->cred, passkey("example.org", "A"));
    EXPECT_EQ(finish->hash, Bytes(32, 3));
}

TEST(StoreExtensionPort, ALoginForARegistrationRegistersTheRequestOnTheUnlockedToken) {
    AppState state;
    state.registrationState = RegistrationState{"ann", Bytes(32, 1), {7}, "example.org"};
    state.navigationState.loginPurpose = LoginPuprose::completeRegistration{};
    PortOverStore request(state);
    auto& port = request.port;

    const auto slice = port.slice();
    EXPECT_EQ(slice.purpose, LoginPurposeKind::completeRegistration);
    EXPECT_TRUE(slice.hasRegistration);
    EXPECT_EQ(slice.registrationUserName, "ann");
    const auto sent = request.verifyLogin("B");
    ASSERT_EQ(sent.size(), 1u);
    const auto* finish = sent[0].as<AppAction::finishRegistration>();
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->serial, "B");
    EXPECT_EQ(finish->regInfo, *state.registrationState);
}

// A choice with nothing to offer says why, from the stored tokens and the site's passkeys on
// them: never "no passkeys yet, connect a token" while a known token holds the site's passkeys.
TEST(StoreExtensionPort, AnEmptyChoiceSaysWhyNothingIsOffered) {
    const TokenInfo a{"Label", "Model", "A", "1.0", 1, 1, true};
    auto named = [](std::string site, std::string serial, std::uint8_t id) {
        auto result = passkey(std::move(site), std::move(serial));
        result.keyId = {id};
        return result;
    };
    using Reason = PasskeyChoiceModel::EmptyReason;
    const struct {
        const char* name;
        std::vector<TokenInfo> tokens;
        std::vector<PasskeyCredentials> passkeys;
        std::vector<Bytes> allowed;
        Reason reason;
        QString title;
        QString description;
    } cases[] = {
        {"no token known, though records of the site's passkeys are", {}, {named("example.org", "A", 1)}, {},
         Reason::noToken, LocalizedStrings::passkeyChoiceEmptyViewNoTokenTitle(),
         LocalizedStrings::passkeysScreenEmptyViewDescription()},
        {"a token with passkeys for other sites only", {a}, {named("other.example", "A", 1)}, {}, Reason::noSitePasskey,
         LocalizedStrings::passkeyChoiceEmptyViewNoSitePasskeyTitle(),
         LocalizedStrings::passkeyChoiceEmptyViewNoSitePasskeyDescription()},
        {"the site's passkey on a token that is not known", {a}, {named("example.org", "Z", 1)}, {},
         Reason::noSitePasskey, LocalizedStrings::passkeyChoiceEmptyViewNoSitePasskeyTitle(),
         LocalizedStrings::passkeyChoiceEmptyViewNoSitePasskeyDescription()},
        {"the named passkey missing while the site has others", {a},
         {named("example.org", "A", 1), named("other.example", "A", 9)}, {{9}}, Reason::namedPasskeyMissing,
         LocalizedStrings::passkeyChoiceEmptyViewNamedPasskeyMissingTitle(),
         LocalizedStrings::passkeyChoiceEmptyViewNamedPasskeyMissingDescription()},
    };
    for (const auto& c : cases) {
        AppState state;
        state.authState.relyingPartyId = "example.org";
        state.authState.allowedCredentials = c.allowed;
        state.credentialListState.tokens = c.tokens;
        state.credentialListState.credentials = c.passkeys;
        PortOverStore request(state);
        PasskeyChoiceModel choice(request.port, request.executor);
        EXPECT_EQ(choice.content(), PasskeyChoiceModel::Empty) << c.name;
        EXPECT_EQ(PasskeyChoiceModel::emptyReason(request.port.slice()), c.reason) << c.name;
        EXPECT_EQ(choice.emptyTitle(), c.title) << c.name;
        EXPECT_EQ(choice.emptyDescription(), c.description) << c.name;
    }
}

// The reason follows the lists: once the tokens arrive after the passkeys (a one-passkey
// request reads both before it looks for its passkey), the view is told.
TEST(StoreExtensionPort, AnEmptyChoiceIsToldWhenTheTokensArrive) {
    AppState state;
    state.authState.relyingPartyId = "example.org";
    state.authState.allowedCredentials = {{9}};
    state.credentialListState.credentials = {passkey("example.org", "A")};
    PortOverStore request(state);
    PasskeyChoiceModel choice(request.port, request.executor);
    int changes = 0;
    QObject::connect(&choice, &PasskeyChoiceModel::changed, [&] { ++changes; });
    request.store.send(AppAction::updateTokenList{{TokenInfo{"Label", "Model", "A", "1.0", 1, 1, true}}, ReadStamp::next()});
    request.executor.runUntilIdle();
    EXPECT_EQ(choice.emptyTitle(), LocalizedStrings::passkeyChoiceEmptyViewNamedPasskeyMissingTitle());
    EXPECT_GE(changes, 1);
}

} // namespace
} // namespace keyvane::ext::views
