// What the user is told when the token fails a deletion (the main program), a sign-in or a
// registration (the extension), each on its own virtual token and group folder, driven through
// store actions as the windows send them: the alert says what happened to the token, never only
// that something went wrong.
#include "ExtensionOnVirtualToken.h"

#include "../../keyvane/app/AppOnVirtualToken.h"
#include "shared/localization/LocalizedStrings.h"

#include <p11-kit/pkcs11.h>

#include <functional>
#include <string>

namespace keyvane::ext::testing {
namespace {

using namespace std::chrono_literals;
using MainProgram = app::testing::AppServices;
using app::testing::HeldRecords;

// What goes wrong on the token, at the work's first search or at its own step.
enum class Fault {
    logoutAtTheSearch,  // another program logs the shared session out as the search starts
    refusalAtTheSearch, // the token answers the search with an error
    refusal,            // the token refuses the work's own step: a destroy, a signature, a key generation
    tokenGone,          // the token is pulled out as the work starts
};

const char* nameOf(Fault fault) {
    switch (fault) {
    case Fault::logoutAtTheSearch:
        return "logout at the search";
    case Fault::refusalAtTheSearch:
        return "refusal at the search";
    case Fault::refusal:
        return "refusal";
    case Fault::tokenGone:
        return "token gone";
    }
    return "";
}

// The alert a fault ended in: its kind and its sentence.
struct Told {
    std::string kind;
    std::string messageKey;
    std::string message;
};

std::string shown(const Told& told) { return told.kind + " (" + told.messageKey + "): " + told.message; }

Told toldBy(const std::optional<AppAlert>& alert) {
    if (!alert) {
        return {"no alert", "", ""};
    }
    return {printed(*alert), alert->messageKey(), alert->message().toStdString()};
}

// Sets the fault up to meet the work's token calls from now on (the token gone excepted: see
// each work). The login that comes first searches nothing.
void inject(VirtualTokenFixture& token, Fault fault, const char* ownStep) {
    switch (fault) {
    case Fault::logoutAtTheSearch:
        token.injectLogout("C_FindObjectsInit");
        break;
    case Fault::refusalAtTheSearch:
        token.injectFault("C_FindObjectsInit", CKR_DEVICE_ERROR);
        break;
    case Fault::refusal:
        token.injectFault(ownStep, CKR_FUNCTION_FAILED);
        break;
    case Fault::tokenGone:
        break;
    }
}

// The main program, its token logged in and its two passkeys listed, as its window leaves it
// after a Synchronise; the login's monitoring still runs.
struct ListedMainProgram {
    ListedMainProgram() {
        program.store->send(app::AppAction::appLaunched{});
        program.store->send(app::AppAction::startMonitoring{});
        EXPECT_TRUE(program.waitFor([&] { return !program.state().loginViewState.connectedTokens.empty(); }));
        serial = program.state().loginViewState.connectedTokens.begin()->serial;
        program.store->send(app::AppAction::performLoginOnToken{serial, SecretText(pin)});
        EXPECT_TRUE(program.waitFor([&] { return !program.state().credentialListState.tokens.empty(); }));
        alice = PasskeyCredentials{Bytes{0xC0, 1}, rp, "alice", Bytes{0x55, 1}, serial};
        program.addPasskey(alice);
        program.addPasskey(PasskeyCredentials{Bytes{0xC0, 2}, rp, "bob", Bytes{0x55, 2}, serial});
        program.store->send(app::AppAction::enumerateCredentials{serial});
        EXPECT_TRUE(settled());
        EXPECT_EQ(program.state().credentialListState.credentials.size(), 2u);
    }

    // Until every middleware's work has ended but the monitoring's and the activation's.
    bool settled() {
        return program.waitFor([&] {
            for (std::size_t i = 0; i < program.store->middlewareCount(); ++i) {
                if (i != MainProgram::monitoringMiddleware && i != MainProgram::activationMiddleware &&
                    program.store->isForwarding(i)) {
                    return false;
                }
            }
            return true;
        });
    }
    void deleteAlice() {
        program.store->send(app::AppAction::deleteCredentials{app::CredentialsDeleteRequest{{alice.keyId}, serial}});
    }
    const std::optional<AppAlert>& alert() const { return program.state().navigationState.alert; }

    app::testing::AppFixtures fixtures{{VirtualTokenSettings{}}};
    std::shared_ptr<HeldRecords> held;
    MainProgram program{[this](std::shared_ptr<CredentialsStorageProtocol> records) {
        held = std::make_shared<HeldRecords>(std::move(records), HeldRecords::Call::tokenRecordsLocked);
        return held;
    }};
    std::string serial;
    PasskeyCredentials alice;
};

// The main program deletes one of two passkeys after a Synchronise.
Told deletion(Fault fault) {
    ListedMainProgram main;
    inject(main.fixtures.token, fault, "C_DestroyObject");
    if (fault == Fault::tokenGone) {
        main.held->arm();
    }
    main.deleteAlice();
    if (fault == Fault::tokenGone) {
        EXPECT_TRUE(main.program.waitFor([&] { return main.held->isHolding(); }));
        main.fixtures.token.unplug(1);
        main.held->release();
    }
    EXPECT_TRUE(main.program.waitFor([&] { return main.alert().has_value(); }));
    EXPECT_TRUE(main.settled());
    return toldBy(main.alert());
}

// The alert that a request of the extension ends in, without an answer. With a held service,
// the token is pulled out once the work waits there, and the work then goes on.
Told toldAfter(ExtensionOnVirtualToken& extension, Request& request, HeldPasskeys* held) {
    if (held != nullptr) {
        EXPECT_TRUE(extension.waitFor([&] { return held->isHolding(); }));
        extension.token.unplug(1);
        held->release();
    }
    EXPECT_TRUE(extension.waitFor([&] { return answered(request) || request.state().navigationState.alert; }));
    EXPECT_FALSE(answered(request));
    return toldBy(request.state().navigationState.alert);
}

// The extension signs in with the one passkey of the site, chosen from its list.
Told signIn(Fault fault) {
    ExtensionOnVirtualToken extension;
    extension.registerPasskey("alice");
    extension.finish(*extension.requests.back());
    std::shared_ptr<HeldPasskeys> held;
    if (fault == Fault::tokenGone) {
        held = std::make_shared<HeldPasskeys>(extension.passkeys, HeldPasskeys::Hold{HeldPasskeys::Call::getCredentials});
        extension.heldServices.push_back(held);
        extension.requestPasskeys = held;
    }
    auto& request = extension.startChoice(rp);
    extension.choose(request, passkeysForRequest(request.state()).front());
    EXPECT_EQ(extension.waitForUnlockPane(request), extension.serial);
    // The login searches nothing; the store may follow it up as soon as its verdict is in.
    inject(extension.token, fault, "C_Sign");
    EXPECT_EQ(extension.logIn(request, extension.serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    extension.confirmSignIn(request);
    return toldAfter(extension, request, fault == Fault::tokenGone ? held.get() : nullptr);
}

// The extension registers a passkey on a token that holds none yet.
Told registration(Fault fault) {
    ExtensionOnVirtualToken extension;
    std::shared_ptr<HeldPasskeys> held;
    auto& request = fault == Fault::tokenGone ? extension.startHeldRegistration("alice", held)
                                              : extension.startRegistration("alice");
    inject(extension.token, fault, "C_GenerateKeyPair");
    EXPECT_EQ(extension.logIn(request, extension.serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    extension.confirmRegistration(request);
    return toldAfter(extension, request, fault == Fault::tokenGone ? held.get() : nullptr);
}

// Each failure of the token is told as what happened: a login lost as that (a deletion then
// says that nothing is deleted), a search the token cannot answer as a token that cannot be
// read (as a Synchronise says it), a refused step as what the token refused, a token pulled out
// as a token disconnected.
TEST(TokenFailures, EachIsToldAsWhatHappened) {
    struct Case {
        const char* work;
        std::function<Told(Fault)> run;
        Fault fault;
        const char* kind;
        const char* messageKey;
    };
    const Case cases[] = {
        {"deletion", deletion, Fault::logoutAtTheSearch, "AppAlert.tokenLoginLost",
         "Alert_TokenLoginLost_Deletion_Description"},
        {"deletion", deletion, Fault::refusalAtTheSearch, "AppAlert.tokenRefused",
         "Alert_TokenRefused_Deletion_Description"},
        {"deletion", deletion, Fault::refusal, "AppAlert.tokenRefused", "Alert_TokenRefused_Deletion_Description"},
        {"deletion", deletion, Fault::tokenGone, "AppAlert.connectionLost", "Alert_VarnelLost_Description"},
        {"sign-in", signIn, Fault::logoutAtTheSearch, "AppAlert.tokenLoginLost", "Alert_TokenLoginLost_Description"},
        {"sign-in", signIn, Fault::refusalAtTheSearch, "AppAlert.tokenNotRead", "Alert_TokenNotRead_Description"},
        {"sign-in", signIn, Fault::refusal, "AppAlert.tokenRefused", "Alert_TokenRefused_Signing_Description"},
        {"sign-in", signIn, Fault::tokenGone, "AppAlert.connectionLost", "Alert_VarnelLost_Description"},
        {"registration", registration, Fault::logoutAtTheSearch, "AppAlert.tokenLoginLost",
         "Alert_TokenLoginLost_Description"},
        {"registration", registration, Fault::refusalAtTheSearch, "AppAlert.tokenNotRead",
         "Alert_TokenNotRead_Description"},
        {"registration", registration, Fault::refusal, "AppAlert.tokenRefused",
         "Alert_TokenRefused_Registration_Description"},
        {"registration", registration, Fault::tokenGone, "AppAlert.connectionLost", "Alert_VarnelLost_Description"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.work) + ", " + nameOf(c.fault));
        const Told told = c.run(c.fault);
        EXPECT_EQ(told.kind, c.kind) << shown(told);
        EXPECT_EQ(told.messageKey, c.messageKey) << shown(told);
        EXPECT_EQ(told.message, LocalizedStrings::text(c.messageKey).toStdString());
    }
}

// The module answers the watch for tokens with an error while a deletion runs: the deletion is
// done all the same, and the alert says that Keyvane stopped looking for tokens, rather than that
// something went wrong; the login window says it too, in place of "No tokens connected".
TEST(TokenFailures, AWatchThatStopsDuringADeletionIsToldAsSuch) {
    ListedMainProgram main;
    main.held->arm();
    main.deleteAlice();
    ASSERT_TRUE(main.program.waitFor([&] { return main.held->isHolding(); }));
    main.fixtures.token.injectFault("C_WaitForSlotEvent", CKR_DEVICE_ERROR, 1, 0);
    ASSERT_TRUE(main.program.waitFor([&] { return main.alert().has_value(); }));
    main.held->release();
    ASSERT_TRUE(main.settled());

    const Told told = toldBy(main.alert());
    EXPECT_EQ(told.kind, "AppAlert.monitoringStopped") << shown(told);
    EXPECT_EQ(told.message, LocalizedStrings::text("Alert_MonitoringStopped_Description").toStdString());
    EXPECT_EQ(main.program.state().loginViewState.monitoringEnd, MonitoringEnd::failed);
    EXPECT_EQ(main.program.state().credentialListState.credentials.size(), 1u) << "the deletion is not done";
}

// A sign-in whose passkey Keyvane's list holds while its token no longer does (another program
// deleted it): the alert says that the token does not hold it, not that it is missing from
// Keyvane's list.
TEST(TokenFailures, APasskeyGoneFromItsTokenIsSaidGoneFromTheToken) {
    ExtensionOnVirtualToken extension;
    extension.registerPasskey("alice");
    extension.finish(*extension.requests.back());
    // The sign-in's listing waits until the passkey is gone.
    const auto held =
        std::make_shared<HeldPasskeys>(extension.passkeys, HeldPasskeys::Hold{HeldPasskeys::Call::getCredentials});
    extension.heldServices.push_back(held);
    extension.requestPasskeys = held;
    auto& request = extension.startChoice(rp);
    const auto chosen = passkeysForRequest(request.state()).front();
    extension.choose(request, chosen);
    EXPECT_EQ(extension.waitForUnlockPane(request), extension.serial);
    ASSERT_EQ(extension.logIn(request, extension.serial, pin), PinVerificationStatus(PinVerificationStatus::success{}));
    extension.confirmSignIn(request);
    ASSERT_TRUE(extension.waitFor([&] { return held->isHolding(); }));
    extension.passkeys->deleteCredentials({chosen.keyId}, extension.serial); // as another program does
    held->release();
    ASSERT_TRUE(extension.waitFor([&] { return answered(request) || request.state().navigationState.alert; }));
    const Told told = toldBy(request.state().navigationState.alert);
    EXPECT_EQ(told.kind, "AppAlert.credsNotFound") << shown(told);
    EXPECT_EQ(told.messageKey, "Alert_PasskeyNotOnToken_Description") << shown(told);
    EXPECT_EQ(told.message, LocalizedStrings::text("Alert_PasskeyNotOnToken_Description").toStdString());
}

} // namespace
} // namespace keyvane::ext::testing
