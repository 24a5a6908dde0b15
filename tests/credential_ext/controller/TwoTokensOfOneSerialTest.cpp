// Two tokens whose serial numbers agree in their low 32 bits show the same serial, and the
// records and the lock files know a token by that serial alone. Plugged in
// together, neither may be acted on: no PIN reaches either, nothing is listed, deleted,
// registered or signed, the user is told why, and once one of them is pulled out the other
// works as it would alone. One row per action of either program, end to end on the virtual
// token, each on a token pair and a group folder of its own.
#include "ExtensionOnVirtualToken.h"

#include "../../keyvane/app/AppOnVirtualToken.h"
#include "Pkcs11Client.h"
#include "credential_ext/state/LoginFollowUp.h"
#include "keyvane/state/LoginFollowUp.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/TokenStorage.h"

#include <algorithm>
#include <set>

namespace keyvane::ext::testing {
namespace {

using namespace std::chrono_literals;
using MainProgram = app::testing::AppServices;

// Serial numbers 000000A112AB34CD and 000000B212AB34CD: both show as this serial.
const std::string sharedSerial = "0313210061";
constexpr std::uint64_t slotOfA = 1;
constexpr std::uint64_t slotOfB = 2;
const std::string pinOfA = "11111111";
constexpr std::uint64_t pinTries = 10;

// The two passkeys on B, recorded and published before A is plugged in.
const PasskeyCredentials b1{Bytes{0xB1, 0x01}, rp, "bob", Bytes{0x55, 0x0B}, sharedSerial};
const PasskeyCredentials b2{Bytes{0xB2, 0x02}, rp, "beth", Bytes{0x55, 0x0C}, sharedSerial};

// The calls by which a program acts on a token: a login, a search, a change, a signature.
// Opening a session and reading the token's information (what monitoring does for every token
// it finds) act on nothing.
const std::set<std::string> actingCalls = {"C_Login",         "C_Logout",          "C_InitPIN",  "C_SetPIN",
                                           "C_FindObjectsInit", "C_CreateObject",   "C_CopyObject",
                                           "C_DestroyObject", "C_SetAttributeValue", "C_GenerateKeyPair",
                                           "C_SignInit",      "C_Sign"};

enum class Action { synchronise, deletion, registration, signIn, unplugging };

struct Row {
    std::string name;
    Action action;
    // B's PIN, which the user types: A's PIN too where the tokens share it (the login would
    // then pass on A), another where they do not (it would spend a try of A's).
    std::string pinOfB;
    // The login sheet's pane while both tokens are connected, and once the row is done.
    std::string paneWithBoth;
    std::string paneAfter;
    std::string alert;
};

// What a row found while its program ran, for the checks common to every row.
struct Seen {
    std::string paneWithBoth;  // the pane once the sheet has reported the tokens
    std::string tokensWithBoth; // the connected tokens then, as printed
    std::string paneAfter;
    std::string alert;
    std::string state; // the whole state at the end, for failure messages
    std::vector<keyvane::testing::VirtualTokenCall> calls; // the token calls from the report of both tokens on
    std::uint64_t triesOfA = 0;
    std::uint64_t triesOfB = 0;
};

std::uint64_t triesLeft(std::uint64_t slot) {
    const auto [rv, record] = keyvane::testing::Pkcs11Client().extendedInfo(slot);
    EXPECT_EQ(rv, CKR_OK) << "slot " << slot;
    return record.word(VT_EXTENDED_INFO_USER_PIN_ATTEMPTS_OFFSET);
}

std::string paneOf(const LoginViewState& login) { return printed(login.loginDisplayViewState); }

// The token pair and the group folder of one row: B alone first, with its passkeys recorded
// and published by the main program, then A plugged in beside it.
struct TokenPair : ExtensionFixtures {
    static VirtualTokenSettings tokenSettings(std::uint64_t slot, std::string serialNumber, std::string label,
                                              std::string userPin) {
        VirtualTokenSettings token;
        token.slot = slot;
        token.serial = std::move(serialNumber);
        token.label = std::move(label);
        token.userPin = std::move(userPin);
        token.pinRetries = pinTries;
        return token;
    }
    static std::vector<VirtualTokenSettings> settings(const std::string& pinOfB) {
        auto a = tokenSettings(slotOfA, "000000A112AB34CD", "Token A", pinOfA);
        a.present = false; // plugged in once B's passkeys are recorded
        return {a, tokenSettings(slotOfB, "000000B212AB34CD", "Token B", pinOfB)};
    }

    explicit TokenPair(const std::string& pinOfB) : ExtensionFixtures(settings(pinOfB)) {
        {
            MainProgram main;
            AutofillExtensionHelper(group.path()).setEnabled(true);
            main.store->send(app::AppAction::appLaunched{});
            main.store->send(app::AppAction::startMonitoring{});
            EXPECT_TRUE(main.waitFor([&] { return paneOf(main.state().loginViewState).starts_with("enterPin"); }))
                << printed(main.state());
            main.store->send(app::AppAction::performLoginOnToken{sharedSerial, SecretText(pinOfB)});
            EXPECT_TRUE(main.waitFor([&] {
                return main.state().loginViewState.verificationStatus ==
                           PinVerificationStatus(PinVerificationStatus::success{}) &&
                       !main.state().credentialListState.tokens.empty();
            })) << printed(main.state());
            main.addPasskey(b1);
            main.addPasskey(b2);
            main.store->send(app::AppAction::enumerateCredentials{sharedSerial});
            EXPECT_TRUE(main.waitFor([&] { return main.state().credentialListState.credentials.size() == 2; }))
                << printed(main.state());
        }
        token.plug(slotOfA);
    }

    // Runs the row's action in its program and answers what it saw.
    Seen run(const Row& row) {
        return row.action == Action::registration || row.action == Action::signIn ? runExtension(row) : runMain(row);
    }

    Seen runMain(const Row& row) {
        MainProgram main;
        auto& store = *main.store;
        const std::set<std::size_t> open = {MainProgram::monitoringMiddleware, MainProgram::activationMiddleware};
        store.send(app::AppAction::appLaunched{});
        EXPECT_TRUE(main.waitFor([&] { return onlyOpenStreamsLeft(store, open); }));
        if (row.action == Action::deletion) {
            store.send(app::AppAction::deleteButtonPressed{app::CredentialsDeleteRequest{{b1.keyId}, sharedSerial}});
        } else {
            store.send(app::AppAction::startSync{});
        }
        store.send(app::AppAction::startMonitoring{});
        return drive(main, store, open, row);
    }

    Seen runExtension(const Row& row) {
        ExtensionServices extension;
        Request* request = nullptr;
        if (row.action == Action::registration) {
            request = &extension.newRequest();
            request->controller->prepareInterfaceForPasskeyRegistration(registrationRequest("carol"));
            extension.open(*request, true);
        } else {
            request = &extension.startChoice(rp);
            const auto offered = passkeysForRequest(request->state());
            const auto chosen = std::find_if(offered.begin(), offered.end(),
                                             [](const PasskeyCredentials& passkey) { return passkey.keyId == b1.keyId; });
            EXPECT_NE(chosen, offered.end()) << printed(request->state());
            extension.choose(*request, chosen != offered.end() ? *chosen : b1);
        }
        // The monitoring comes first after the launch in every request's list.
        const Seen seen = drive(extension, request->store(), {1}, row);
        extension.finish(*request);
        return seen;
    }

    // Whether every middleware has ended its work but those whose streams stay open while the
    // sheet shows.
    template <class Store>
    static bool onlyOpenStreamsLeft(const Store& store, const std::set<std::size_t>& open) {
        for (std::size_t i = 0; i < store.middlewareCount(); ++i) {
            if (!open.contains(i) && store.isForwarding(i)) {
                return false;
            }
        }
        return true;
    }

    // The sheet of the row's purpose, once it has reported both tokens (the call log is read
    // from there on): B pulled out, or B's PIN typed as into the pane that showed for the
    // serial, then what the store sends after a verified login (the listing, the deletion,
    // the registration, the signature), sent also when the login was refused: each must
    // refuse the serial on its own, as it would after a login made on one of the tokens before
    // the other came.
    template <class Services, class Store>
    Seen drive(Services& services, Store& store, const std::set<std::size_t>& open, const Row& row) {
        const auto settled = [&] { return services.waitFor([&] { return onlyOpenStreamsLeft(store, open); }); };
        EXPECT_TRUE(services.waitFor([&] {
            const auto& login = store.state().loginViewState;
            return login.tokensReported && login.connectedTokens.contains(sharedSerial);
        })) << printed(store.state());
        EXPECT_TRUE(settled());
        Seen seen;
        seen.paneWithBoth = paneOf(store.state().loginViewState);
        seen.tokensWithBoth = printed(store.state().loginViewState);
        token.clearCallLog();

        if (row.action == Action::unplugging) {
            // Its tries as it leaves: nothing can reach it once it is out, as the call log shows.
            seen.triesOfB = triesLeft(slotOfB);
            token.unplug(slotOfB);
            services.waitFor([&] { return paneOf(store.state().loginViewState) != seen.paneWithBoth; }, 20s);
        } else {
            using StoreAction = typename std::decay_t<decltype(loginFollowUpOf(store.state()))>::value_type;
            store.send(typename StoreAction::performLoginOnToken{sharedSerial, SecretText(row.pinOfB)});
            EXPECT_TRUE(settled());
            // A verified login is followed up by the store itself.
            if (store.state().loginViewState.verificationStatus !=
                PinVerificationStatus(PinVerificationStatus::success{})) {
                auto next = loginFollowUpOf(store.state());
                EXPECT_TRUE(next.has_value()) << printed(store.state());
                if (next) {
                    store.send(std::move(*next));
                }
            }
        }
        EXPECT_TRUE(settled());

        const auto& state = store.state();
        seen.paneAfter = paneOf(state.loginViewState);
        seen.alert = state.navigationState.alert ? printed(*state.navigationState.alert) : "";
        seen.state = printed(state);
        seen.calls = token.callLog();
        seen.triesOfA = triesLeft(slotOfA);
        if (row.action != Action::unplugging) {
            seen.triesOfB = triesLeft(slotOfB);
        }
        return seen;
    }
    static std::optional<app::AppAction> loginFollowUpOf(const app::AppState& state) {
        return app::loginFollowUp(state, sharedSerial);
    }
    static std::optional<AppAction> loginFollowUpOf(const AppState& state) { return loginFollowUp(state, sharedSerial); }
};

std::set<Bytes> keyIdsOf(const std::vector<PasskeyCredentials>& passkeys) {
    std::set<Bytes> ids;
    for (const auto& passkey : passkeys) {
        ids.insert(passkey.keyId);
    }
    return ids;
}

TEST(TwoTokensOfOneSerial, NeitherIsActedOnUntilOneIsRemoved) {
    const std::string refused = "AppAlert.sharedSerial";
    const std::string listed = "tokenList";
    const std::string waiting = "waitForSpecificToken(" + sharedSerial + " \"Token B\"";
    const std::vector<Row> rows = {
        {"the main program's Synchronise", Action::synchronise, "22222222", listed, listed, refused},
        {"the main program's deletion of one of B's passkeys", Action::deletion, pinOfA, waiting, waiting, refused},
        {"the extension's registration", Action::registration, pinOfA, listed, listed, refused},
        {"the extension's sign-in with a passkey on B", Action::signIn, "22222222", waiting, waiting, refused},
        // The other token is then alone with its serial: the sheet asks for its PIN, as it
        // would have with that token alone, and never says that no token is connected.
        {"B pulled out while the sheet is open", Action::unplugging, "22222222", listed,
         "enterPin(" + sharedSerial + " \"Token A\"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TokenPair tokens(row.pinOfB);
        const Seen seen = tokens.run(row);

        // The sheet shows the serial once, marked as shared by two tokens.
        EXPECT_TRUE(seen.paneWithBoth.starts_with(row.paneWithBoth)) << seen.paneWithBoth;
        EXPECT_NE(seen.tokensWithBoth.find(sharedSerial), std::string::npos) << seen.tokensWithBoth;
        EXPECT_NE(seen.tokensWithBoth.find(" shared"), std::string::npos) << seen.tokensWithBoth;
        EXPECT_TRUE(seen.paneAfter.starts_with(row.paneAfter)) << seen.paneAfter;
        EXPECT_EQ(seen.alert, row.alert) << seen.state;

        // Neither token was touched, and no PIN try was spent on either.
        for (const auto& call : seen.calls) {
            EXPECT_EQ(actingCalls.count(call.function), 0u) << call.function << " " << call.target;
        }
        EXPECT_EQ(seen.triesOfA, pinTries);
        EXPECT_EQ(seen.triesOfB, pinTries);

        // The records still name B with both its passkeys, and so do the published identities.
        const auto container = std::make_shared<const ModelContainer>();
        const auto recordedTokens = TokenStorage(container).listTokens();
        ASSERT_EQ(recordedTokens.size(), 1u);
        EXPECT_EQ(recordedTokens.front().serial, sharedSerial);
        EXPECT_EQ(recordedTokens.front().label, std::optional<std::string>("Token B"));
        EXPECT_EQ(keyIdsOf(CredentialsStorage(container).fetchAllCredentials()), keyIdsOf({b1, b2}));
        std::set<Bytes> published;
        for (const auto& identity : CredentialIdentityStore(tokens.group.path()).publishedIdentities()) {
            published.insert(identity.credentialID);
        }
        EXPECT_EQ(published, keyIdsOf({b1, b2}));
    }
}

} // namespace
} // namespace keyvane::ext::testing
