/*
 * Tests for the credential extension's middlewares: answering the request's context, the launch,
 * picking a passkey for a sign-in request, the sign-in ceremony and the registration ceremony.
 * Each middleware is built by ExtensionTokenServices from mocked token, record, identity and PIN
 * services and handed one AppAction. The stream it returns is run on a virtual clock until it
 * ends, and most tests compare the yielded actions as description strings or as their case names
 * only. SignTest and RegisterTest keep a request and re-arm the mocks in prepare(), which
 * table-driven cases call before their own arrange step so one case's defaults do not reach the
 * next. Failures are injected by making a mock throw a storage, token or identity error, or by
 * running out a count of writes that succeed.
 */
#include "credential_ext/middlewares/OnAppLaunched.h"
#include "credential_ext/middlewares/OnCompletePasskeyRequest.h"
#include "credential_ext/middlewares/OnCreatePasskey.h"
#include "credential_ext/middlewares/OnSignWithPasskey.h"
#include "credential_ext/middlewares/OnStartProvidingPasskey.h"
#include "credential_ext/passkey_formats/Assertion.h"
#include "shared/copies/PasskeyCopies.h"
#include "shared/passkeys/PasskeyMetadata.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/identities/CredentialIdentityStoreError.h"
#include "shared/files/FileError.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/redux/AppAlert.h"
#include "shared/redux/ExtensionError.h"
#include "shared/redux/StaleCopiesError.h"
#include "shared/redux/StateDescription.h"
#include "shared/storage/Sqlite.h"
#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/storage/ModelContainer.h"
#include "Gate.h"
#include "shared/storage/TokenStorage.h"
#include "shared/storage/PinCodeStorageError.h"
#include "shared/storage/TokenStorageError.h"

#include "../ExtensionPasskeyFakes.h"
#include "../RecordingContext.h"
#include "FullDisk.h"
#include "LogCapture.h"
#include "files/TemporaryGroupDirectory.h"
#include "middlewares/TokenFakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <set>

namespace keyvane::testing {
namespace {

using ext::AppAction;
using ::testing::_;
using ::testing::Return;
using ::testing::Throw;

// The case names of the actions, in order.
Actions names(const Actions& actions) {
    Actions result;
    for (const auto& action : actions) {
        // Cuts each description at its first '(': "handleError(ExtensionError.credsNotFound)"
        // becomes "handleError". A description without arguments, where find gives npos, is kept
        // whole, because substr then takes the rest of the string.
        result.push_back(action.substr(0, action.find('(')));
    }
    return result;
}

// Two spellings of one host whose bytes differ. The start and registration cases expect the
// middlewares to treat them as the same site by comparing them in normal form.
const std::string composed = "caf\xC3\xA9.example";
const std::string decomposed = "cafe\xCC\x81.example";

// Builds a record in the order PasskeyCredentials takes its fields (key id, site, user, handle,
// serial), which is not this helper's parameter order. The defaults give alice with handle {7, 7}
// on token A, so most records here share one handle.
PasskeyCredentials passkey(std::string rp, Bytes keyId, Bytes userHandle = {7, 7}, std::string user = "alice",
                           std::string serial = "A") {
    return PasskeyCredentials{std::move(keyId), std::move(rp), std::move(user), std::move(userHandle), std::move(serial)};
}

// A 64-byte signature whose first 32 bytes are 0x11 and whose second half starts with 0x22, so the
// two halves are not equal. The sign mocks return it as the token's raw output.
Bytes rawSignature() {
    Bytes raw(64, 0x11);
    raw[32] = 0x22;
    return raw;
}

// Fixture for middlewares whose services all come from one ExtensionTokenServices, with one
// virtual clock that every stream in the test is forwarded on.
class ExtensionMiddlewaresTest : public ::testing::Test {
public:
    // Builds a new middleware M from the given constructor arguments on every call and returns the
    // descriptions of the actions its stream yields, in order. The middleware is local, so state
    // it keeps between actions, such as a ceremony under way, does not carry into the next call.
    template <class M, class... Args>
    Actions run(const AppAction& action, Args&&... args) {
        auto middleware = services.make<M>(std::forward<Args>(args)...);
        return runToEnd<AppAction>(clock, *middleware, action);
    }

    // The executor the streams are forwarded on; tests advance it with runToEnd, runUntil and
    // runUntilIdle.
    flowkeep::VirtualClockExecutor clock;
    // The mocked services; cases re-arm them through renew() or a fixture's prepare() before
    // setting their own defaults.
    ExtensionTokenServices services;
};

TEST_F(ExtensionMiddlewaresTest, CompletionHandsEachClosingActionToTheContextAtOnce) {
    // Arbitrary credential values; the test checks only that the same value comes back out as the
    // context's answer.
    const ext::ASPasskeyRegistrationCredential registration{"example.com", Bytes(32, 1), Bytes(36, 'A'), {0xA3}};
    const ext::ASPasskeyAssertionCredential assertion{{7}, "example.com", {0x30}, Bytes(32, 2), Bytes(37, 3), {1}};
    struct Case {
        AppAction action;
        std::vector<RecordingContext::Answer> expected;
    };
    // A cancel without a code answers userCanceled, and one with a code and a reason answers with
    // the code alone. appLaunched and dismissLoginView reach the context with no answer at all.
    const std::vector<Case> cases = {
        {AppAction::completeRegistrationRequest{registration}, {registration}},
        {AppAction::completeAuthenticationRequest{assertion}, {assertion}},
        {AppAction::cancelRequest{}, {ext::ASExtensionErrorCode::userCanceled}},
        {AppAction::cancelRequest{ext::ASExtensionErrorCode::failed, "a reason"}, {ext::ASExtensionErrorCode::failed}},
        {AppAction::appLaunched{}, {}},
        {AppAction::dismissLoginView{}, {}},
    };
    for (const auto& c : cases) {
        auto context = std::make_shared<RecordingContext>();
        ext::OnCompletePasskeyRequest middleware(context);
        // No stream means the closing action was handled inside process itself, so the answers are
        // read right after, with nothing run on the clock. A fresh context per case keeps one
        // case's answers out of the next.
        EXPECT_FALSE(middleware.process(c.action).has_value()) << c.action;
        EXPECT_EQ(context->answers(), c.expected) << c.action;
    }
}

TEST_F(ExtensionMiddlewaresTest, LaunchLoadsCacheStateAndListsOnlyForTheChoice) {
    // updateLists is handed to OnAppLaunched's constructor. bio is what the biometrics mock
    // reports, with nullopt for no stored preference. The three fail flags make the PIN, token and
    // record stores throw.
    struct Case {
        std::string name;
        bool updateLists;
        bool masterPassword;
        std::optional<bool> bio;
        bool pinsFail, tokensFail, credentialsFail;
        Actions expected;
    };
    // Expected order: PIN presence first, then the master password state, then both lists when
    // asked for. A failing PIN store ends the launch with its error alone. A failing token or
    // record store ends it after the state with the error and neither list.
    const std::vector<Case> cases = {
        {"no cache, no lists", false, false, std::nullopt, false, false, false,
         {"setPinCacheHasPins(true)", "updateMasterPasswordState(disabled)"}},
        {"master password without a biometric preference", false, true, std::nullopt, false, false, false,
         {"setPinCacheHasPins(true)", "updateMasterPasswordState(enabled)"}},
        {"master password with biometrics", false, true, true, false, false, false,
         {"setPinCacheHasPins(true)", "updateMasterPasswordState(enabledWithBio)"}},
        {"the choice also loads both lists", true, false, false, false, false, false,
         {"setPinCacheHasPins(true)", "updateMasterPasswordState(disabled)", "updateTokenList([])",
          "updateCredentialsList([])"}},
        {"PIN records fail: nothing else", true, false, false, true, false, false,
         {"handleError(PinCodeStorageError)"}},
        {"token records fail: no list", true, false, false, false, true, false,
         {"setPinCacheHasPins(true)", "updateMasterPasswordState(disabled)", "handleError(TokenStorageError)"}},
        {"passkey records fail: the token list is dropped too", true, false, false, false, false, true,
         {"setPinCacheHasPins(true)", "updateMasterPasswordState(disabled)", "handleError(CredentialsStorageError)"}},
    };
    for (const auto& c : cases) {
        // Fresh mocks per case; without them, a Throw default set by an earlier case would still
        // be in force for a case that sets none.
        services.renew();
        if (c.pinsFail) {
            ON_CALL(*services.pins, hasPins()).WillByDefault(Throw(PinCodeStorageError::general("hasPins()", "disk")));
        } else {
            ON_CALL(*services.pins, hasPins()).WillByDefault(Return(true));
        }
        ON_CALL(*services.cache, isMasterPasswordSet()).WillByDefault(Return(c.masterPassword));
        ON_CALL(*services.biometrics, isBioEnabled()).WillByDefault(Return(c.bio));
        if (c.tokensFail) {
            ON_CALL(*services.tokens, listTokens()).WillByDefault(Throw(TokenStorageError::general("listTokens()", "disk")));
        }
        if (c.credentialsFail) {
            ON_CALL(*services.credentials, fetchAllCredentials())
                .WillByDefault(Throw(CredentialsStorageError::general("fetchAllCredentials()", "disk")));
        }
        // With updateLists false the launch sends no lists at all, whatever the stores would
        // return.
        auto actions = run<ext::OnAppLaunched>(AppAction::appLaunched{}, c.updateLists);
        // Errors are compared by their type only.
        for (auto& action : actions) {
            // rfind at position 0 is a prefix test. Cutting at the first '.' or ':' after the 12
            // characters of "handleError(" keeps only the error's type, so a description beginning
            // "handleError(TokenStorageError." becomes "handleError(TokenStorageError)".
            if (action.rfind("handleError(", 0) == 0) {
                action = action.substr(0, action.find_first_of(".:", 12)) + ")";
            }
        }
        EXPECT_EQ(actions, c.expected) << c.name;
    }
}

TEST_F(ExtensionMiddlewaresTest, StartFindsTheNamedPasskeyByCredentialIdElseByUserHandle) {
    // One account on two tokens, the second a backup: one user handle, two passkeys.
    const auto otherSite = passkey("other.org", {1}, {7, 7});
    // first and backup share site, user and handle {7, 7} and differ only in key id and token
    // serial. otherSite has the same handle, so the site has to narrow the search before the
    // handle does.
    const auto first = passkey(composed, {2}, {7, 7}, "alice", "A");
    const auto backup = passkey(composed, {3}, {7, 7}, "alice", "B");
    struct Case {
        std::string name;
        // The request carries the user handle, the site and an optional credential id, as the
        // initializers in the cases show.
        ext::app_action::startProvidingPasskey request;
        std::optional<PasskeyCredentials> chosen;
        bool refused = false; // the request names two users: ends as a failure
    };
    // With no identifier, the first record with the handle at the normalized site is taken. With
    // one, only the record with that key id at the site counts. A key id that belongs to a
    // different user than the handle is refused rather than reported as not found.
    const std::vector<Case> cases = {
        {"no identifier: the first record of the handle at the site, compared in normal form", {{7, 7}, decomposed},
         first},
        {"the backup token's identifier: its passkey, not the first of the handle", {{7, 7}, decomposed, {3}}, backup},
        {"the first token's identifier", {{7, 7}, composed, {2}}, first},
        {"an identifier never falls back to the handle", {{7, 7}, composed, {9}}, std::nullopt},
        {"another site's identifier is never chosen", {{7, 7}, composed, {1}}, std::nullopt},
        {"the same handle at another site is never chosen", {{7, 7}, "third.example"}, std::nullopt},
        {"an unknown handle", {{9}, composed}, std::nullopt},
        {"an identifier of another user's passkey than the handle", {{8, 8}, composed, {3}}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        services.renew();
        // Records are set after renew in the order otherSite, first, backup, and that order
        // decides which record is "the first of the handle".
        ON_CALL(*services.credentials, fetchAllCredentials())
            .WillByDefault(Return(std::vector<PasskeyCredentials>{otherSite, first, backup}));
        const auto actions = run<ext::OnStartProvidingPasskey>(c.request);
        // Guards back() in case the middleware yields nothing.
        const std::string last = actions.empty() ? "" : actions.back();
        // Whatever the outcome, the token list and the record list come first; only the last
        // action differs between the three branches.
        if (c.refused) {
            EXPECT_EQ(names(actions), (Actions{"updateTokenList", "updateCredentialsList", "cancelRequest"})) << c.name;
            // A refusal ends the request through cancelRequest with code 0 and a message naming
            // the site, not through handleError.
            EXPECT_EQ(last, "cancelRequest(code: 0, its credentialId names a passkey of another user than its "
                            "userHandle at " + composed + ")")
                << c.name;
        } else if (c.chosen) {
            EXPECT_EQ(names(actions), (Actions{"updateTokenList", "updateCredentialsList", "credForAuthenticationSelected"}))
                << c.name;
            // Comparing with a whole action's description checks the full chosen record, serial
            // included, so the backup is told apart from first.
            EXPECT_EQ(last, AppAction(AppAction::credForAuthenticationSelected{*c.chosen}).description()) << c.name;
        } else {
            EXPECT_EQ(names(actions), (Actions{"updateTokenList", "updateCredentialsList", "handleError"})) << c.name;
            EXPECT_EQ(last, "handleError(ExtensionError.credsNotFound)") << c.name;
        }
    }
}

TEST_F(ExtensionMiddlewaresTest, StartReportsRecordFailures) {
    ON_CALL(*services.credentials, fetchAllCredentials())
        .WillByDefault(Throw(CredentialsStorageError::general("fetchAllCredentials()", "disk")));
    // The records cannot be fetched: the start yields a single handleError and no list.
    EXPECT_EQ(names(run<ext::OnStartProvidingPasskey>(AppAction::startProvidingPasskey{{7, 7}, "example.com"})),
              Actions{"handleError"});
    // Fresh mocks: the records load this time and the token list fails instead. The readable
    // records are still not sent on their own.
    services.renew();
    ON_CALL(*services.credentials, fetchAllCredentials())
        .WillByDefault(Return(std::vector<PasskeyCredentials>{passkey("example.com", {1})}));
    ON_CALL(*services.tokens, listTokens()).WillByDefault(Throw(TokenStorageError::general("listTokens()", "disk")));
    EXPECT_EQ(names(run<ext::OnStartProvidingPasskey>(AppAction::startProvidingPasskey{{7, 7}, "example.com"})),
              (Actions{"handleError"}));
}

// A passkey that a deletion took off its token while its records could not be written (a full
// disk) is remembered by the copies: neither the choice's list nor a request that names it
// offers it again, though its record is still there.
TEST_F(ExtensionMiddlewaresTest, APasskeyDeletedWithoutItsRecordsIsNeitherListedNorStarted) {
    const auto gone = passkey("example.com", {1}, {7, 7}, "alice");
    const auto kept = passkey("example.com", {2}, {8, 8}, "bob");
    ON_CALL(*services.credentials, fetchAllCredentials()).WillByDefault(Return(std::vector{gone, kept}));
    // Record deletion throws, so deleteFromToken can take the key off the token but not out of the
    // records. notWritten.records reports that, and the copies then remember the deletion.
    ON_CALL(*services.credentials, deleteCredentials(_))
        .WillByDefault(Throw(CredentialsStorageError::general("deleteCredentials(_:)", "disk")));
    // A real PasskeyCopies over the mocks. It is set as the passkeyCopies dependency only inside
    // the scope below, so only middlewares made there consult it.
    auto copies = std::make_shared<PasskeyCopies>(services.passkeys, services.credentials, services.identities);
    ASSERT_TRUE(copies->deleteFromToken({gone.keyId}, "A").notWritten.records);
    {
        DependencyScope scope;
        scope.set<PasskeyCopiesProtocol>(passkeyCopies, copies);
        // The records still return both passkeys, yet the launch's last action lists kept alone.
        EXPECT_EQ(run<ext::OnAppLaunched>(AppAction::appLaunched{}, true).back(),
                  AppAction(AppAction::updateCredentialsList{{kept}}).description());
        // Runs once by handle alone (an empty identifier) and once by gone's key id. Both end in
        // credsNotFound, though gone's record would match either way.
        for (const auto& credentialId : {Bytes{}, gone.keyId}) {
            const auto actions =
                run<ext::OnStartProvidingPasskey>(AppAction::startProvidingPasskey{{7, 7}, "example.com", credentialId});
            EXPECT_EQ(actions, (Actions{AppAction(AppAction::updateTokenList{}).description(),
                                        AppAction(AppAction::updateCredentialsList{{kept}}).description(),
                                        "handleError(ExtensionError.credsNotFound)"}))
                << (credentialId.empty() ? "by its user handle" : "by its identifier");
        }
    }
    copies.reset();
}

// The sign-in ceremony against test values: a request of example.com that allows any of its
// passkeys unless a case narrows it.
class SignTest : public ExtensionMiddlewaresTest {
public:
    ext::AuthState request{{}, "example.com", Bytes(32, 0xCD), {}};
    // Key id {1, 2, 3} with the helper's defaults: handle {7, 7}, alice, token A.
    PasskeyCredentials chosen = passkey("example.com", {1, 2, 3});

    void SetUp() override { prepare(); }
    // Plugs token A and makes it list chosen, the records hold chosen, and sign answers
    // rawSignature. Cases call this again before their own arrangement, so their ON_CALLs, set
    // later, take precedence over these defaults.
    void prepare() {
        services.renew();
        services.manager->plug("A");
        ON_CALL(*services.passkeys, listPasskeys("A")).WillByDefault(Return(listedOf({chosen})));
        ON_CALL(*services.credentials, fetchAllCredentials())
            .WillByDefault(Return(std::vector<PasskeyCredentials>{chosen}));
        ON_CALL(*services.passkeys, sign(_, _)).WillByDefault(Return(rawSignature()));
    }
    // Each call makes a new OnSignWithPasskey from the current request, so changes a case makes to
    // request are seen. It signs for a 32-byte client data hash of 0xAB.
    Actions sign(const PasskeyCredentials& passkey) {
        auto middleware = services.make<ext::OnSignWithPasskey>(request);
        return runToEnd<AppAction>(clock, *middleware, AppAction::finishAuthentication{passkey, Bytes(32, 0xAB)});
    }
};

TEST_F(SignTest, SignsAndCompletesWithTheAssertionOfTheRequest) {
    // The token is listed once: the refresh's listing hands the chosen passkey's key to the
    // signature, which lists nothing again.
    const auto onToken = listedOf({passkey("example.com", {4, 5, 6}, {8}, "bob"), chosen});
    EXPECT_CALL(*services.passkeys, listPasskeys("A")).WillOnce(Return(onToken));
    EXPECT_CALL(*services.passkeys, getCredentials(_)).Times(0);
    Bytes signedData;
    // onToken[1] is chosen's entry in that one listing, so the signature has to use the key from
    // the listing and not one looked up again. The data handed to sign is kept for the check at
    // the end.
    EXPECT_CALL(*services.passkeys, sign(onToken[1], _)).WillOnce([&](const ListedPasskey&, const Bytes& data) {
        signedData = data;
        return rawSignature();
    });
    std::optional<ext::ASPasskeyAssertionCredential> assertion;
    auto middleware = services.make<ext::OnSignWithPasskey>(request);
    auto stream = middleware->process(AppAction::finishAuthentication{chosen, Bytes(32, 0xAB)});
    ASSERT_TRUE(stream);
    Actions order;
    // Forwarding by hand instead of through run keeps the actions whole, so the assertion inside
    // completeAuthenticationRequest can be read.
    auto forwarding = std::move(*stream).forward(clock, [&](AppAction action) {
        order.push_back(names({action.description()}).front());
        if (const auto* done = action.as<AppAction::completeAuthenticationRequest>()) {
            assertion = done->credential;
        }
    });
    // ASSERT stops the test if the clock cannot drive the forwarding to its end, before the checks
    // read an assertion that was never set.
    ASSERT_TRUE(clock.runUntil([&] { return !forwarding.isActive(); }));
    EXPECT_EQ(order, (Actions{"updateCredentialsList", "updateTokenList", "dismissLoginView",
                              "completeAuthenticationRequest"}));
    ASSERT_TRUE(assertion);
    // The expected authenticator data is built separately, from the site alone, and must equal the
    // one in the answer.
    const Bytes authData = Assertion("example.com").authenticatorData();
    EXPECT_EQ(assertion->authenticatorData, authData);
    EXPECT_EQ(authData.size(), 37u);
    EXPECT_EQ(Bytes(authData.end() - 5, authData.end()), (Bytes{0x1D, 0, 0, 0, 0}));
    EXPECT_EQ(assertion->clientDataHash, Bytes(32, 0xAB)) << "the hash the action carries";
    EXPECT_EQ(assertion->credentialID, chosen.keyId) << "the key identifier, not the user handle";
    EXPECT_EQ(assertion->userHandle, chosen.userHandle);
    EXPECT_EQ(assertion->relyingParty, "example.com");
    EXPECT_EQ(assertion->signature.front(), 0x30) << "DER, not the raw r||s";
    // The token signs the authenticator data followed by the client data hash: 37 + 32 = 69 bytes.
    Bytes expectedSigned = authData;
    expectedSigned.insert(expectedSigned.end(), 32, 0xAB);
    EXPECT_EQ(signedData, expectedSigned);
}

TEST_F(SignTest, FailuresAndRefusals) {
    struct Case {
        std::string name;
        std::function<void(SignTest&)> arrange;
        PasskeyCredentials passkey;
        Actions expected;
        // Whether sign must be called exactly once; false makes any signing attempt fail the case.
        bool signs;
    };
    const auto otherSite = passkey("other.org", {1, 2, 3});
    // The token-gone case yields nothing at all. Failures to read the token, and refusals for
    // another site or a key the request does not allow, arrive with no lists and no signing.
    // Failures found after the listing or during signing come after both lists.
    const std::vector<Case> cases = {
        {"a touch token shows its countdown first",
         [](SignTest& t) { std::static_pointer_cast<FakeToken>(t.services.manager->tokens["A"])->requireTouch(30); },
         chosen,
         {"waitForTouch(seconds: 30)", "updateCredentialsList", "updateTokenList", "dismissLoginView",
          "completeAuthenticationRequest"},
         true},
        {"the token is gone: nothing at all", [](SignTest& t) { t.services.manager->unplug("A"); }, chosen, {}, false},
        {"the token's passkeys cannot be read",
         [](SignTest& t) {
             ON_CALL(*t.services.passkeys, listPasskeys("A"))
                 .WillByDefault(Throw(PasskeyManagerError(PasskeyManagerError::tokenNotFound{})));
         },
         chosen, {"handleError(PasskeyManagerError.tokenNotFound, failed: loginFollowUp)"}, false},
        {"the touch did not come: lists refreshed, then the error",
         [](SignTest& t) {
             ON_CALL(*t.services.passkeys, sign(_, _))
                 .WillByDefault(Throw(PasskeyManagerError(PasskeyManagerError::touchTimeExpired{})));
         },
         chosen,
         {"updateCredentialsList", "updateTokenList", "handleError(PasskeyManagerError.touchTimeExpired, failed: loginFollowUp)"},
         true},
        {"the token no longer lists the passkey: lists refreshed, then not found",
         [](SignTest& t) {
             ON_CALL(*t.services.passkeys, listPasskeys("A"))
                 .WillByDefault(Return(listedOf({passkey("example.com", {4, 5, 6})})));
         },
         chosen,
         {"updateCredentialsList", "updateTokenList", "handleError(PasskeyManagerError.credsNotFound, failed: loginFollowUp)"},
         false},
        {"a key gone since the listing: lists refreshed, then not found",
         [](SignTest& t) {
             ON_CALL(*t.services.passkeys, sign(_, _))
                 .WillByDefault(Throw(PasskeyManagerError(PasskeyManagerError::credsNotFound{})));
         },
         chosen,
         {"updateCredentialsList", "updateTokenList", "handleError(PasskeyManagerError.credsNotFound, failed: loginFollowUp)"},
         true},
        {"a passkey of another site is refused", [](SignTest&) {}, otherSite,
         {"handleError(ExtensionError.credsNotFound, failed: loginFollowUp)"}, false},
        {"a passkey the request does not allow is refused",
         [](SignTest& t) { t.request.allowedCredentials = {{9, 9}}; }, chosen,
         {"handleError(ExtensionError.credsNotFound, failed: loginFollowUp)"}, false},
        {"the request's allowed passkey is signed with",
         [](SignTest& t) { t.request.allowedCredentials = {{9, 9}, {1, 2, 3}}; }, chosen,
         {"updateCredentialsList", "updateTokenList", "dismissLoginView", "completeAuthenticationRequest"}, true},
    };
    for (const auto& c : cases) {
        // The cases change request in place and prepare does not touch it, so without this one
        // case's allowed keys would carry into the next.
        request.allowedCredentials.clear();
        prepare();
        c.arrange(*this);
        EXPECT_CALL(*services.passkeys, sign(_, _)).Times(c.signs ? 1 : 0);
        auto actions = sign(c.passkey);
        // Lists and completions are cut to their names. waitForTouch and handleError keep their
        // full descriptions, so the countdown and the error kind are still checked.
        for (auto& action : actions) {
            if (action.rfind("update", 0) == 0 || action.rfind("complete", 0) == 0) {
                action = names({action}).front();
            }
        }
        EXPECT_EQ(actions, c.expected) << c.name;
        ::testing::Mock::VerifyAndClearExpectations(services.passkeys.get());
    }
}

// A sign-in needs only to read: records and identities that cannot be written (a full disk, a
// folder that takes no writes) are logged, and the token still signs.
TEST_F(SignTest, RecordsAreWrittenOnlyWhenTheTokenChangedAndNeverStopTheSignature) {
    const auto added = passkey("example.com", {4, 5, 6}, {8}, "bob");
    const auto storeFailure = CredentialsStorageError::general("updateCredentials(_:for:)", "disk full");
    struct Case {
        std::string name;
        std::vector<PasskeyCredentials> onToken;
        std::function<void(SignTest&)> arrange;
        // How many times updateCredentials must be called with exactly what the token lists, for
        // token A.
        int writes;
        // Text the log must contain; when empty, the log is not checked.
        std::string logged;
    };
    // Records count as unchanged only when they hold the same passkeys for token A, in any order.
    // A record of the same key on token B does not stand in for one on A. When the lock cannot be
    // taken, the write is never reached.
    const std::vector<Case> cases = {
        {"records that hold what the token lists, in another order, are left as they are",
         {added, chosen},
         [&](SignTest& t) {
             ON_CALL(*t.services.credentials, fetchAllCredentials())
                 .WillByDefault(Return(std::vector<PasskeyCredentials>{chosen, added}));
         },
         0, ""},
        {"a passkey another program added to the token is recorded", {chosen, added}, [](SignTest&) {}, 1, ""},
        {"records of another token do not count", {chosen},
         [&](SignTest& t) {
             ON_CALL(*t.services.credentials, fetchAllCredentials())
                 .WillByDefault(Return(std::vector<PasskeyCredentials>{
                     passkey("example.com", {1, 2, 3}, {7, 7}, "alice", "B")}));
         },
         1, ""},
        {"records that cannot be written", {chosen, added},
         [&](SignTest& t) { ON_CALL(*t.services.credentials, updateCredentials(_, _)).WillByDefault(Throw(storeFailure)); },
         1, "without saving the token's records"},
        {"a records lock that cannot be taken", {chosen, added},
         [&](SignTest& t) {
             ON_CALL(*t.services.credentials, withTokenRecordsLocked(_, _)).WillByDefault(Throw(storeFailure));
         },
         0, "without saving the token's records"},
        {"identities that cannot be published", {chosen},
         [](SignTest& t) {
             ON_CALL(*t.services.identities, published(_))
                 .WillByDefault(Throw(CredentialIdentityStoreError::general("update(_:)", "disk full")));
         },
         0, "without saving the passkey identities"},
    };
    for (const auto& c : cases) {
        prepare();
        // Replaces prepare's listing with the case's token contents; arrange then changes only the
        // stores.
        ON_CALL(*services.passkeys, listPasskeys("A")).WillByDefault(Return(listedOf(c.onToken)));
        c.arrange(*this);
        // The write must carry the listing as it is, for token A.
        EXPECT_CALL(*services.credentials, updateCredentials(c.onToken, "A")).Times(c.writes);
        // Whatever the records do, the token is listed once, and signs with that listing's key.
        const auto listed = listedOf(c.onToken);
        // Finds chosen's entry in an equal listing, so sign can be expected with exactly the key
        // the middleware takes from its single listing.
        const auto chosenKey = std::find_if(listed.begin(), listed.end(),
                                            [&](const ListedPasskey& found) { return found.credentials == chosen; });
        ASSERT_NE(chosenKey, listed.end()) << c.name;
        EXPECT_CALL(*services.passkeys, listPasskeys("A")).Times(1);
        EXPECT_CALL(*services.passkeys, sign(*chosenKey, _)).Times(1);
        // Captures the log while it lives, which covers the whole sign-in below.
        const LogCapture log;
        EXPECT_EQ(names(sign(chosen)), (Actions{"updateCredentialsList", "updateTokenList", "dismissLoginView",
                                                "completeAuthenticationRequest"}))
            << c.name;
        // Both the step that was skipped and the store's own message must appear, so the failure
        // is logged together with its cause.
        if (!c.logged.empty()) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name << ": " << log.text();
            EXPECT_NE(log.text().find("disk full"), std::string::npos) << c.name << ": " << log.text();
        }
        ::testing::Mock::VerifyAndClearExpectations(services.credentials.get());
        ::testing::Mock::VerifyAndClearExpectations(services.passkeys.get());
    }
}

// Records of the token that cannot be written (a full disk) still name a passkey that another
// program deleted, and lack one that it added: the list after the sign-in shows the token's
// passkeys as its listing found them, with the other tokens' records.
TEST_F(SignTest, TheListShowsWhatTheTokenHoldsWhenItsRecordsCannotBeWritten) {
    const auto added = passkey("example.com", {4, 5, 6}, {8}, "bob");
    const auto deleted = passkey("example.com", {9, 9}, {9}, "erin");
    const auto otherToken = passkey("example.com", {7, 7, 7}, {7}, "carl", "B");
    // The token lists chosen and added, while the records hold chosen, deleted and otherToken.
    // With the write failing, the list must join A's listing to the records of other tokens:
    // alice, bob and carl, not erin.
    ON_CALL(*services.passkeys, listPasskeys("A")).WillByDefault(Return(listedOf({chosen, added})));
    ON_CALL(*services.credentials, fetchAllCredentials())
        .WillByDefault(Return(std::vector<PasskeyCredentials>{chosen, deleted, otherToken}));
    ON_CALL(*services.credentials, updateCredentials(_, _))
        .WillByDefault(Throw(CredentialsStorageError::general("updateCredentials(_:for:)", "disk full")));
    auto middleware = services.make<ext::OnSignWithPasskey>(request);
    auto stream = middleware->process(AppAction::finishAuthentication{chosen, Bytes(32, 0xAB)});
    ASSERT_TRUE(stream);
    std::set<std::string> listed;
    bool signedIn = false;
    auto forwarding = std::move(*stream).forward(clock, [&](AppAction action) {
        if (const auto* list = action.as<AppAction::updateCredentialsList>()) {
            // User names are gathered across every list sent, so a passkey shown in any of them
            // counts.
            for (const auto& passkey : list->credentials) {
                listed.insert(passkey.username);
            }
        }
        signedIn = signedIn || action.is<AppAction::completeAuthenticationRequest>();
    });
    ASSERT_TRUE(clock.runUntil([&] { return !forwarding.isActive(); }));
    EXPECT_TRUE(signedIn);
    EXPECT_EQ(listed, (std::set<std::string>{"alice", "bob", "carl"}));
}

// The sign-in over the real record stores and identity file of a group folder whose disk then
// fills up: the token is read, nothing needs saving (or what needs saving cannot be saved), and
// the token signs all the same.
TEST_F(SignTest, SignsOnAFullDisk) {
    // A temporary group directory for the real stores below to use while the test runs.
    const test_support::TemporaryGroupDirectory group;
    const auto container = std::make_shared<const ModelContainer>();
    const auto tokens = std::make_shared<TokenStorage>(container);
    const auto records = std::make_shared<CredentialsStorage>(container);
    const auto identities = std::make_shared<CredentialIdentityStore>();
    // Real state before the disk fills: token A, a record of chosen, and identities published from
    // those records.
    tokens->syncToken(sampleToken("A"));
    records->updateCredentials({chosen}, "A");
    AutofillExtensionHelper().setEnabled(true);
    identities->update([&] { return records->fetchAllCredentials(); });

    const auto added = passkey("example.com", {4, 5, 6}, {8}, "bob");
    // First the token holds what the records hold, so nothing needs writing. Then it also holds
    // added, whose record write meets the full disk.
    for (const auto& onToken : {std::vector<PasskeyCredentials>{chosen}, std::vector<PasskeyCredentials>{added, chosen}}) {
        prepare();
        ON_CALL(*services.passkeys, listPasskeys("A")).WillByDefault(Return(listedOf(onToken)));
        std::unique_ptr<ext::OnSignWithPasskey> middleware;
        {
            // Dependencies are taken when the middleware is built. fillAll puts the mocks in, then
            // the three real stores replace theirs, and the middleware keeps them after the scope
            // closes.
            DependencyScope scope;
            services.fillAll(scope);
            scope.set<TokenStorageProtocol>(tokenStorage, tokens)
                .set<CredentialsStorageProtocol>(credentialsStorage, records)
                .set<CredentialIdentityStoreProtocol>(credentialIdentityStore, identities);
            middleware = std::make_unique<ext::OnSignWithPasskey>(request);
        }
        // The disk counts as full only from here, after the stores were set up and the middleware
        // built, for as long as this object lives.
        const FullDisk full;
        EXPECT_EQ(names(runToEnd<AppAction>(clock, *middleware, AppAction::finishAuthentication{chosen, Bytes(32, 0xAB)})),
                  (Actions{"updateCredentialsList", "updateTokenList", "dismissLoginView",
                           "completeAuthenticationRequest"}))
            << onToken.size() << " passkeys on the token";
    }
    // What could not be saved waits for a sign-in with room on the disk.
    EXPECT_EQ(records->fetchAllCredentials(), std::vector<PasskeyCredentials>{chosen});
    // One published identity, chosen's; added was never published.
    EXPECT_EQ(identities->publishedIdentities().size(), 1u);
}

TEST_F(SignTest, ASecondConfirmationWhileSigningIsRefused) {
    std::promise<void> touched;
    auto touch = touched.get_future().share();
    // sign blocks on the shared future until the test sets the promise, which holds the ceremony
    // inside its signature.
    ON_CALL(*services.passkeys, sign(_, _)).WillByDefault([touch](const ListedPasskey&, const Bytes&) {
        touch.wait();
        return rawSignature();
    });
    auto middleware = services.make<ext::OnSignWithPasskey>(request);
    auto first = middleware->process(AppAction::finishAuthentication{chosen, Bytes(32, 0xAB)});
    ASSERT_TRUE(first);
    // Runs the first stream while the test goes on.
    Forwarded<AppAction> running(clock, std::move(*first));
    running.waitForCount(2); // the lists: the ceremony now waits in the signing
    // While the first ceremony runs, a second finishAuthentication gets no stream at all.
    EXPECT_FALSE(middleware->process(AppAction::finishAuthentication{chosen, Bytes(32, 0xAB)}).has_value());
    touched.set_value();
    EXPECT_EQ(names(running.waitUntilFinished()).back(), "completeAuthenticationRequest");
    // Once it ended, the next confirmation runs.
    EXPECT_TRUE(middleware->process(AppAction::finishAuthentication{chosen, Bytes(32, 0xAB)}).has_value());
}

// The registration ceremony against test values: alice at example.com on token A.
class RegisterTest : public ExtensionMiddlewaresTest {
public:
    // alice with a 32-byte client data hash of 0xCD and handle {5, 5} at example.com.
    ext::RegistrationState request{"alice", Bytes(32, 0xCD), {5, 5}, "example.com"};
    // The token the metadata object is written to; created keeps each object made on it.
    std::shared_ptr<WritableToken> token;
    // The key id the token holds for the new passkey. createKeyPair sets it and deleteCredentials
    // clears it, so an empty value at the end means no new key is left.
    Bytes generatedId;
    // What the token lists before the registration: bob's passkey unless a case replaces it.
    std::vector<PasskeyCredentials> before;

    void SetUp() override { prepare(); }
    void prepare() {
        services.renew();
        token = std::make_shared<WritableToken>("A");
        // The token shares the manager's notes, so what is noted through either is what the tests
        // read.
        token->notes = services.passkeys->notes;
        generatedId.clear();
        before = {passkey("example.com", {1}, {1}, "bob")};
        ON_CALL(*services.passkeys, getToken("A")).WillByDefault(Return(token));
        // Models the token: before, plus the new passkey once a key was made, built from request
        // at the time of the call.
        ON_CALL(*services.passkeys, getCredentials("A")).WillByDefault([this](const std::string&) {
            auto listed = before;
            if (!generatedId.empty()) {
                listed.push_back(passkey(request.relyingPartyId, generatedId, request.userHandle, request.username));
            }
            return listed;
        });
        // A listing with the keys is the same listing.
        ON_CALL(*services.passkeys, listPasskeys("A")).WillByDefault([this](const std::string& serial) {
            return listedOf(services.passkeys->getCredentials(serial));
        });
        ON_CALL(*services.passkeys, createKeyPair("A", _, _))
            .WillByDefault([this](const std::string&, const Bytes& id, const Bytes&) {
                generatedId = id;
                return validPoint();
            });
        // Any deletion clears generatedId, whichever keys it names.
        ON_CALL(*services.passkeys, deleteCredentials(_, "A"))
            .WillByDefault([this](const std::set<Bytes>&, const std::string&) { generatedId.clear(); });
    }
    // The actions of one registration, whole.
    std::vector<AppAction> registrationActions() {
        std::vector<AppAction> yielded;
        auto middleware = services.make<ext::OnCreatePasskey>();
        auto stream = middleware->process(AppAction::finishRegistration{"A", request});
        // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void.
        // Returning AppAction values lets a test look inside the last handleError.
        EXPECT_TRUE(stream);
        if (stream) {
            auto forwarding = std::move(*stream).forward(clock, [&](AppAction action) { yielded.push_back(action); });
            EXPECT_TRUE(clock.runUntil([&] { return !forwarding.isActive(); }));
        }
        return yielded;
    }
    // The same run, reduced to description strings.
    Actions registerPasskey() {
        auto middleware = services.make<ext::OnCreatePasskey>();
        return runToEnd<AppAction>(clock, *middleware, AppAction::finishRegistration{"A", request});
    }
};

TEST_F(RegisterTest, WritesMetadataAndKeyAndCompletesWithTheAttestation) {
    Bytes label;
    // Replaces prepare's default to capture the key label, while still recording the id as that
    // default does.
    EXPECT_CALL(*services.passkeys, createKeyPair("A", _, _))
        .WillOnce([&](const std::string&, const Bytes& id, const Bytes& keyLabel) {
            generatedId = id;
            label = keyLabel;
            return validPoint();
        });
    // The identities name the new passkey before the records do; once the records are
    // written, the identities are published from them again.
    Actions writes;
    std::vector<PasskeyCredentials> records;
    // Each publication is logged with the size of its list; exactly two are expected.
    EXPECT_CALL(*services.identities, published(_)).Times(2).WillRepeatedly([&](const std::vector<PasskeyCredentials>& all) {
        writes.push_back("published " + std::to_string(all.size()));
    });
    // records starts empty here, not as before, so the first publication's size counts only the
    // new passkey.
    ON_CALL(*services.credentials, fetchAllCredentials()).WillByDefault([&] { return records; });
    // The only write of the records, holding the token's full listing for A.
    EXPECT_CALL(*services.credentials, updateCredentials(_, "A")).WillOnce([&](const auto& listed, const std::string&) {
        writes.push_back("records " + std::to_string(listed.size()));
        records = listed;
    });
    std::optional<ext::ASPasskeyRegistrationCredential> credential;
    auto middleware = services.make<ext::OnCreatePasskey>();
    auto stream = middleware->process(AppAction::finishRegistration{"A", request});
    ASSERT_TRUE(stream);
    Actions order;
    auto forwarding = std::move(*stream).forward(clock, [&](AppAction action) {
        order.push_back(names({action.description()}).front());
        if (const auto* done = action.as<AppAction::completeRegistrationRequest>()) {
            credential = done->credential;
        }
    });
    ASSERT_TRUE(clock.runUntil([&] { return !forwarding.isActive(); }));
    // The views are told while the token makes the key.
    EXPECT_EQ(order, (Actions{"registrationWaits", "registrationWaits", "dismissLoginView", "completeRegistrationRequest"}));
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->credentialID.size(), 36u);
    EXPECT_EQ(credential->credentialID, generatedId);
    EXPECT_EQ(credential->relyingParty, "example.com");
    EXPECT_EQ(credential->clientDataHash, request.clientDataHash);
    EXPECT_EQ(credential->attestationObject.size(), 198u);
    // The key label is the site and the user joined by a colon.
    EXPECT_EQ(std::string(label.begin(), label.end()), "example.com:alice");
    ASSERT_EQ(token->created.size(), 1u);
    // The single object created on the token is the metadata; its value decodes back to the new
    // key id and the user handle.
    const auto metadata = PasskeyMetadata::from(token->created.front().at(Pkcs11DataAttribute::value));
    EXPECT_EQ(metadata.keyInfo.ckaID, generatedId);
    EXPECT_EQ(metadata.keyInfo.userHandle, request.userHandle);
    EXPECT_EQ(token->created.front().at(Pkcs11DataAttribute::objectId), passkeyObjectId());
    // Traced: records start empty, so the first publication holds 1, the new passkey. The write
    // stores the token's listing, bob plus the new one, which is 2. The second publication reads
    // those 2 records.
    EXPECT_EQ(writes, (Actions{"published 1", "records 2", "published 2"}));
    // Noted before the token's first write, settled before the answer.
    EXPECT_EQ(token->notedAtFirstWrite, std::set<Bytes>{generatedId});
    EXPECT_EQ(services.passkeys->notes->changes, (Actions{"noted", "settled"}));
    EXPECT_TRUE(services.passkeys->notes->noted.empty());
}

TEST_F(RegisterTest, FailuresLeaveNoNewPasskeyBehind) {
    // The ending when the failure leaves the login to be made again: the pass authentication goes
    // to unknown and the PIN to not verified, then the error.
    const Actions pathA = {"setPassAuth(unknown)", "updatePinVerificationStatus(notVerified)", "handleError"};
    // Once the metadata object is written the token makes the key, and the views are told.
    const auto afterKey = [](Actions then) {
        then.insert(then.begin(), {"registrationWaits(keyGeneration)", "registrationWaits(none)"});
        return then;
    };
    struct Case {
        std::string name;
        std::function<void(RegisterTest&)> arrange;
        Actions expected;
        bool removes; // the new passkey is taken off the token
    };
    // Only the duplicate and the unconnected token end before anything is written. From the
    // metadata object on, every failure takes the passkey off again. The identity store's failure
    // yields the error without the pass and PIN actions.
    const std::vector<Case> cases = {
        {"a duplicate in normal form writes nothing",
         [](RegisterTest& t) {
             t.request.relyingPartyId = decomposed;
             t.before = {passkey(composed, {1}, {1}, "alice")};
         },
         {"handleError"}, false},
        {"the token is not connected",
         [](RegisterTest& t) {
             ON_CALL(*t.services.passkeys, getCredentials("A"))
                 .WillByDefault(Throw(PasskeyManagerError(PasskeyManagerError::tokenNotFound{})));
         },
         pathA, false},
        {"the metadata object cannot be written", [](RegisterTest& t) { t.token->failCreate = true; }, pathA, true},
        {"the key pair cannot be generated",
         [](RegisterTest& t) {
             ON_CALL(*t.services.passkeys, createKeyPair("A", _, _))
                 .WillByDefault(Throw(PasskeyManagerError::general("createKeyPair", "refused")));
         },
         afterKey(pathA), true},
        {"the token does not list the new passkey",
         [](RegisterTest& t) {
             // Returns a key without setting generatedId, so the token never lists the new
             // passkey.
             ON_CALL(*t.services.passkeys, createKeyPair("A", _, _)).WillByDefault(Return(validPoint()));
         },
         afterKey(pathA), true},
        {"the identity store fails after the key exists",
         [](RegisterTest& t) {
             ON_CALL(*t.services.identities, published(_)).WillByDefault(Throw(TextError("identities")));
         },
         afterKey({"handleError"}), true},
    };
    for (const auto& c : cases) {
        // The first case sets a decomposed site, and prepare does not reset request.
        request.relyingPartyId = "example.com";
        prepare();
        c.arrange(*this);
        // deleteCredentials is expected exactly once for the cases that got as far as writing to
        // the token, and never for the others.
        EXPECT_CALL(*services.passkeys, deleteCredentials(_, "A")).Times(c.removes ? 1 : 0);
        auto actions = registerPasskey();
        for (auto& action : actions) {
            if (action.rfind("handleError", 0) == 0) {
                // The failure of the verified login's follow-up, which the login is made again for.
                EXPECT_TRUE(action.ends_with(", failed: loginFollowUp)")) << c.name << ": " << action;
                action = "handleError";
            }
        }
        EXPECT_EQ(actions, c.expected) << c.name;
        // In the never-listed case generatedId was never set, so this holds there as well.
        EXPECT_TRUE(generatedId.empty()) << c.name << ": the new key is still on the token";
        // A passkey taken off again is no longer noted; nothing written, nothing noted.
        EXPECT_TRUE(services.passkeys->notes->noted.empty()) << c.name;
        EXPECT_EQ(services.passkeys->notes->changes, c.removes ? (Actions{"noted", "settled"}) : Actions{}) << c.name;
        ::testing::Mock::VerifyAndClearExpectations(services.passkeys.get());
    }
}

// A store of the group folder that cannot be written (a full disk, a read-only folder): the
// ceremony fails, and no record and no published identity names the passkey that is taken off
// the token again. The records' one write that the first case allows is what a nearly full
// disk leaves room for.
TEST_F(RegisterTest, AStoreThatCannotBeWrittenLeavesNoTraceOfThePasskeyTakenOffAgain) {
    // More writes than a case can make, so in effect no limit.
    constexpr int unlimited = 100;
    struct Case {
        std::string name;
        int recordWrites;   // how many writes of the records succeed
        int identityWrites; // and of the identities
    };
    const std::vector<Case> cases = {
        {"the identities cannot be written, the records once", 1, 0},
        {"the records cannot be written", 0, unlimited},
    };
    for (const Case& c : cases) {
        prepare();
        std::vector<PasskeyCredentials> records = before;
        std::vector<PasskeyCredentials> published = before;
        int recordWrites = c.recordWrites;
        int identityWrites = c.identityWrites;
        // Lets left writes succeed, then throws. With left 1, the first write passes (1 to 0) and
        // the second throws (0 to -1).
        const auto write = [](int& left) {
            if (left-- <= 0) {
                throw TextError("No space left on device");
            }
        };
        // records and published model the two stores, both starting as before, so their end state
        // can be searched for the new passkey.
        ON_CALL(*services.credentials, fetchAllCredentials()).WillByDefault([&] { return records; });
        ON_CALL(*services.credentials, updateCredentials(_, "A")).WillByDefault([&](const auto& listed, const std::string&) {
            write(recordWrites);
            records = listed;
        });
        ON_CALL(*services.identities, published(_)).WillByDefault([&](const std::vector<PasskeyCredentials>& all) {
            write(identityWrites);
            published = all;
        });
        Bytes made;
        // made keeps the id after the clean-up clears generatedId, so the stores can be searched
        // for it.
        ON_CALL(*services.passkeys, createKeyPair("A", _, _))
            .WillByDefault([&](const std::string&, const Bytes& id, const Bytes&) {
                generatedId = made = id;
                return validPoint();
            });

        EXPECT_EQ(names(registerPasskey()).back(), "handleError") << c.name;
        EXPECT_TRUE(generatedId.empty()) << c.name << ": the new key is still on the token";
        ASSERT_FALSE(made.empty()) << c.name;
        const auto naming = [&](const std::vector<PasskeyCredentials>& list) {
            return std::any_of(list.begin(), list.end(), [&](const PasskeyCredentials& p) { return p.keyId == made; });
        };
        EXPECT_FALSE(naming(records)) << c.name << ": a record of the removed passkey";
        EXPECT_FALSE(naming(published)) << c.name << ": a published identity of the removed passkey";
        // The records end as they started: bob's passkey alone.
        EXPECT_EQ(records, before) << c.name;
    }
}

// A nearly full disk: the identities take the new passkey, then its records cannot be written.
// Once its clean-up has taken the passkey off the token, the identities are published from the
// records again; when that cannot be written either, the alert says so (browsers would offer
// the passkey until the next sign-in), on top of what stopped the registration. A publication
// that never landed needs no correcting, and one that landed though its folder's sync failed
// does.
TEST_F(RegisterTest, ACleanUpThatCannotPublishTheRecordsAgainSaysSo) {
    // A write that failed for lack of space, carrying ENOSPC, wrapped as an identity store error.
    FileError noSpace("/group/.credential-identities.json.tmp-a1b2c3", "write: No space left on device");
    noSpace.systemError = ENOSPC;
    const auto cannotPublish = CredentialIdentityStoreError::general("update(_:)", AnyError(noSpace));
    // A write whose data landed though its directory sync failed: the publication took effect, yet
    // it reports an error.
    const auto landed = CredentialIdentityStoreError::general(
        "update(_:)", AnyError(FileError("/group", "fsync of the directory: Input/output error",
                                         FileError::Kind::landedNotDurable)));
    // A records write that fails with SQLite's full-database code.
    const auto recordsFull = CredentialsStorageError::general("updateCredentials(_:for:)", SqliteError(SQLITE_FULL, "full"));
    struct Case {
        std::string name;
        // Each publication in turn: published, published though it fails, or refused.
        std::vector<std::string> publications;
        bool recordsFail;
        bool said;          // the alert says the identities still name the passkey
        bool stillNamed;    // the published list names the removed passkey
    };
    // Traced for the first case: the first publication stores the new passkey, the records write
    // fails, and the clean-up's publication lies past the list, so it is refused. published still
    // names the passkey, and the alert says so.
    const std::vector<Case> cases = {
        {"the identities take it, then nothing more", {"published"}, true, true, true},
        {"the identities take it and the clean-up's too", {"published", "published"}, true, false, false},
        {"the first publication is refused", {}, false, false, false},
        {"the first publication lands though it fails, the clean-up's is refused", {"landed"}, false, true, true},
        {"the first publication lands though it fails, the clean-up's too", {"landed", "published"}, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        std::vector<PasskeyCredentials> records = before;
        std::vector<PasskeyCredentials> published = before;
        // Index of the next publication; outcomes past the end of the list are refused.
        std::size_t publication = 0;
        ON_CALL(*services.credentials, fetchAllCredentials()).WillByDefault([&] { return records; });
        ON_CALL(*services.credentials, updateCredentials(_, "A")).WillByDefault([&](const auto& listed, const std::string&) {
            if (c.recordsFail) {
                throw recordsFull;
            }
            records = listed;
        });
        ON_CALL(*services.identities, published(_)).WillByDefault([&](const std::vector<PasskeyCredentials>& all) {
            const std::string outcome = publication < c.publications.size() ? c.publications[publication] : "refused";
            ++publication;
            if (outcome == "refused") {
                throw cannotPublish;
            }
            published = all;
            // landed stores the list before it throws, so the store holds what the caller was told
            // had failed.
            if (outcome == "landed") {
                throw landed;
            }
        });
        Bytes made;
        ON_CALL(*services.passkeys, createKeyPair("A", _, _))
            .WillByDefault([&](const std::string&, const Bytes& id, const Bytes&) {
                generatedId = made = id;
                return validPoint();
            });

        const std::vector<AppAction> yielded = registrationActions();
        EXPECT_TRUE(generatedId.empty()) << "the new key is still on the token";
        ASSERT_FALSE(yielded.empty());
        // The last action must be the handleError.
        const auto* reported = yielded.back().as<AppAction::handleError>();
        ASSERT_NE(reported, nullptr) << yielded.back().description();
        EXPECT_EQ(reported->failed, FailedWork::loginFollowUp);
        // The alert is built from the reported error, as the user would be shown it.
        const AppAlert alert(reported->error);
        const bool named = std::any_of(published.begin(), published.end(),
                                       [&](const PasskeyCredentials& p) { return p.keyId == made; });
        EXPECT_EQ(named, c.stillNamed);
        EXPECT_EQ(records, before);
        // When no stale identity list remains, the error is reported without the stale copies
        // wrapping.
        if (!c.said) {
            EXPECT_FALSE(reported->error.is<StaleCopiesError>()) << reported->error.description();
            continue;
        }
        // The stale copies error wraps the failure that stopped the registration and names the
        // identities, not the records.
        const auto* stale = reported->error.as<StaleCopiesError>();
        ASSERT_NE(stale, nullptr) << reported->error.description();
        const auto* takenBack = stale->as<StaleCopiesError::registrationTakenBack>();
        ASSERT_NE(takenBack, nullptr);
        // What stopped the registration stays in the log's description.
        EXPECT_NE(stale->description().find(takenBack->failure.description()), std::string::npos);
        EXPECT_FALSE(stale->records().has_value());
        EXPECT_EQ(alert.kind(), AppAlert::registrationNotUndone);
        EXPECT_STREQ(alert.messageKey(), "Alert_RegistrationNotUndone_Identities_Description");
        // The alert's message includes the localized disk-full text.
        EXPECT_TRUE(alert.message().contains(LocalizedStrings::text("Alert_WriteFailure_DiskFull")))
            << alert.message().toStdString();
    }
}

// The records cannot be written once the token lists the new passkey. The clean-up takes it off
// the token; no record ever named it, so the alert names the records' failure alone, also when
// the token cannot be listed again then. When the passkey cannot be taken off (the login is
// lost), its note stays for the next login to act on.
TEST_F(RegisterTest, ARecordsFailureIsUndoneWithoutClaimingStaleRecords) {
    struct Case {
        std::string name;
        bool relistingFails; // the token cannot be listed after the records failed
        bool removalFails;   // the passkey cannot be taken off the token
    };
    const std::vector<Case> cases = {
        {"the clean-up takes it off", false, false},
        {"the clean-up takes it off, the token then cannot be listed", true, false},
        {"the clean-up cannot take it off", false, true},
    };
    const auto recordsFull = CredentialsStorageError::general("updateCredentials(_:for:)", SqliteError(SQLITE_FULL, "full"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        std::vector<PasskeyCredentials> records = before;
        ON_CALL(*services.credentials, fetchAllCredentials()).WillByDefault([&] { return records; });
        ON_CALL(*services.credentials, updateCredentials(_, "A")).WillByDefault(Throw(recordsFull));
        // Counts listings: the first two succeed, and with relistingFails every later one throws,
        // modelling a token that cannot be read after the records failed.
        int listings = 0;
        ON_CALL(*services.passkeys, getCredentials("A")).WillByDefault([&](const std::string&) {
            if (++listings > 2 && c.relistingFails) {
                throw PasskeyManagerError::general("getCredentials(serial:)", "logged out");
            }
            auto listed = before;
            if (!generatedId.empty()) {
                listed.push_back(passkey(request.relyingPartyId, generatedId, request.userHandle, request.username));
            }
            return listed;
        });
        if (c.removalFails) {
            // The clean-up's deletion throws, so generatedId stays set and the key stays on the
            // token.
            ON_CALL(*services.passkeys, deleteCredentials(_, "A"))
                .WillByDefault(Throw(PasskeyManagerError::general("deleteCredentials(_:serial:)", "logged out")));
        }
        const std::vector<AppAction> yielded = registrationActions();
        ASSERT_FALSE(yielded.empty());
        const auto* reported = yielded.back().as<AppAction::handleError>();
        ASSERT_NE(reported, nullptr) << yielded.back().description();
        EXPECT_EQ(reported->failed, FailedWork::loginFollowUp);
        // The error is the records' own, not a stale copies error.
        EXPECT_TRUE(reported->error.is<CredentialsStorageError>()) << reported->error.description();
        EXPECT_EQ(records, before);
        // The sheet stays until an answer: the clean-up needs the token it monitors.
        EXPECT_FALSE(std::any_of(yielded.begin(), yielded.end(),
                                 [](const AppAction& action) { return action.is<AppAction::dismissLoginView>(); }));
        // A passkey that could not be taken off stays noted for a later login.
        EXPECT_EQ(services.passkeys->notes->noted,
                  c.removalFails ? std::set<Bytes>{generatedId} : std::set<Bytes>{});
    }
}

TEST_F(RegisterTest, OtherUsersAndSitesAreNoDuplicates) {
    // Another user at the site, the same user at another site, and a user name that differs only
    // in letter case: none of them blocks the registration.
    for (const auto& existing : {passkey("example.com", {1}, {1}, "bob"), passkey("example.org", {2}, {2}, "alice"),
                                 passkey("example.com", {3}, {3}, "Alice")}) {
        prepare();
        before = {existing};
        EXPECT_EQ(names(registerPasskey()),
                  (Actions{"registrationWaits", "registrationWaits", "dismissLoginView", "completeRegistrationRequest"}))
            << describeCredential(existing);
    }
}

TEST_F(RegisterTest, ASecondConfirmationWhileRegisteringIsRefused) {
    std::promise<void> generated;
    auto generation = generated.get_future().share();
    // Key generation waits on the promise, so the first ceremony is still running when the second
    // confirmation arrives.
    ON_CALL(*services.passkeys, createKeyPair("A", _, _))
        .WillByDefault([this, generation](const std::string&, const Bytes& id, const Bytes&) {
            generation.wait();
            generatedId = id;
            return validPoint();
        });
    auto middleware = services.make<ext::OnCreatePasskey>();
    auto first = middleware->process(AppAction::finishRegistration{"A", request});
    ASSERT_TRUE(first);
    Forwarded<AppAction> running(clock, std::move(*first));
    // The second finishRegistration gets no stream at all.
    EXPECT_FALSE(middleware->process(AppAction::finishRegistration{"A", request}).has_value());
    generated.set_value();
    EXPECT_EQ(names(running.waitUntilFinished()).back(), "completeRegistrationRequest");
    EXPECT_EQ(token->created.size(), 1u) << "one metadata object";
}

// A registration hold whose letting go waits until the test opens the gate: the moment after a
// failed registration's clean-up, while it still holds the token's lock.
class HoldLetGoAtTheGate final : public RegistrationHold {
public:
    // Keeps a reference, so the gate must outlive the hold.
    explicit HoldLetGoAtTheGate(Gate& gate) : gate_(gate) {}
    // Destroying the hold blocks until the gate is released, which keeps the ceremony from letting
    // go of the token.
    ~HoldLetGoAtTheGate() override { gate_.wait(); }
    // The note calls do nothing: this test watches only when the hold is released.
    void noteUnderWay(const Bytes&) override {}
    void takeBack(const Bytes&) override {}
    void settle(const Bytes&) override {}

private:
    Gate& gate_;
};

// A failed registration is told only once the ceremony has let go of the token's lock and of its
// guard: the user who sees the alert and tries again at once gets a registration, not a retry
// taken for a second confirmation and dropped.
TEST_F(RegisterTest, AFailureIsToldOnceTheCeremonyHasLetGoSoThatARetryRuns) {
    Gate letGo;
    // Every hold for token A is gated, and key generation fails, so the ceremony fails and then
    // waits in the hold's destructor.
    ON_CALL(*services.passkeys, holdForRegistration("A", _))
        .WillByDefault([&letGo](const std::string&, const std::function<void()>&) {
            return std::unique_ptr<RegistrationHold>(std::make_unique<HoldLetGoAtTheGate>(letGo));
        });
    ON_CALL(*services.passkeys, createKeyPair("A", _, _))
        .WillByDefault(Throw(PasskeyManagerError::general("createKeyPair", "refused")));
    auto middleware = services.make<ext::OnCreatePasskey>();
    auto first = middleware->process(AppAction::finishRegistration{"A", request});
    ASSERT_TRUE(first);
    Forwarded<AppAction> failing(clock, std::move(*first));
    // Runs until something waits at the gate, which is the hold's destructor.
    ASSERT_TRUE(clock.runUntil([&] { return letGo.isHolding(); }));
    clock.runUntilIdle(); // what the ceremony has told so far reaches the store
    // No handleError may have reached the store while the hold still waits.
    for (const auto& told : failing.received()) {
        EXPECT_EQ(told.find("handleError"), std::string::npos) << "told while the ceremony still held the token";
    }

    // Opening the gate lets the hold go; only then does the error arrive.
    letGo.release();
    ASSERT_EQ(names(failing.waitUntilFinished()).back(), "handleError");
    // A retry right after the alert must get a stream of its own. It fails again, since key
    // generation still throws.
    auto retry = middleware->process(AppAction::finishRegistration{"A", request});
    ASSERT_TRUE(retry.has_value()) << "the retry on seeing the alert was taken for a second confirmation";
    EXPECT_EQ(names(Forwarded<AppAction>(clock, std::move(*retry)).waitUntilFinished()).back(), "handleError");
}

} // namespace
} // namespace keyvane::testing
