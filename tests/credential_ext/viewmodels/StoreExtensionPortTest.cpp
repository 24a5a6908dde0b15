// The views' port over a request's real store: what the views read of the state; and what the
// store itself sends once a login is verified, by the state's purpose.
#include "credential_ext/state/AppReducer.h"
#include "credential_ext/state/LoginFollowUp.h"
#include "credential_ext/viewmodels/StoreExtensionPort.h"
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

} // namespace
} // namespace keyvane::ext::views
