/*
 * Tests the master password middlewares: checking it at login and in settings, setting it up,
 * changing it, disabling it, biometric unlock, setting biometry, and the stored PIN check per
 * token. Each case builds fresh mocks (Services or TokenServices), scripts the PIN cache,
 * biometrics or PIN storage, then runs one action through a middleware on the virtual clock. The
 * emitted actions, described as strings, are compared with the expected list. CacheFixture
 * installs the shipped translations and then a translator answering only the failure sentence, so
 * a PIN-cache failure shown under the field is expected as that translated text. One test runs
 * each password-handling middleware under a secret watcher and expects no copy of the typed
 * password to remain once its outcome is read.
 */
#include "keyvane/middlewares/OnChangeMasterPassword.h"
#include "keyvane/middlewares/OnDisableMasterPassword.h"
#include "keyvane/middlewares/OnEnterMasterPasswordSettings.h"
#include "keyvane/middlewares/OnSetBiometry.h"
#include "keyvane/middlewares/OnSetupMasterPassword.h"
#include "shared/biometrics/LaContextError.h"
#include "shared/middlewares/OnCheckHasPinForToken.h"
#include "shared/middlewares/OnValidateBio.h"
#include "shared/middlewares/OnValidateMasterPassword.h"
#include "shared/storage/PinCodeStorageError.h"
#include "LogCapture.h"
#include "MiddlewareHarness.h"
#include "middlewares/SecretWatch.h"
#include "TokenFakes.h"

#include <QCoreApplication>
#include <QTranslator>

namespace keyvane::testing {
namespace {

using ::testing::Return;
using ::testing::Throw;

// The mocks expect exactly this password's revealed text in auth, initCache and changePassword.
const SecretText password("correct horse");

// A second language installed while the program runs, holding only the failure sentence: the
// text under the field must come from the translations, not from the code.
class FailureTranslator : public QTranslator {
public:
    // Returns a null string for every other key; QCoreApplication::translate moves on to other
    // translators when one gives an empty result, so only this sentence is overridden.
    QString translate(const char*, const char* key, const char* = nullptr, int = -1) const override {
        return QByteArray(key) == "EnterGrandPass_OperationFailed_Error" ? QStringLiteral("Nicht geprüft.") : QString();
    }
    bool isEmpty() const override { return false; }
};

struct CacheFixture : ::testing::Test {
    flowkeep::VirtualClockExecutor clock;
    FailureTranslator otherLanguage;
    const std::string failureText = "Nicht geprüft.";

    // Qt searches the most recently installed translator first, so installing otherLanguage after
    // the shipped texts makes it win for the failure key; the ASSERT stops the test if
    // installation fails.
    void SetUp() override {
        LocalizedStrings::installTranslations(); // the shipped texts first, as the program does
        ASSERT_TRUE(QCoreApplication::installTranslator(&otherLanguage));
    }
    // Removing the translator keeps it from answering in later tests, each of which installs it
    // again in SetUp.
    void TearDown() override { QCoreApplication::removeTranslator(&otherLanguage); }
};

// How auth(with:) answers in a case: a result, or a PIN-cache failure.
struct AuthCase {
    // A nullopt result means auth throws a PIN-cache error. settings and login are the actions
    // expected from OnEnterMasterPasswordSettings and OnValidateMasterPassword for the same
    // answer.
    std::optional<AuthResult> result;
    Actions settings;
    Actions login;
};

TEST_F(CacheFixture, BothMasterPasswordChecksAnswerEachOutcomeInOrder) {
    const AuthResult blocked = AuthResult::masterPasswordBlocked{};
    // success hides the input and finishes settings, or passes login. The invalid count 4 is
    // carried into both errors. blocked disables the state in both, with settings also hiding the
    // input, before the error. A throw shows only the translated sentence.
    const AuthCase cases[] = {
        {AuthResult::success{},
         {describe(AppAction::hideMasterPasswordInput{}), describe(AppAction::finishEnterMasterPasswordSettings{})},
         {describe(AppAction::setPassAuth{LoginAuthStatus::passedByMasterPassword})}},
        {AuthResult::invalidMasterPassword{4},
         {describe(AppAction::updateMasterPasswordError{MasterPassAuthError::invalidPass{4}})},
         {describe(AppAction::setMasterPassAuthError{MasterPassAuthError::invalidPass{4}})}},
        {blocked,
         {describe(AppAction::updateMasterPasswordState{MasterPasswordState::disabled}),
          describe(AppAction::hideMasterPasswordInput{}), describe(AppAction::handleError{blocked})},
         {describe(AppAction::updateMasterPasswordState{MasterPasswordState::disabled}),
          describe(AppAction::handleError{blocked})}},
        {std::nullopt,
         {describe(AppAction::updateMasterPasswordError{MasterPassAuthError::text{failureText}})},
         {describe(AppAction::setMasterPassAuthError{MasterPassAuthError::text{failureText}})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result ? c.result->description() : "failure");
        Services services;
        if (c.result) {
            // Times(2) because each case asks auth once from each middleware, with the same
            // password.
            EXPECT_CALL(*services.cache, auth(password.reveal())).Times(2).WillRepeatedly(Return(*c.result));
        } else {
            EXPECT_CALL(*services.cache, auth(password.reveal())).Times(2).WillRepeatedly(Throw(cacheError("auth(with:)")));
        }
        // No outcome, not even a blocked password, may erase the cache.
        EXPECT_CALL(*services.cache, eraseCache()).Times(0);
        auto settings = services.make<app::OnEnterMasterPasswordSettings>();
        auto login = services.make<OnValidateMasterPassword<AppAction>>();
        // The capture spans both runs, so the failure case can inspect everything either
        // middleware logged.
        LogCapture log;
        EXPECT_EQ(runToEnd<AppAction>(clock, *settings, AppAction::enterMasterPasswordSettings{password}), c.settings);
        EXPECT_EQ(runToEnd<AppAction>(clock, *login, AppAction::validateMasterPassword{password}), c.login);
        // A failed check shows only the sentence; what failed is in the log, whole.
        if (!c.result) {
            // The failed function's name must reach the log, while the password's text must not
            // appear in it anywhere.
            EXPECT_NE(log.text().find("auth(with:)"), std::string::npos) << log.text();
            EXPECT_EQ(log.text().find(password.reveal()), std::string::npos);
        }
    }
}

TEST_F(CacheFixture, SetupChangeAndDisable) {
    const auto failure = cacheError("initCache(with:)");
    const auto bioFailure = LaContextError(LaContextError::generalError{"setBioEnabled(_:)", 0, std::nullopt});
    // A set-up's success is an onboarding event, which the store follows during the onboarding.
    const auto setUp = describe(AppAction::onboardingEvent{app::OnboardingEvent::masterPasswordSetUp});
    // script sets the expected mock calls for one case, action is given to every middleware in
    // turn, and expected is what the single middleware that answers must emit.
    struct Case {
        std::string name;
        std::function<void(Services&)> script;
        AppAction action;
        Actions expected;
    };
    const Case cases[] = {
        {"setup", [](Services& s) { EXPECT_CALL(*s.cache, initCache(password.reveal())); },
         AppAction::setupMasterPassword{password},
         {describe(AppAction::updateMasterPasswordState{MasterPasswordState::enabled}), setUp}},
        {"setup", [](Services& s) {
             EXPECT_CALL(*s.cache, initCache(password.reveal()));
             // The backend returned by protection() is expected inside the enabled state that a
             // set-up reports.
             EXPECT_CALL(*s.cache, protection()).WillOnce(Return(DeviceKeyBackend::tpm));
         },
         AppAction::setupMasterPassword{password},
         {describe(AppAction::updateMasterPasswordState{MasterPasswordState::enabled, DeviceKeyBackend::tpm}), setUp}},
        // A failed set-up leaves the old cache whole (nothing to say) or erases it (the state
        // follows).
        {"setup fails, the old cache whole",
         [&](Services& s) {
             EXPECT_CALL(*s.cache, initCache(password.reveal())).WillOnce(Throw(failure));
             // After initCache throws, the middleware is expected to ask isMasterPasswordSet. true
             // yields only the error; false adds the disabled state after it.
             EXPECT_CALL(*s.cache, isMasterPasswordSet()).WillOnce(Return(true));
         },
         AppAction::setupMasterPassword{password}, {describe(AppAction::handleError{failure})}},
        {"setup fails, the cache erased",
         [&](Services& s) {
             EXPECT_CALL(*s.cache, initCache(password.reveal())).WillOnce(Throw(failure));
             EXPECT_CALL(*s.cache, isMasterPasswordSet()).WillOnce(Return(false));
         },
         AppAction::setupMasterPassword{password},
         {describe(AppAction::handleError{failure}), describe(AppAction::updateMasterPasswordState{MasterPasswordState::disabled})}},
        {"change", [](Services& s) { EXPECT_CALL(*s.cache, changePassword(password.reveal())); },
         AppAction::changeMasterPassword{password}, {}},
        {"change fails",
         [&](Services& s) { EXPECT_CALL(*s.cache, changePassword(password.reveal())).WillOnce(Throw(failure)); },
         AppAction::changeMasterPassword{password}, {describe(AppAction::handleError{failure})}},
        {"disable",
         [](Services& s) {
             ::testing::InSequence order;
             // InSequence requires the erasure before biometry is turned off; when the erasure
             // throws, setBioEnabled is never called.
             EXPECT_CALL(*s.cache, eraseCache());
             EXPECT_CALL(*s.biometrics, setBioEnabled(false));
         },
         AppAction::disableMasterPassword{}, {describe(AppAction::updateMasterPasswordState{MasterPasswordState::disabled})}},
        {"disable, erasure fails",
         [&](Services& s) {
             EXPECT_CALL(*s.cache, eraseCache()).WillOnce(Throw(failure));
             EXPECT_CALL(*s.biometrics, setBioEnabled(::testing::_)).Times(0);
         },
         AppAction::disableMasterPassword{}, {describe(AppAction::handleError{failure})}},
        // The cache is already gone: the state follows it after the alert.
        {"disable, preference fails",
         [&](Services& s) { EXPECT_CALL(*s.biometrics, setBioEnabled(false)).WillOnce(Throw(bioFailure)); },
         AppAction::disableMasterPassword{},
         {describe(AppAction::handleError{bioFailure}), describe(AppAction::updateMasterPasswordState{MasterPasswordState::disabled})}},
    };
    // Each action goes to all three middlewares and exactly one may return a stream, so each must
    // ignore the others' actions; waitUntilFinished collects that stream's actions until it ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Services services;
        c.script(services);
        std::vector<std::unique_ptr<app::AppMiddleware>> middlewares;
        middlewares.push_back(services.make<app::OnSetupMasterPassword>());
        middlewares.push_back(services.make<app::OnChangeMasterPassword>());
        middlewares.push_back(services.make<app::OnDisableMasterPassword>());
        int streams = 0;
        for (auto& middleware : middlewares) {
            if (auto stream = middleware->process(c.action)) {
                ++streams;
                EXPECT_EQ(Forwarded<AppAction>(clock, std::move(*stream)).waitUntilFinished(), c.expected);
            }
        }
        EXPECT_EQ(streams, 1);
    }
}

// Whoever reads the outcome of a master password's check, set-up or change may search memory
// for the password at once, while the task that used it has not been let go yet: by then the
// task holds no copy, whatever the outcome. A real master password is six digits: short enough
// for a string to keep it inside its own object, where a move copies it and leaves it behind,
// rather than in a buffer of its own that a move takes along. So every case runs with six
// digits too, searched whole (the search's pieces are longer), besides a long text.
TEST_F(CacheFixture, NoCopyOfTheMasterPasswordIsLeftWhenAnOutcomeIsTold) {
    // longText is well over six characters and sixDigits is exactly six, which the trace label
    // tells apart with size() == 6.
    const test_support::MaskedText longText("kv-Master-P2o6I0u4Y8t3");
    const test_support::MaskedText sixDigits("418257");
    using Make = std::function<AppAction(SecretText)>;
    using Script = std::function<void(Services&, Gate&)>;
    using Middleware = std::function<std::unique_ptr<app::AppMiddleware>(Services&)>;
    struct Case {
        std::string name;
        Script script;
        Middleware middleware;
        Make action;
    };
    // Builds a script in which auth blocks on the gate before answering, so the check is still
    // running with the password when the gate, also handed to runWatchingSecret, releases it.
    const auto authAnswers = [](AuthResult result) -> Script {
        return [result](Services& s, Gate& gate) {
            EXPECT_CALL(*s.cache, auth(::testing::An<const std::string&>())).WillOnce([&gate, result](const std::string&) {
                gate.wait();
                return result;
            });
        };
    };
    // Same hold for initCache and changePassword, which return nothing; fails makes the call throw
    // a cache error after the wait, so failure outcomes are searched as well.
    const auto held = [](Gate& gate, bool fails) {
        return [&gate, fails](const std::string&) {
            gate.wait();
            if (fails) {
                throw cacheError("held");
            }
        };
    };
    const Middleware unlocking = [](Services& s) { return s.make<OnValidateMasterPassword<AppAction>>(); };
    const Make unlock = [](SecretText secret) { return AppAction(AppAction::validateMasterPassword{std::move(secret)}); };
    const Middleware entering = [](Services& s) { return s.make<app::OnEnterMasterPasswordSettings>(); };
    const Make settings = [](SecretText secret) {
        return AppAction(AppAction::enterMasterPasswordSettings{std::move(secret)});
    };
    const Middleware settingUp = [](Services& s) { return s.make<app::OnSetupMasterPassword>(); };
    const Make setup = [](SecretText secret) { return AppAction(AppAction::setupMasterPassword{std::move(secret)}); };
    // A successful change is not a case because it emits nothing, which would leave no outcome to
    // search and fail the received check.
    const Case cases[] = {
        {"unlock, right", authAnswers(AuthResult::success{}), unlocking, unlock},
        {"unlock, wrong", authAnswers(AuthResult::invalidMasterPassword{2}), unlocking, unlock},
        {"unlock, blocked", authAnswers(AuthResult::masterPasswordBlocked{}), unlocking, unlock},
        {"settings, right", authAnswers(AuthResult::success{}), entering, settings},
        {"settings, wrong", authAnswers(AuthResult::invalidMasterPassword{2}), entering, settings},
        {"set-up",
         [&](Services& s, Gate& gate) { EXPECT_CALL(*s.cache, initCache(::testing::_)).WillOnce(held(gate, false)); },
         settingUp, setup},
        {"set-up fails",
         [&](Services& s, Gate& gate) { EXPECT_CALL(*s.cache, initCache(::testing::_)).WillOnce(held(gate, true)); },
         settingUp, setup},
        // A change that works tells nothing; one that fails tells its failure.
        {"change fails",
         [&](Services& s, Gate& gate) { EXPECT_CALL(*s.cache, changePassword(::testing::_)).WillOnce(held(gate, true)); },
         [](Services& s) { return s.make<app::OnChangeMasterPassword>(); },
         [](SecretText secret) { return AppAction(AppAction::changeMasterPassword{std::move(secret)}); }},
    };
    // Every case runs once per text, so both the six-digit and the long password are searched.
    for (const auto* typed : {&longText, &sixDigits}) {
        SCOPED_TRACE(typed->size() == 6 ? "six digits" : "a long text");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Services services;
            Gate gate;
            c.script(services, gate);
            const auto middleware = c.middleware(services);
            // received must hold an outcome, at least one search must have run on the task's
            // thread, and found must stay empty for the case to pass.
            const auto outcome = runWatchingSecret<AppAction>(clock, *middleware, *typed, gate, c.action);
            EXPECT_FALSE(outcome.received.empty());
            EXPECT_GE(outcome.searches, 1) << "no outcome was searched on the task's thread";
            EXPECT_EQ(outcome.found, "");
        }
    }
}

// Biometric unlock calls auth() with no password; success sets passedByBiometry, and a throw only
// sets the failed status, with no handleError.
TEST_F(CacheFixture, BiometricUnlockIsOnlyAStatus) {
    for (bool passes : {true, false}) {
        Services services;
        if (passes) {
            EXPECT_CALL(*services.cache, auth());
        } else {
            EXPECT_CALL(*services.cache, auth()).WillOnce(Throw(cacheError("auth()")));
        }
        auto middleware = services.make<OnValidateBio<AppAction>>();
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::validateBio{}),
                  Actions{describe(AppAction::setPassAuth{passes ? LoginAuthStatus::passedByBiometry : LoginAuthStatus::failed})});
    }
}

TEST_F(CacheFixture, SettingBiometryAnswersEachOutcome) {
    const auto onboarded = describe(AppAction::updateOnboardingStatus{OnboardingStatus::completed});
    const auto typeAction = describe(AppAction::updateBiometryType{BiometryType::touchID});
    const auto notAvailable = describe(AppAction::handleError{LaContextError(LaContextError::bioNotAvailable{})});
    const auto general = LaContextError(LaContextError::generalError{"setBioEnabled(_:)", 0, std::nullopt});
    // onboarding is the flag passed in setBiometry, and failure, when set, is thrown by
    // setBioEnabled.
    struct Case {
        bool enabled;
        bool onboarding;
        std::optional<LaContextError> failure;
        Actions expected;
    };
    // With onboarding set, updateOnboardingStatus comes first, except for bioNotAvailable and the
    // general error, which emit only handleError. A rejection emits the biometry type.
    // bioNotEnrolled emits the type and then the bioNotAvailable error.
    const Case cases[] = {
        {true, false, std::nullopt, {describe(AppAction::updateMasterPasswordState{MasterPasswordState::enabledWithBio})}},
        {false, false, std::nullopt, {describe(AppAction::updateMasterPasswordState{MasterPasswordState::enabled})}},
        {true, true, std::nullopt, {onboarded, describe(AppAction::updateMasterPasswordState{MasterPasswordState::enabledWithBio})}},
        {true, false, LaContextError::userRejectedBiometry{}, {typeAction}},
        {true, true, LaContextError::userRejectedBiometry{}, {onboarded, typeAction}},
        {true, false, LaContextError::bioNotEnrolled{}, {typeAction, notAvailable}},
        {true, true, LaContextError::bioNotEnrolled{}, {onboarded, typeAction, notAvailable}},
        {true, true, LaContextError::bioNotAvailable{}, {notAvailable}},
        {true, true, general, {describe(AppAction::handleError{general})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.failure ? c.failure->description() : "success") + (c.onboarding ? " onboarding" : ""));
        Services services;
        if (c.failure) {
            EXPECT_CALL(*services.biometrics, setBioEnabled(c.enabled)).WillOnce(Throw(*c.failure));
        } else {
            EXPECT_CALL(*services.biometrics, setBioEnabled(c.enabled));
        }
        // biometryType answers touchID so that typeAction matches whatever a failure case emits.
        ON_CALL(*services.biometrics, biometryType()).WillByDefault(Return(BiometryType::touchID));
        auto middleware = services.make<app::OnSetBiometry>();
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::setBiometry{c.enabled, c.onboarding}), c.expected);
    }
}

// A PIN kept under the serial counts only when it was saved for this very token: another token
// that shares the serial shown (it keeps 32 bits of the serial number), or an entry saved
// before the full number was kept, has no PIN here.
TEST_F(CacheFixture, StoredPinCheckAnswersExistAbsentOrTheError) {
    const auto failure = PinCodeStorageError(PinCodeStorageError::generalError{"getPin(for:)", 0, std::nullopt});
    // Builds a stored entry for token "A1" with the given serial number; nullopt models an entry
    // saved without the full number.
    const auto entry = [](std::optional<std::string> serialNumber) {
        return std::optional(PinEntry("A1", Bytes{1, 2, 3}, std::move(serialNumber)));
    };
    struct Case {
        std::function<void(MockPinCodeStorage&)> script;
        std::string expected;
    };
    // Only the entry whose serial number is "full-A1" counts as existing; another number, no
    // number, or no entry at all all answer absent, and a storage throw becomes handleError.
    const Case cases[] = {
        {[&](MockPinCodeStorage& s) { EXPECT_CALL(s, getPin("A1")).WillOnce(Return(entry("full-A1"))); },
         describe(AppAction::setPinExist{StoredPinState::exist})},
        {[&](MockPinCodeStorage& s) { EXPECT_CALL(s, getPin("A1")).WillOnce(Return(entry("another-A1"))); },
         describe(AppAction::setPinExist{StoredPinState::absent})},
        {[&](MockPinCodeStorage& s) { EXPECT_CALL(s, getPin("A1")).WillOnce(Return(entry(std::nullopt))); },
         describe(AppAction::setPinExist{StoredPinState::absent})},
        {[](MockPinCodeStorage& s) { EXPECT_CALL(s, getPin("A1")).WillOnce(Return(std::nullopt)); },
         describe(AppAction::setPinExist{StoredPinState::absent})},
        {[&](MockPinCodeStorage& s) { EXPECT_CALL(s, getPin("A1")).WillOnce(Throw(failure)); },
         describe(AppAction::handleError{failure})},
    };
    for (const auto& c : cases) {
        TokenServices services;
        // plug makes token "A1" known to the manager before its PIN is checked.
        services.manager->plug("A1");
        c.script(*services.pins);
        // The PIN check must not consult the master password cache in any case.
        EXPECT_CALL(*services.cache, isMasterPasswordSet()).Times(0);
        auto middleware = services.make<OnCheckHasPinForToken<AppAction>>();
        // Actions other than checkHasPinForToken yield no stream.
        EXPECT_FALSE(middleware->process(AppAction::validateBio{}));
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::checkHasPinForToken{"A1"}), Actions{c.expected});
    }
}

} // namespace
} // namespace keyvane::testing
