/*
 * Tests the onboarding middlewares by building mocked Services (extension, biometrics, PIN cache,
 * pins, user defaults), making one middleware from them and running an action to its end on the
 * virtual clock. Each run is compared by the descriptions of the actions it yields. One test
 * instead wires OnSetupMasterPassword and OnUpdateUserDefaults into an AppStore, so the status
 * they produce is checked both in the reduced state and in the stored preferences. The last test
 * checks that these middlewares give no stream for actions they do not handle.
 */
#include "keyvane/middlewares/OnEnableExtension.h"
#include "keyvane/middlewares/OnFirstLaunch.h"
#include "keyvane/middlewares/OnResetPersistentData.h"
#include "keyvane/middlewares/OnSetupMasterPassword.h"
#include "keyvane/middlewares/OnUpdateUserDefaults.h"
#include "shared/keychain/KeychainDamagedError.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/middlewares/OnSyncingButtonPressed.h"
#include "keyvane/state/AppStore.h"
#include "MiddlewareHarness.h"

namespace keyvane::testing {
namespace {

using ::testing::Return;
using ::testing::Throw;

// The clock is shared by every case of a test, while table-driven cases build their own Services
// so that stored keys and mock expectations of one case never carry into the next.
struct OnboardingFixture : ::testing::Test {
    flowkeep::VirtualClockExecutor clock;
    Services services;
};

// Maps each stored onboarding number to the step the first launch resumes at. Absent, 0, -1 and 7
// restart: masterPassword when the extension is on, enableExtension when it is off. Then 1 gives
// payAttention, 2 gives masterPassword even with the extension off, 4 gives completed, and 3 gives
// biometry unless biometry is reported on, which gives completed.
TEST_F(OnboardingFixture, FirstLaunchResumesAtTheStepTheStoredStatusGives) {
    struct Case {
        std::optional<std::int64_t> stored;
        bool extensionOn;
        std::optional<bool> bio;
        OnboardingStatus expected;
    };
    const Case cases[] = {
        {std::nullopt, true, std::nullopt, OnboardingStatus::masterPassword},
        {std::nullopt, false, std::nullopt, OnboardingStatus::enableExtension},
        {0, true, std::nullopt, OnboardingStatus::masterPassword},
        {7, false, std::nullopt, OnboardingStatus::enableExtension},
        {-1, true, std::nullopt, OnboardingStatus::masterPassword},
        {1, true, std::nullopt, OnboardingStatus::payAttention},
        {2, false, std::nullopt, OnboardingStatus::masterPassword},
        {3, false, true, OnboardingStatus::completed},
        {3, true, false, OnboardingStatus::biometry},
        {3, true, std::nullopt, OnboardingStatus::biometry},
        {4, false, std::nullopt, OnboardingStatus::completed},
    };
    for (const auto& c : cases) {
        // Failures are labelled with the stored number, or "nothing stored" when the key is left
        // absent.
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "nothing stored");
        Services fresh;
        if (c.stored) {
            // Only cases with a value write the key, so the absent cases really read an empty
            // preference.
            fresh.defaults->set(*c.stored, UserDefaultsKey::onboardingStatus);
        }
        ON_CALL(*fresh.extension, isEnabled()).WillByDefault(Return(c.extensionOn));
        // The biometry answer is optional, and the empty answer must resume like an explicit false
        // (both give biometry at 3).
        ON_CALL(*fresh.biometrics, isBioEnabled()).WillByDefault(Return(c.bio));
        auto middleware = fresh.make<app::OnFirstLaunch>();
        // Exactly one action is expected: the status update with the resumed step.
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::firstLaunch{}),
                  Actions{describe(AppAction::updateOnboardingStatus{c.expected})});
    }
}

// The store alone, with no view model: a master password set up during the onboarding moves it
// on to the step that follows (kept in the preferences); one set up outside it (the settings)
// or a set-up that fails moves nothing.
TEST_F(OnboardingFixture, AMasterPasswordSetUpMovesTheOnboardingOnInTheStoreAlone) {
    // Thrown by initCache in the failing case only.
    const auto failure = cacheError("initCache(with:)");
    struct Case {
        std::string name;
        app::OnboardingState onboarding;
        BiometryType biometry;
        bool fails;
        std::optional<OnboardingStatus> expected;
        // The number expected under onboardingStatus afterwards, or nullopt when nothing may be
        // written. A successful set-up with a sensor stores 3 (biometry), one without a sensor
        // stores 4 (completed), the same numbers the first-launch table reads back.
        std::optional<std::int64_t> stored;
    };
    const Case cases[] = {
        {"during the onboarding, with a sensor", {OnboardingStatus::masterPassword, true}, BiometryType::touchID, false,
         OnboardingStatus::biometry, 3},
        {"during the onboarding, without a sensor", {OnboardingStatus::masterPassword, true}, BiometryType::none, false,
         OnboardingStatus::completed, 4},
        {"during the onboarding, the set-up fails", {OnboardingStatus::masterPassword, true}, BiometryType::touchID,
         true, OnboardingStatus::masterPassword, std::nullopt},
        {"in the settings after the onboarding", {OnboardingStatus::completed, false}, BiometryType::touchID, false,
         OnboardingStatus::completed, std::nullopt},
        {"in the settings, the onboarding not shown", {OnboardingStatus::masterPassword, false},
         BiometryType::none, false, OnboardingStatus::masterPassword, std::nullopt},
        {"before the first-launch decision", {std::nullopt, false}, BiometryType::touchID, false, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Services fresh;
        if (c.fails) {
            // The failing set-up throws from initCache exactly once. isMasterPasswordSet still
            // answers true, yet the state must end disabled.
            EXPECT_CALL(*fresh.cache, initCache(::testing::_)).WillOnce(Throw(failure));
            ON_CALL(*fresh.cache, isMasterPasswordSet()).WillByDefault(Return(true));
        }
        app::AppState state;
        state.navigationState.onboardingState = c.onboarding;
        state.biometryType = c.biometry;
        // OnSetupMasterPassword comes first. OnUpdateUserDefaults persists the status update that
        // reaches it through the store.
        app::AppStore store(state, app::AppReducer{},
                            {fresh.make<app::OnSetupMasterPassword>(), fresh.make<app::OnUpdateUserDefaults>()}, clock);
        store.send(AppAction::setupMasterPassword{SecretText("135790")});
        // Waits until no middleware is still forwarding a stream. ASSERT stops the case before any
        // state is read if a stream never ends.
        ASSERT_TRUE(clock.runUntil([&] {
            for (std::size_t i = 0; i < store.middlewareCount(); ++i) {
                if (store.isForwarding(i)) {
                    return false;
                }
            }
            return true;
        }));
        // Only the failing set-up leaves the master password disabled, whatever the onboarding
        // step.
        EXPECT_EQ(store.state().masterPasswordState, c.fails ? MasterPasswordState::disabled : MasterPasswordState::enabled);
        EXPECT_EQ(store.state().navigationState.onboardingState.onboardingStatus, c.expected);
        EXPECT_EQ(fresh.defaults->value<std::int64_t>(UserDefaultsKey::onboardingStatus), c.stored);
    }
}

// OnUpdateUserDefaults writes inside process itself and returns no stream. Biometry is stored as
// 3, and an unrelated action leaves that value untouched.
TEST_F(OnboardingFixture, StatusIsStoredInsideProcessAndNoStreamIsAnswered) {
    auto middleware = services.make<app::OnUpdateUserDefaults>();
    EXPECT_FALSE(middleware->process(AppAction::updateOnboardingStatus{OnboardingStatus::biometry}));
    EXPECT_EQ(services.defaults->value<std::int64_t>(UserDefaultsKey::onboardingStatus), 3);
    EXPECT_FALSE(middleware->process(AppAction::firstLaunch{}));
    EXPECT_EQ(services.defaults->value<std::int64_t>(UserDefaultsKey::onboardingStatus), 3);
}

TEST_F(OnboardingFixture, ResetForgetsPreferencesErasesTheCacheAndReadsTheStateBack) {
    services.defaults->set(4, UserDefaultsKey::onboardingStatus);
    services.defaults->set(true, UserDefaultsKey::isBioEnabled);
    // The cache read back: set or not, its file damaged (it unlocks nothing), or failing
    // otherwise (told, and the state keeps what it showed).
    const auto damaged =
        PinCodeCacheError::general("isMasterPasswordSet()", AnyError(KeychainDamagedError("/group/keychain-group.json")));
    // An ordinary cache failure, unlike the damaged-file one, is reported as an error instead of
    // being read as "not set".
    const auto unreadable = cacheError("isMasterPasswordSet()");
    struct Case {
        bool eraseFails;
        bool hasPinsAfter;
        // A function so that a case can throw from the read-back instead of answering.
        std::function<bool()> masterSetAfter;
        std::string last;
    };
    // Cases: erase succeeds with nothing left (disabled). Erase fails but pins and a master
    // password remain (enabled). A damaged file (disabled). Another failure (handleError). The
    // erase failure itself is never the reported action.
    const Case cases[] = {
        {false, false, [] { return false; }, describe(AppAction::updateMasterPasswordState{MasterPasswordState::disabled})},
        {true, true, [] { return true; }, describe(AppAction::updateMasterPasswordState{MasterPasswordState::enabled})},
        {true, true, [&]() -> bool { throw damaged; },
         describe(AppAction::updateMasterPasswordState{MasterPasswordState::disabled})},
        {true, true, [&]() -> bool { throw unreadable; }, describe(AppAction::handleError{unreadable})},
    };
    for (const auto& c : cases) {
        Services fresh;
        fresh.defaults->set(4, UserDefaultsKey::onboardingStatus);
        fresh.defaults->set(true, UserDefaultsKey::isBioEnabled);
        if (c.eraseFails) {
            EXPECT_CALL(*fresh.cache, eraseCache()).WillOnce(Throw(cacheError("eraseCache()")));
        } else {
            EXPECT_CALL(*fresh.cache, eraseCache());
        }
        ON_CALL(*fresh.pins, hasPins()).WillByDefault(Return(c.hasPinsAfter));
        // The std::function serves as the mock's action, so every call runs it and may throw.
        ON_CALL(*fresh.cache, isMasterPasswordSet()).WillByDefault(c.masterSetAfter);
        auto middleware = fresh.make<app::OnResetPersistentData>();
        // Every case yields the pins flag first, then the master password outcome.
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::resetPersistentData{}),
                  (Actions{describe(AppAction::setPinCacheHasPins{c.hasPinsAfter}), c.last}));
        // Both preferences are removed in every case, including when the cache erase throws.
        EXPECT_FALSE(fresh.defaults->storedValue(UserDefaultsKey::onboardingStatus));
        EXPECT_FALSE(fresh.defaults->storedValue(UserDefaultsKey::isBioEnabled));
    }
}

// Already on: startSync with no request. Off: one request, then startSync on consent or a
// userDeniedExtensionRequest error on refusal.
TEST_F(OnboardingFixture, SyncingNeedsTheExtensionOnOrTheUsersConsent) {
    struct Case {
        bool enabled;
        int requests;
        bool agreed;
        std::string expected;
    };
    const Case cases[] = {
        {true, 0, false, describe(AppAction::startSync{})},
        {false, 1, true, describe(AppAction::startSync{})},
        {false, 1, false,
         describe(AppAction::handleError{ExtensionError(ExtensionError::userDeniedExtensionRequest{})})},
    };
    for (const auto& c : cases) {
        Services fresh;
        EXPECT_CALL(*fresh.extension, isEnabled()).WillOnce(Return(c.enabled));
        // Times(c.requests) makes any request while the extension is already on fail the case.
        EXPECT_CALL(*fresh.extension, requestToTurnOnExtension()).Times(c.requests).WillRepeatedly(Return(c.agreed));
        auto middleware = fresh.make<OnSyncingButtonPressed<AppAction>>();
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::syncingButtonPressed{}), Actions{c.expected});
    }
}

// isEnabled must never be called, and the user is asked exactly once. Only during onboarding does
// the answer move the step: consent to masterPassword, refusal to payAttention. Outside onboarding
// nothing is yielded.
TEST_F(OnboardingFixture, EnablingTheExtensionAlwaysAsksAndMovesOnboardingOnlyDuringOnboarding) {
    struct Case {
        bool isOnboarding;
        bool agreed;
        Actions expected;
    };
    const Case cases[] = {
        {true, true, {describe(AppAction::updateOnboardingStatus{OnboardingStatus::masterPassword})}},
        {true, false, {describe(AppAction::updateOnboardingStatus{OnboardingStatus::payAttention})}},
        {false, true, {}},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        Services fresh;
        EXPECT_CALL(*fresh.extension, isEnabled()).Times(0);
        EXPECT_CALL(*fresh.extension, requestToTurnOnExtension()).WillOnce(Return(c.agreed));
        auto middleware = fresh.make<app::OnEnableExtension>();
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::enableExtension{c.isOnboarding}), c.expected);
    }
}

// The user agreed but the agreement could not be written: the file's error is reported (its
// alert names the file), neither as a refusal nor as a start; the onboarding stays on its step.
TEST_F(OnboardingFixture, AnAgreementThatCannotBeWrittenIsReportedWithTheFilesError) {
    // A file error of the symbolic-link kind, thrown where the agreement is requested.
    const FileError unwritable("/group/credential-identities.json", "is a symbolic link; refused",
                               FileError::Kind::symbolicLink);
    // Both middlewares must yield this same description, neither a startSync nor a denial.
    const auto reported = describe(AppAction::handleError{unwritable});
    {
        Services fresh;
        EXPECT_CALL(*fresh.extension, isEnabled()).WillOnce(Return(false));
        EXPECT_CALL(*fresh.extension, requestToTurnOnExtension()).WillOnce(Throw(unwritable));
        auto middleware = fresh.make<OnSyncingButtonPressed<AppAction>>();
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::syncingButtonPressed{}), Actions{reported});
    }
    // No status update follows in either mode, so the onboarding stays on its step.
    for (const bool isOnboarding : {true, false}) {
        Services fresh;
        EXPECT_CALL(*fresh.extension, requestToTurnOnExtension()).WillOnce(Throw(unwritable));
        auto middleware = fresh.make<app::OnEnableExtension>();
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::enableExtension{isOnboarding}), Actions{reported})
            << (isOnboarding ? "onboarding" : "later");
    }
}

// appLaunched and startSync are not handled by any of the four, and each process answers an empty
// optional.
TEST_F(OnboardingFixture, OtherActionsGetNoStream) {
    auto first = services.make<app::OnFirstLaunch>();
    auto reset = services.make<app::OnResetPersistentData>();
    auto sync = services.make<OnSyncingButtonPressed<AppAction>>();
    auto enable = services.make<app::OnEnableExtension>();
    for (const AppAction& action : {AppAction(AppAction::appLaunched{}), AppAction(AppAction::startSync{})}) {
        EXPECT_FALSE(first->process(action));
        EXPECT_FALSE(reset->process(action));
        EXPECT_FALSE(sync->process(action));
        EXPECT_FALSE(enable->process(action));
    }
}

} // namespace
} // namespace keyvane::testing
