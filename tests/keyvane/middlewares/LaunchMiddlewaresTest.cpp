/*
 * Tests the two launch middlewares. OnAppLaunched receives one appLaunched action and is expected
 * to emit an onboarding decision (firstLaunch or enableExtension) and then five refresh actions.
 * OnHandleAppState is expected to repeat that refresh on each activation after the first.
 * LaunchFixture gives every refresh call a default answer through answerRefresh, and builds the
 * matching expected list through refreshActions, so a case overrides only the call it is about.
 * Within one test, each further case resets the previous middleware and calls services.renew()
 * before scripting new answers.
 */
#include "keyvane/middlewares/ApplicationActivity.h"
#include "keyvane/middlewares/OnAppLaunched.h"
#include "keyvane/middlewares/OnHandleAppState.h"
#include "shared/keychain/KeychainDamagedError.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/storage/PinCodeStorageError.h"
#include "shared/storage/TokenStorageError.h"
#include "MiddlewareHarness.h"

namespace keyvane::testing {
namespace {

using ::testing::InSequence;
using ::testing::Return;
using ::testing::Throw;

// clock is the executor the middleware streams run on; the tests drain it through runToEnd,
// runUntilIdle or Forwarded::waitForCount.
struct LaunchFixture : ::testing::Test {
    flowkeep::VirtualClockExecutor clock;
    Services services;

    // Every refresh step answers; each case changes one of them.
    void answerRefresh(bool masterSet, std::optional<bool> bio) {
        // ON_CALL sets answers without requiring the calls, so a case whose launch stops at a
        // thrown error does not fail for the calls it never reaches.
        ON_CALL(*services.pins, hasPins()).WillByDefault(Return(true));
        ON_CALL(*services.cache, isMasterPasswordSet()).WillByDefault(Return(masterSet));
        ON_CALL(*services.biometrics, isBioEnabled()).WillByDefault(Return(bio));
        ON_CALL(*services.biometrics, biometryType()).WillByDefault(Return(BiometryType::touchID));
        ON_CALL(*services.tokens, listTokens()).WillByDefault(Return(std::vector{sampleToken("A1")}));
        ON_CALL(*services.credentials, fetchAllCredentials()).WillByDefault(Return(std::vector{samplePasskey("A1", 1)}));
    }

    // The refresh order the tests expect: PIN presence, master password state, biometry type,
    // token list, credentials list. After the onboarding decision at index 0, the state is at
    // index 2.
    Actions refreshActions(MasterPasswordState state) const {
        return {describe(AppAction::setPinCacheHasPins{true}), describe(AppAction::updateMasterPasswordState{state}),
                describe(AppAction::updateBiometryType{BiometryType::touchID}),
                describe(AppAction::updateTokenList{{sampleToken("A1")}}),
                describe(AppAction::updateCredentialsList{{samplePasskey("A1", 1)}})};
    }
};

// Takes first by value and appends rest, so nested concat calls build one expected list without
// changing their inputs.
Actions concat(Actions first, const Actions& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

TEST_F(LaunchFixture, OnboardingDecisionComesFirstThenTheFiveStateActions) {
    // stored is written under onboardingStatus before the launch (nullopt writes nothing),
    // erasesCache says whether eraseCache must run once, first is the expected leading action, and
    // unreadable makes the defaults fail to read.
    struct Case {
        std::string name;
        std::optional<PreferenceValue> stored;
        bool erasesCache;
        std::string first;
        bool unreadable = false;
    };
    // Only an empty store expects the cache erased. Only the integer 4 expects
    // enableExtension{false}. The integers 0, 3 and 7, the text "4" and an unreadable file all
    // expect firstLaunch with the cache kept.
    const Case cases[] = {
        {"nothing stored", std::nullopt, true, describe(AppAction::firstLaunch{})},
        {"4", std::int64_t{4}, false, describe(AppAction::enableExtension{false})},
        {"0", std::int64_t{0}, false, describe(AppAction::firstLaunch{})},
        {"3", std::int64_t{3}, false, describe(AppAction::firstLaunch{})},
        {"7", std::int64_t{7}, false, describe(AppAction::firstLaunch{})},
        // Damage is not a first start: the onboarding resumes from its default step and the
        // PIN cache stays.
        {"a text", std::string("4"), false, describe(AppAction::firstLaunch{})},
        {"an unreadable file", std::nullopt, false, describe(AppAction::firstLaunch{}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New mocks for each case, so calls and expectations from the previous case do not count
        // here.
        services.renew();
        answerRefresh(true, std::nullopt);
        if (c.stored) {
            services.defaults->setValue(*c.stored, UserDefaultsKey::onboardingStatus);
        }
        services.defaults->unreadable = c.unreadable;
        {
            // InSequence requires any expected eraseCache to come before hasPins, so the erasure
            // is done before the refresh reads the PIN storage.
            InSequence order;
            EXPECT_CALL(*services.cache, eraseCache()).Times(c.erasesCache ? 1 : 0);
            EXPECT_CALL(*services.pins, hasPins()).WillOnce(Return(true));
        }
        auto middleware = services.make<app::OnAppLaunched>();
        // Every case reads the master password as set with no biometry flag, so the refresh part
        // always expects the enabled state.
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::appLaunched{}),
                  concat({c.first}, refreshActions(MasterPasswordState::enabled)));
    }
}

// A PIN cache whose keychain file cannot be read unlocks nothing, at a first start (which
// cannot erase it) or a later one (which cannot read it): the start goes on, the lists are
// loaded with the master password off, and the damage is handed on to be told.
TEST_F(LaunchFixture, ADamagedKeychainFileIsSaidAndTheStartGoesOnWithTheLists) {
    // Both errors wrap the same KeychainDamagedError and differ only in the function named, so
    // each expected action shows which call failed.
    const auto damagedAt = [](const char* function) {
        return PinCodeCacheError::general(function, AnyError(KeychainDamagedError("/group/keychain-group.json")));
    };
    const auto erased = damagedAt("eraseCache()");
    const auto read = damagedAt("isMasterPasswordSet()");
    const auto damage = [](const PinCodeCacheError& error) { return describe(AppAction::pinCacheUnreadable{error}); };

    // The first start: the erasure fails, and the master password is read as set.
    answerRefresh(true, std::nullopt);
    // At a first start the failed erasure is reported as pinCacheUnreadable right after
    // firstLaunch, and the full refresh still follows with the state enabled, unlike a
    // handleError, which ends the launch.
    EXPECT_CALL(*services.cache, eraseCache()).WillOnce(Throw(erased));
    auto first = services.make<app::OnAppLaunched>();
    EXPECT_EQ(runToEnd<AppAction>(clock, *first, AppAction::appLaunched{}),
              concat({describe(AppAction::firstLaunch{}), damage(erased)}, refreshActions(MasterPasswordState::enabled)));

    // A later start: reading the cache fails.
    first.reset();
    services.renew();
    answerRefresh(true, true);
    services.defaults->set(4, UserDefaultsKey::onboardingStatus);
    // At a later start isMasterPasswordSet throws, so the state is expected as disabled and
    // protection() is never asked. Here the pinCacheUnreadable action comes after the refresh
    // rather than before it.
    ON_CALL(*services.cache, isMasterPasswordSet()).WillByDefault(Throw(read));
    EXPECT_CALL(*services.cache, protection()).Times(0);
    auto later = services.make<app::OnAppLaunched>();
    EXPECT_EQ(runToEnd<AppAction>(clock, *later, AppAction::appLaunched{}),
              concat({describe(AppAction::enableExtension{false})},
                     concat(refreshActions(MasterPasswordState::disabled), {damage(read)})));
}

// An unset master password gives disabled even with biometry on; a set one gives enabledWithBio
// only when the flag is true, and a nullopt flag counts like false.
TEST_F(LaunchFixture, MasterPasswordStateFollowsCacheAndBiometryFlag) {
    struct Case {
        bool masterSet;
        std::optional<bool> bio;
        MasterPasswordState expected;
    };
    for (const auto& c : {Case{false, true, MasterPasswordState::disabled}, Case{true, std::nullopt, MasterPasswordState::enabled},
                          Case{true, false, MasterPasswordState::enabled}, Case{true, true, MasterPasswordState::enabledWithBio}}) {
        services.renew();
        answerRefresh(c.masterSet, c.bio);
        services.defaults->set(4, UserDefaultsKey::onboardingStatus);
        auto middleware = services.make<app::OnAppLaunched>();
        const auto actions = runToEnd<AppAction>(clock, *middleware, AppAction::appLaunched{});
        // Six actions are one onboarding decision plus the five refresh actions, which puts the
        // state at index 2.
        ASSERT_EQ(actions.size(), 6u);
        EXPECT_EQ(actions[2], describe(AppAction::updateMasterPasswordState{c.expected}));
    }
}

TEST_F(LaunchFixture, FailuresStopTheLaunchWithOneError) {
    const auto pinsFailure = PinCodeStorageError(PinCodeStorageError::generalError{"hasPins()", 0, std::nullopt});
    const auto tokensFailure = TokenStorageError(TokenStorageError::generalError{"listTokens()", 0, std::nullopt});

    answerRefresh(false, std::nullopt);
    // Nothing is stored, so this is a first start. A failing erasure ends the stream with only
    // handleError: no firstLaunch, and hasPins is never reached.
    EXPECT_CALL(*services.cache, eraseCache()).WillOnce(Throw(cacheError("eraseCache()")));
    EXPECT_CALL(*services.pins, hasPins()).Times(0);
    auto first = services.make<app::OnAppLaunched>();
    EXPECT_EQ(runToEnd<AppAction>(clock, *first, AppAction::appLaunched{}),
              Actions{describe(AppAction::handleError{cacheError("eraseCache()")})});

    first.reset();
    services.renew();
    answerRefresh(false, std::nullopt);
    services.defaults->set(4, UserDefaultsKey::onboardingStatus);
    // At a later start the onboarding decision is already out before hasPins throws, so the error
    // follows it and nothing else does.
    EXPECT_CALL(*services.pins, hasPins()).WillOnce(Throw(pinsFailure));
    auto second = services.make<app::OnAppLaunched>();
    EXPECT_EQ(runToEnd<AppAction>(clock, *second, AppAction::appLaunched{}),
              (Actions{describe(AppAction::enableExtension{false}), describe(AppAction::handleError{pinsFailure})}));

    second.reset();
    services.renew();
    answerRefresh(false, std::nullopt);
    services.defaults->set(4, UserDefaultsKey::onboardingStatus);
    // When listTokens throws, the actions emitted before it stay (decision, pins, state, biometry
    // type) and the error is fifth; credentials are never fetched.
    EXPECT_CALL(*services.tokens, listTokens()).WillOnce(Throw(tokensFailure));
    EXPECT_CALL(*services.credentials, fetchAllCredentials()).Times(0);
    auto launched = services.make<app::OnAppLaunched>();
    const auto actions = runToEnd<AppAction>(clock, *launched, AppAction::appLaunched{});
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[3], describe(AppAction::updateBiometryType{BiometryType::touchID}));
    EXPECT_EQ(actions[4], describe(AppAction::handleError{tokensFailure}));
}

TEST_F(LaunchFixture, EachActivationAfterTheFirstRefreshesInOrderAndFailuresAreSilent) {
    answerRefresh(true, true);
    app::ApplicationActivity activity;
    auto middleware = services.make<app::OnHandleAppState>(activity);
    // Any action other than appLaunched yields no stream.
    EXPECT_FALSE(middleware->process(AppAction::startMonitoring{}));
    auto stream = middleware->process(AppAction::appLaunched{});
    ASSERT_TRUE(stream);
    Forwarded<AppAction> forwarded(clock, std::move(*stream));

    // The first activation stands for the launch itself, which OnAppLaunched already refreshes, so
    // nothing is forwarded.
    activity.postBecameActive(); // the start itself
    clock.runUntilIdle();
    EXPECT_TRUE(forwarded.received().empty());

    // Of the three activations, the second finds listTokens throwing.
    EXPECT_CALL(*services.tokens, listTokens())
        .WillOnce(Return(std::vector{sampleToken("A1")}))
        .WillOnce(Throw(TokenStorageError(TokenStorageError::generalError{"listTokens()", 0, std::nullopt})))
        .WillOnce(Return(std::vector{sampleToken("A1")}));
    activity.postBecameActive();
    activity.postBecameActive();
    activity.postBecameActive();
    const auto refresh = refreshActions(MasterPasswordState::enabledWithBio);
    // The failed refresh keeps only the three actions before listTokens and adds no handleError.
    // That makes the failure silent, and the third activation refreshes in full again.
    const Actions failed(refresh.begin(), refresh.begin() + 3);
    const auto expected = concat(concat(refresh, failed), refresh);
    EXPECT_EQ(forwarded.waitForCount(expected.size()), expected);
    EXPECT_FALSE(forwarded.finished()) << "the stream stays open for later activations";
}

} // namespace
} // namespace keyvane::testing
