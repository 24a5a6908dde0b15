#include "TokenFakes.h"
#include "flowkeep/Store.h"
#include "keyvane/state/AppReducer.h"
#include "keyvane/state/AppState.h"
#include "keyvane/middlewares/OnDeleteCredentials.h"
#include "keyvane/middlewares/OnDeleteToken.h"
#include "shared/passkeys/PasskeyManagerError.h"
#include "shared/keychain/KeychainDamagedError.h"
#include "shared/pin_cache/PinCodeCacheError.h"
#include "shared/middlewares/OnEnumerateKeys.h"
#include "shared/middlewares/OnLoginToken.h"
#include "shared/middlewares/TokenMonitoring.h"
#include "shared/redux/TokenMonitoringError.h"
#include "shared/redux/TokenNotListedError.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/identities/CredentialIdentityStoreError.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/storage/CredentialsStorage.h"
#include "shared/storage/CredentialsStorageError.h"
#include "shared/storage/ModelContainer.h"
#include "shared/storage/Sqlite.h"
#include "shared/storage/TokenStorage.h"
#include "shared/storage/TokenStorageError.h"

#include "FullDisk.h"
#include "middlewares/SecretWatch.h"
#include "keyvane/middlewares/StateRefresh.h"
#include "shared/copies/PasskeyCopies.h"
#include "files/TemporaryGroupDirectory.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

namespace keyvane::testing {
namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::Throw;
using namespace std::chrono_literals;

// Counts what the collector moves onto the main executor, so a test knows when an event sent
// from the monitoring thread has arrived there.
// While held, posted jobs wait here instead, so a test can act between a step and the steps
// that it posts.
class CountingExecutor final : public flowkeep::MainExecutor {
public:
    explicit CountingExecutor(flowkeep::VirtualClockExecutor& clock) : clock_(clock) {}
    ~CountingExecutor() override { endReferences(); }
    void post(Job job) override {
        {
            std::lock_guard lock(mutex_);
            if (held_) {
                waiting_.push_back(std::move(job));
                return;
            }
        }
        clock_.post(std::move(job));
        ++posts;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // Posts what waited, in order, and stops holding. Answers how many jobs waited.
    std::size_t release() {
        std::vector<Job> waiting;
        {
            std::lock_guard lock(mutex_);
            held_ = false;
            waiting.swap(waiting_);
        }
        for (auto& job : waiting) {
            post(std::move(job));
        }
        return waiting.size();
    }
    TimerId postAfter(std::chrono::milliseconds delay, Job job) override { return clock_.postAfter(delay, std::move(job)); }
    void cancel(TimerId timer) override { clock_.cancel(timer); }
    bool isMainThread() const override { return clock_.isMainThread(); }
    std::atomic<int> posts{0};

private:
    flowkeep::VirtualClockExecutor& clock_;
    std::mutex mutex_;
    bool held_ = false;
    std::vector<Job> waiting_;
};

std::string added(const std::string& serial, std::optional<std::uint64_t> freeMemory = 1024) {
    std::ostringstream out;
    out << TokenMonitoringEvent(TokenMonitoringEvent::addConnectedToken{fakeTokenInfo(serial, freeMemory)});
    return out.str();
}
std::string removed(const std::string& serial) {
    std::ostringstream out;
    out << TokenMonitoringEvent(TokenMonitoringEvent::removeToken{serial});
    return out.str();
}
std::string list(const std::vector<std::string>& events) {
    std::string text = "receiveTokenEvents([";
    const char* separator = "";
    for (const auto& event : events) {
        text += separator + event;
        separator = ", ";
    }
    return text + "])";
}

struct MonitoringFixture : ::testing::Test {
    flowkeep::VirtualClockExecutor clock;
    CountingExecutor executor{clock};
    TokenServices services;
    std::shared_ptr<TokenMonitoringGate> gate = std::make_shared<TokenMonitoringGate>();
    std::unique_ptr<OnStartMonitoring<AppAction>> start = services.make<OnStartMonitoring<AppAction>>(executor, gate);
    std::unique_ptr<OnStopMonitoring<AppAction>> stop = services.make<OnStopMonitoring<AppAction>>(gate);

    // Ends a monitoring that the test left running, so its work lets go of the services.
    void TearDown() override { services.manager->stopMonitoring(); }

    // Starts a run and waits for its first list: the tokens of the manager's initial scan
    // (none here), at once.
    Forwarded<AppAction> startMonitoring() {
        auto stream = start->process(AppAction::startMonitoring{});
        EXPECT_TRUE(stream);
        Forwarded<AppAction> forwarded(clock, std::move(*stream));
        EXPECT_TRUE(clock.runUntil([&] { return services.manager->monitoring(); }));
        EXPECT_EQ(forwarded.waitForCount(1), Actions{list({})});
        return forwarded;
    }
    // Sends the event and waits until it has reached the main executor.
    void sendEvent(Pkcs11TokenEvent event) {
        const int expectedPosts = executor.posts.load() + 1;
        services.manager->sendEvent(std::move(event));
        ASSERT_TRUE(clock.runUntil([&] { return executor.posts.load() >= expectedPosts; }));
        clock.runUntilIdle();
    }
};

TEST_F(MonitoringFixture, EventsCloserThanTheDueTimeShareOneListInArrivalOrder) {
    services.manager->plug("A1");
    services.manager->plug("B2", std::nullopt, true); // free memory cannot be read
    auto forwarded = startMonitoring();
    sendEvent(Pkcs11TokenEvent::added{"A1"});
    clock.advance(600ms);
    sendEvent(Pkcs11TokenEvent::added{"B2"});
    clock.advance(999ms);
    clock.runUntilIdle();
    EXPECT_EQ(forwarded.received(), Actions{list({})}) << "the list waits 1000 ms after its last event";
    sendEvent(Pkcs11TokenEvent::removed{"A1"});
    clock.advance(1000ms);
    clock.runUntilIdle();
    EXPECT_EQ(forwarded.received(),
              (Actions{list({}), list({added("A1"), added("B2", std::nullopt), removed("A1")})}));

    sendEvent(Pkcs11TokenEvent::removed{"B2"});
    clock.advance(1000ms);
    clock.runUntilIdle();
    EXPECT_EQ(forwarded.received().back(), list({removed("B2")})) << "the next event starts a new list";
}

// The tokens present when monitoring starts are the run's first list, yielded as soon as the
// manager's initial scan is over, without the due time (the clock never moves here); what
// changes afterwards is gathered as before.
TEST_F(MonitoringFixture, TheTokensPresentAtTheStartComeAtOnceInOneList) {
    services.manager->plug("A1");
    services.manager->plug("B2");
    services.manager->presentAtStart = {"A1", "C3", "B2"}; // C3 is gone before it can be read
    auto stream = start->process(AppAction::startMonitoring{});
    ASSERT_TRUE(stream);
    Forwarded<AppAction> forwarded(clock, std::move(*stream));
    EXPECT_EQ(forwarded.waitForCount(1), Actions{list({added("A1"), added("B2")})});

    sendEvent(Pkcs11TokenEvent::removed{"A1"});
    clock.advance(999ms);
    clock.runUntilIdle();
    EXPECT_EQ(forwarded.received().size(), 1u) << "a later change waits for the due time";
    clock.advance(1ms);
    clock.runUntilIdle();
    EXPECT_EQ(forwarded.received().back(), list({removed("A1")}));
}

TEST_F(MonitoringFixture, AnArrivalWhoseTokenIsGoneIsSkippedAndMonitoringGoesOn) {
    services.manager->plug("B2");
    auto forwarded = startMonitoring();
    services.manager->sendEvent(Pkcs11TokenEvent::added{"A1"}); // never plugged: no token to read
    sendEvent(Pkcs11TokenEvent::added{"B2"});
    clock.advance(1000ms);
    clock.runUntilIdle();
    EXPECT_EQ(forwarded.received(), (Actions{list({}), list({added("B2")})}));
    EXPECT_FALSE(forwarded.finished());
}

TEST_F(MonitoringFixture, FailuresEndMonitoringWithOneErrorAndDropTheOpenList) {
    const auto failure = Pkcs11Error(Pkcs11Error::internalError{"C_GetSlotList", 0, std::nullopt, 0x30});
    services.manager->plug("A1");
    auto forwarded = startMonitoring();
    sendEvent(Pkcs11TokenEvent::added{"A1"});
    services.manager->fail(failure);
    const auto ended = describe(AppAction::handleError{TokenMonitoringError(failure)});
    EXPECT_EQ(forwarded.waitUntilFinished(), (Actions{list({}), ended}));
    clock.advance(2000ms);
    clock.runUntilIdle();
    EXPECT_EQ(forwarded.received().size(), 2u);

    // A run that cannot start sees no token: it says so before its error.
    services.manager->startFailure = failure;
    auto failed = start->process(AppAction::startMonitoring{});
    ASSERT_TRUE(failed);
    EXPECT_EQ(Forwarded<AppAction>(clock, std::move(*failed)).waitUntilFinished(),
              (Actions{list({}), ended}));
}

TEST_F(MonitoringFixture, StoppingDeliversNothingMoreEvenBeforeTheStreamEnds) {
    services.manager->plug("A1");
    auto forwarded = startMonitoring();
    sendEvent(Pkcs11TokenEvent::added{"A1"});
    auto stopped = stop->process(AppAction::stopMonitoring{});
    ASSERT_TRUE(stopped);
    // The list's due time passes before the manager's stream has ended.
    clock.advance(1000ms);
    clock.runUntilIdle();
    EXPECT_EQ(forwarded.received(), Actions{list({})});
    EXPECT_EQ(Forwarded<AppAction>(clock, std::move(*stopped)).waitUntilFinished(), Actions{});
    EXPECT_EQ(services.manager->stops, 1);
    EXPECT_EQ(forwarded.waitUntilFinished(), Actions{list({})});

    // Stopping while nothing is monitored still tells the manager.
    auto again = stop->process(AppAction::stopMonitoring{});
    EXPECT_EQ(Forwarded<AppAction>(clock, std::move(*again)).waitUntilFinished(), Actions{});
    EXPECT_EQ(services.manager->stops, 2);
    EXPECT_FALSE(start->process(AppAction::stopMonitoring{}));
    EXPECT_FALSE(stop->process(AppAction::startMonitoring{}));
}

// The login window closes right after a login: the list that the collector emits just before
// the stop is forwarded only after it, and must not bring the tokens back.
TEST_F(MonitoringFixture, AListOfAStoppedRunNeverReachesTheState) {
    flowkeep::Store<app::AppState, AppAction> store(app::AppState{}, app::AppReducer{}, {std::move(start), std::move(stop)},
                                                    executor);
    const auto connected = [&] {
        std::vector<std::string> serials;
        for (const auto& token : store.state().loginViewState.connectedTokens) {
            serials.push_back(token.serial);
        }
        return serials;
    };
    const auto reported = [&] { return store.state().loginViewState.tokensReported; };
    services.manager->plug("A1");
    store.send(AppAction::startMonitoring{});
    ASSERT_TRUE(clock.runUntil(reported));
    sendEvent(Pkcs11TokenEvent::added{"A1"});

    executor.hold();
    clock.advance(1000ms); // the list is emitted; its delivery waits as a later step
    store.send(AppAction::stopMonitoring{});
    ASSERT_EQ(executor.release(), 1u);
    ASSERT_TRUE(clock.runUntil([&] { return services.manager->stops == 1 && !store.isForwarding(0); }));
    clock.runUntilIdle();
    EXPECT_EQ(connected(), std::vector<std::string>{});

    // The next run's lists are taken.
    store.send(AppAction::startMonitoring{});
    ASSERT_TRUE(clock.runUntil(reported));
    sendEvent(Pkcs11TokenEvent::added{"A1"});
    clock.advance(1000ms);
    ASSERT_TRUE(clock.runUntil([&] { return !connected().empty(); }));
    EXPECT_EQ(connected(), std::vector<std::string>{"A1"});
}

// Start and stop reach the manager in the order they were sent, also when a stop takes a
// while: a stop overtaken by a newer start would end the new run.
TEST_F(MonitoringFixture, AStopNeverEndsANewerStart) {
    auto first = startMonitoring();
    // The stop lingers, giving a newer start every chance to reach the manager first.
    services.manager->beforeStop = [&] {
        const auto deadline = std::chrono::steady_clock::now() + 200ms;
        while (services.manager->starts < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    };
    auto stopped = stop->process(AppAction::stopMonitoring{});
    auto restarted = start->process(AppAction::startMonitoring{});
    ASSERT_TRUE(stopped && restarted);
    Forwarded<AppAction> second(clock, std::move(*restarted));
    EXPECT_EQ(Forwarded<AppAction>(clock, std::move(*stopped)).waitUntilFinished(), Actions{});
    EXPECT_EQ(first.waitUntilFinished(), Actions{list({})});
    ASSERT_TRUE(clock.runUntil([&] { return services.manager->starts == 2; }));
    services.manager->beforeStop = nullptr;
    EXPECT_TRUE(services.manager->monitoring()) << "the newer run was ended by the older stop";
    EXPECT_FALSE(second.finished());
}

// The monitoring's work outlives the main executor when a window (or a test) goes away first:
// its end must not reach the executor that is gone.
TEST_F(MonitoringFixture, AMonitoringThatEndsAfterItsMainExecutorLeavesItAlone) {
    std::optional<CountingExecutor> shortLived(std::in_place, clock);
    auto ownStart = services.make<OnStartMonitoring<AppAction>>(*shortLived, gate);
    services.manager->plug("A1");
    auto stream = ownStart->process(AppAction::startMonitoring{});
    ASSERT_TRUE(stream);
    Forwarded<AppAction> forwarded(clock, std::move(*stream));
    ASSERT_TRUE(clock.runUntil([&] { return services.manager->monitoring(); }));
    services.manager->sendEvent(Pkcs11TokenEvent::added{"A1"});
    ASSERT_TRUE(clock.runUntil([&] { return shortLived->posts.load() == 1; }));
    clock.runUntilIdle(); // the list waits for its due time

    ownStart.reset();
    shortLived.reset();
    services.manager->stopMonitoring();
    EXPECT_EQ(forwarded.waitUntilFinished(), Actions{list({})});
    clock.advance(2000ms);
    EXPECT_EQ(forwarded.received(), Actions{list({})}) << "the first list only, which needs no collector";
}

struct LoginFixture : ::testing::Test {
    flowkeep::VirtualClockExecutor clock;
    TokenServices services;
    const std::string serial = "A1";

    Actions login(std::optional<std::string> pin) {
        auto middleware = services.make<OnLoginToken<AppAction>>();
        std::optional<SecretText> secret;
        if (pin) {
            secret.emplace(*pin);
        }
        return runToEnd<AppAction>(clock, *middleware, AppAction::performLoginOnToken{serial, secret});
    }
};

TEST_F(LoginFixture, EachOutcomeOfTheLoginGivesItsActionsInOrder) {
    const auto success = describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::success{}});
    const auto tokenList = describe(AppAction::updateTokenList{{fakeTokenInfo("A1")}});
    const auto locked = TokenLoginManagerError(TokenLoginManagerError::pinLocked{});
    const auto cacheFailure = cacheError("savePin(for:pin:)");
    const auto damagedCache =
        PinCodeCacheError::general("isMasterPasswordSet()", AnyError(KeychainDamagedError("/group/keychain-group.json")));
    const auto listFailure = TokenStorageError(TokenStorageError::generalError{"listTokens()", 0, std::nullopt});
    struct Case {
        std::string name;
        std::optional<std::string> pin;
        std::function<void(TokenServices&)> script;
        Actions expected;
    };
    const Case cases[] = {
        {"typed PIN, no master password", "1234",
         [](TokenServices& s) {
             InSequence order;
             EXPECT_CALL(*s.login, login("A1", "1234"));
             EXPECT_CALL(*s.tokens, syncToken(fakeTokenInfo("A1")));
             EXPECT_CALL(*s.tokens, listTokens()).WillOnce(Return(std::vector{fakeTokenInfo("A1")}));
             EXPECT_CALL(*s.cache, savePin(_, _, _)).Times(0);
         },
         {success, tokenList}},
        {"cached PIN with a master password is saved again", std::nullopt,
         [](TokenServices& s) {
             InSequence order;
             EXPECT_CALL(*s.cache, getPin("A1", "full-A1")).WillOnce(Return("9999"));
             EXPECT_CALL(*s.login, login("A1", "9999"));
             EXPECT_CALL(*s.cache, isMasterPasswordSet()).WillOnce(Return(true));
             EXPECT_CALL(*s.cache, savePin("A1", "9999", "full-A1"));
             EXPECT_CALL(*s.tokens, listTokens()).WillOnce(Return(std::vector{fakeTokenInfo("A1")}));
         },
         {describe(AppAction::setPinCacheHasPins{true}), success, tokenList}},
        {"wrong typed PIN leaves the cache alone", "0000",
         [](TokenServices& s) {
             EXPECT_CALL(*s.login, login("A1", "0000"))
                 .WillOnce(Throw(TokenLoginManagerError(TokenLoginManagerError::incorrectPin{3})));
             EXPECT_CALL(*s.cache, deletePin(_)).Times(0);
         },
         {describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::incorrect{3}})}},
        {"refused cached PIN is forgotten", std::nullopt,
         [](TokenServices& s) {
             EXPECT_CALL(*s.cache, getPin("A1", "full-A1")).WillOnce(Return("9999"));
             EXPECT_CALL(*s.login, login("A1", "9999"))
                 .WillOnce(Throw(TokenLoginManagerError(TokenLoginManagerError::incorrectPin{std::nullopt})));
             EXPECT_CALL(*s.cache, deletePin("A1")).WillOnce(Throw(cacheError("deletePin(for:)")));
         },
         {describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::incorrect{std::nullopt}})}},
        {"locked token", "1234",
         [&](TokenServices& s) { EXPECT_CALL(*s.login, login("A1", "1234")).WillOnce(Throw(locked)); },
         {describe(AppAction::handleError{locked}),
          describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::incorrect{0}})}},
        {"token not found", "1234",
         [](TokenServices& s) {
             EXPECT_CALL(*s.login, login("A1", "1234"))
                 .WillOnce(Throw(TokenLoginManagerError(TokenLoginManagerError::tokenNotFound{})));
         },
         {describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}})}},
        {"nothing cached", std::nullopt,
         [](TokenServices& s) {
             EXPECT_CALL(*s.cache, getPin("A1", "full-A1")).WillOnce(Throw(cacheError("getPin(for:)")));
             EXPECT_CALL(*s.login, login(_, _)).Times(0);
         },
         {describe(AppAction::handleError{cacheError("getPin(for:)")})}},
        {"saving the PIN fails", "1234",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.cache, isMasterPasswordSet()).WillOnce(Return(true));
             EXPECT_CALL(*s.cache, savePin("A1", "1234", "full-A1")).WillOnce(Throw(cacheFailure));
             EXPECT_CALL(*s.tokens, syncToken(_)).Times(0);
         },
         {describe(AppAction::handleError{cacheFailure})}},
        // A PIN cache whose file is damaged cannot save the PIN, which the token took: the
        // login goes on without it, and says so before its verdict.
        {"the cache's file is damaged", "1234",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.cache, isMasterPasswordSet()).WillOnce(Throw(damagedCache));
             EXPECT_CALL(*s.cache, savePin(_, _, _)).Times(0);
             EXPECT_CALL(*s.tokens, syncToken(fakeTokenInfo("A1")));
         },
         {describe(AppAction::pinCacheUnreadable{damagedCache}), success, tokenList}},
        {"the cache's file is damaged at the save", "1234",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.cache, isMasterPasswordSet()).WillOnce(Return(true));
             EXPECT_CALL(*s.cache, savePin("A1", "1234", "full-A1")).WillOnce(Throw(damagedCache));
         },
         {describe(AppAction::pinCacheUnreadable{damagedCache}), success, tokenList}},
        {"token pulled out after the login", "1234", [](TokenServices& s) { s.manager->unplug("A1"); },
         {describe(AppAction::handleError{TextError("pkcsManager.getToken returned nil during token appearance")})}},
        {"listing fails after success", "1234",
         [&](TokenServices& s) { EXPECT_CALL(*s.tokens, listTokens()).WillOnce(Throw(listFailure)); },
         {success, describe(AppAction::handleError{listFailure})}},
        // An empty PIN would spend one of the token's few tries: the token is never asked.
        {"empty typed PIN", "",
         [](TokenServices& s) {
             EXPECT_CALL(*s.login, login(_, _)).Times(0);
             EXPECT_CALL(*s.cache, savePin(_, _, _)).Times(0);
         },
         {describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}})}},
        {"empty cached PIN", std::nullopt,
         [](TokenServices& s) {
             EXPECT_CALL(*s.cache, getPin("A1", "full-A1")).WillOnce(Return(""));
             EXPECT_CALL(*s.login, login(_, _)).Times(0);
             EXPECT_CALL(*s.cache, deletePin(_)).Times(0);
         },
         {describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.renew();
        services.manager->plug("A1");
        ON_CALL(*services.tokens, listTokens()).WillByDefault(Return(std::vector{fakeTokenInfo("A1")}));
        c.script(services);
        EXPECT_EQ(login(c.pin), c.expected);
    }
}

// Whoever reads the login's verdict may search memory for the PIN at once, while the login's
// task has not been let go yet: by every outcome, typed or cached, the task holds no copy.
TEST_F(LoginFixture, NoCopyOfThePinIsLeftWhenAnOutcomeIsTold) {
    const test_support::MaskedText pin("kv-Login-W3e7R1t5Y9u2");
    struct Case {
        std::string name;
        bool typed;
        std::function<void(TokenServices&, Gate&)> script;
        std::string firstOutcome;
    };
    const auto heldThenAnswers = [&](Gate& gate, std::function<void()> answer = [] {}) {
        return [&gate, answer](const std::string&, const std::string&) {
            gate.wait();
            answer();
        };
    };
    const auto cached = [&](TokenServices& s, Gate& gate) {
        EXPECT_CALL(*s.cache, getPin("A1", "full-A1")).WillOnce([&](const std::string&, const std::string&) {
            gate.wait();
            return pin.reveal();
        });
    };
    const Case cases[] = {
        {"typed, logged in", true,
         [&](TokenServices& s, Gate& gate) { EXPECT_CALL(*s.login, login("A1", _)).WillOnce(heldThenAnswers(gate)); },
         describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::success{}})},
        {"typed, logged in and cached", true,
         [&](TokenServices& s, Gate& gate) {
             EXPECT_CALL(*s.login, login("A1", _)).WillOnce(heldThenAnswers(gate));
             EXPECT_CALL(*s.cache, isMasterPasswordSet()).WillOnce(Return(true));
         },
         describe(AppAction::setPinCacheHasPins{true})},
        {"typed, refused", true,
         [&](TokenServices& s, Gate& gate) {
             EXPECT_CALL(*s.login, login("A1", _)).WillOnce(heldThenAnswers(gate, [] {
                 throw TokenLoginManagerError(TokenLoginManagerError::incorrectPin{2});
             }));
         },
         describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::incorrect{2}})},
        {"typed, locked", true,
         [&](TokenServices& s, Gate& gate) {
             EXPECT_CALL(*s.login, login("A1", _)).WillOnce(heldThenAnswers(gate, [] {
                 throw TokenLoginManagerError(TokenLoginManagerError::pinLocked{});
             }));
         },
         describe(AppAction::handleError{TokenLoginManagerError(TokenLoginManagerError::pinLocked{})})},
        {"typed, the cache fails", true,
         [&](TokenServices& s, Gate& gate) {
             EXPECT_CALL(*s.login, login("A1", _)).WillOnce(heldThenAnswers(gate));
             EXPECT_CALL(*s.cache, isMasterPasswordSet()).WillOnce(Return(true));
             EXPECT_CALL(*s.cache, savePin(_, _, _)).WillOnce(Throw(cacheError("savePin(for:pin:)")));
         },
         describe(AppAction::handleError{cacheError("savePin(for:pin:)")})},
        {"cached, logged in", false,
         [&](TokenServices& s, Gate& gate) {
             cached(s, gate);
             EXPECT_CALL(*s.cache, isMasterPasswordSet()).WillOnce(Return(true));
         },
         describe(AppAction::setPinCacheHasPins{true})},
        {"cached, refused", false,
         [&](TokenServices& s, Gate& gate) {
             cached(s, gate);
             EXPECT_CALL(*s.login, login("A1", _))
                 .WillOnce(Throw(TokenLoginManagerError(TokenLoginManagerError::incorrectPin{1})));
         },
         describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::incorrect{1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.renew();
        services.manager->plug("A1");
        ON_CALL(*services.tokens, listTokens()).WillByDefault(Return(std::vector{fakeTokenInfo("A1")}));
        Gate gate;
        c.script(services, gate);
        auto middleware = services.make<OnLoginToken<AppAction>>();
        const auto outcome = runWatchingSecret<AppAction>(clock, *middleware, pin, gate, [&](SecretText secret) {
            std::optional<SecretText> typed;
            if (c.typed) {
                typed.emplace(std::move(secret));
            }
            return AppAction(AppAction::performLoginOnToken{serial, std::move(typed)});
        });
        ASSERT_FALSE(outcome.received.empty());
        EXPECT_EQ(outcome.received.front(), c.firstOutcome);
        EXPECT_GE(outcome.searches, 1) << "no outcome was searched on the task's thread";
        EXPECT_EQ(outcome.found, "");
    }
}

TEST_F(LoginFixture, ATokenWhoseFreeMemoryCannotBeReadIsRecordedWithout) {
    services.manager->plug("A1", std::nullopt, true);
    EXPECT_CALL(*services.tokens, syncToken(fakeTokenInfo("A1", std::nullopt)));
    login("1234");
}

struct PasskeyFixture : ::testing::Test {
    flowkeep::VirtualClockExecutor clock;
    const std::vector<PasskeyCredentials> onToken{samplePasskey("A1", 1), samplePasskey("A1", 2)};
    const std::vector<PasskeyCredentials> stored{samplePasskey("A1", 1), samplePasskey("A1", 2), samplePasskey("B2", 3)};
    const PasskeyManagerError tokenFailure = PasskeyManagerError(PasskeyManagerError::tokenNotFound{});
    const CredentialsStorageError storageFailure =
        CredentialsStorageError(CredentialsStorageError::generalError{"deleteCredentials(_:)", 0, std::nullopt});
};

// The listing writes the token's records only when they differ from it (a full disk does not
// stop a listing whose records hold what the token lists), then publishes every stored one.
TEST_F(PasskeyFixture, ListingStoresThePasskeysAndPublishesEveryStoredOne) {
    const auto identityFailure = TextError("identity store refused");
    const std::vector<PasskeyCredentials> before{samplePasskey("A1", 1), samplePasskey("B2", 3)};
    std::vector<ListedPasskey> listed;
    for (const auto& passkey : onToken) {
        listed.push_back(ListedPasskey{passkey, Pkcs11Object(0, 0, nullptr)});
    }
    struct Case {
        std::string name;
        std::function<void(TokenServices&)> script;
        Actions expected;
    };
    const Case cases[] = {
        {"success",
         [&](TokenServices& s) {
             InSequence order;
             EXPECT_CALL(*s.passkeys, listPasskeys("A1")).WillOnce(Return(listed));
             // Read to compare, for the published list, then for the state.
             EXPECT_CALL(*s.credentials, fetchAllCredentials()).WillOnce(Return(before));
             EXPECT_CALL(*s.credentials, updateCredentials(onToken, "A1"));
             EXPECT_CALL(*s.credentials, fetchAllCredentials()).WillOnce(Return(stored));
             EXPECT_CALL(*s.identities, published(stored));
             EXPECT_CALL(*s.credentials, fetchAllCredentials()).WillOnce(Return(stored));
         },
         {describe(AppAction::dismissLoginView{}), describe(AppAction::updateCredentialsList{stored, ReadStamp{}, "A1"})}},
        {"the records hold the listing already",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.passkeys, listPasskeys("A1")).WillOnce(Return(listed));
             ON_CALL(*s.credentials, fetchAllCredentials()).WillByDefault(Return(stored));
             EXPECT_CALL(*s.credentials, updateCredentials(_, _)).Times(0);
         },
         {describe(AppAction::dismissLoginView{}), describe(AppAction::updateCredentialsList{stored, ReadStamp{}, "A1"})}},
        {"token fails",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.passkeys, listPasskeys("A1")).WillOnce(Throw(tokenFailure));
             EXPECT_CALL(*s.credentials, updateCredentials(_, _)).Times(0);
         },
         {describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}}),
          describe(AppAction::setPassAuth{LoginAuthStatus::unknown}),
          describe(AppAction::handleError{TokenNotListedError(tokenFailure), FailedWork::loginFollowUp})}},
        // The records are written: the list shows them, the alert says what was not published.
        {"identity store fails",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.passkeys, listPasskeys("A1")).WillOnce(Return(listed));
             ON_CALL(*s.credentials, fetchAllCredentials()).WillByDefault(Return(stored));
             // Once by the listing, once more by the read of the list (the copies write what
             // waits at each operation).
             EXPECT_CALL(*s.identities, published(stored)).Times(2).WillRepeatedly(Throw(identityFailure));
         },
         {describe(AppAction::dismissLoginView{}), describe(AppAction::updateCredentialsList{stored, ReadStamp{}, "A1"}),
          describe(AppAction::handleError{identityFailure, FailedWork::loginFollowUp})}},
        // Records that still name passkey 4 of A1, which the token no longer holds, and lack
        // passkey 2: the list shows the token's passkeys as listed, with B2's records, and the
        // identities are published without passkey 4. The token does not count as listed.
        {"the records cannot be written",
         [&](TokenServices& s) {
             const std::vector<PasskeyCredentials> staleRecords{samplePasskey("A1", 1), samplePasskey("A1", 4),
                                                                samplePasskey("B2", 3)};
             EXPECT_CALL(*s.passkeys, listPasskeys("A1")).WillOnce(Return(listed));
             ON_CALL(*s.credentials, fetchAllCredentials()).WillByDefault(Return(staleRecords));
             EXPECT_CALL(*s.credentials, updateCredentials(onToken, "A1")).WillOnce(Throw(storageFailure));
             ON_CALL(*s.credentials, deleteCredentials(_)).WillByDefault(Throw(storageFailure)); // the disk is full
             EXPECT_CALL(*s.identities, published(std::vector{samplePasskey("A1", 1), samplePasskey("B2", 3)}));
         },
         {describe(AppAction::dismissLoginView{}),
          describe(AppAction::updateCredentialsList{
              {samplePasskey("B2", 3), samplePasskey("A1", 1), samplePasskey("A1", 2)}, ReadStamp{}}),
          describe(AppAction::handleError{storageFailure, FailedWork::loginFollowUp})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenServices services;
        c.script(services);
        auto middleware = services.make<OnEnumerateKeys<AppAction>>();
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::enumerateCredentials{"A1"}), c.expected);
    }
}

// A refusal of the token partway (it destroys one object per call) is a deletion of those
// whose key went: the copies and the list drop them, the alert says that the others stayed, and
// the login is asked again. A refusal once every key went is a deletion, listed again.
TEST_F(PasskeyFixture, DeletionRemovesFromTokenAndRecordsThenListsAgain) {
    const app::CredentialsDeleteRequest request{{Bytes{1}, Bytes{2}}, "A1"};
    const auto relist = describe(AppAction::enumerateCredentials{"A1", 2});
    const auto removed = describe(AppAction::removeDeletedCredentials{request, {}});
    const std::vector<PasskeyCredentials> remaining{samplePasskey("B2", 3)};
    const auto lockFailure = CredentialsStorageError::general("withTokenRecordsLocked(_:_:)", "no lock");
    const auto refusal = PasskeyManagerError::general("deleteCredentials(_:serial:)", "CKR_DEVICE_ERROR");
    const auto partway = PasskeyManagerError(PasskeyManagerError::partlyDeleted{{Bytes{1}}, {Bytes{2}}, refusal});
    const auto afterEveryKey = PasskeyManagerError(PasskeyManagerError::partlyDeleted{{Bytes{1}, Bytes{2}}, {}, refusal});
    struct Case {
        std::string name;
        std::function<void(TokenServices&)> script;
        Actions expected;
    };
    const Case cases[] = {
        {"success",
         [&](TokenServices& s) {
             InSequence order;
             EXPECT_CALL(*s.passkeys, deleteCredentials(request.credsIds, "A1"));
             EXPECT_CALL(*s.credentials, deleteCredentials(request.credsIds));
             EXPECT_CALL(*s.credentials, fetchAllCredentials()).WillOnce(Return(remaining));
             EXPECT_CALL(*s.identities, published(remaining));
         },
         {removed, relist}},
        {"token refuses",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.passkeys, deleteCredentials(_, _)).WillOnce(Throw(tokenFailure));
             EXPECT_CALL(*s.credentials, deleteCredentials(_)).Times(0);
             EXPECT_CALL(*s.identities, published(_)).Times(0);
         },
         {describe(AppAction::setPassAuth{LoginAuthStatus::unknown}),
          describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}}),
          describe(AppAction::handleError{tokenFailure, FailedWork::loginFollowUp})}},
        {"the records lock cannot be taken",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.credentials, withTokenRecordsLocked("A1", _)).WillOnce(Throw(lockFailure));
             EXPECT_CALL(*s.passkeys, deleteCredentials(_, _)).Times(0);
             EXPECT_CALL(*s.identities, published(_)).Times(0);
         },
         {describe(AppAction::handleError{lockFailure, FailedWork::loginFollowUp})}},
        {"the token refuses partway",
         [&](TokenServices& s) {
             InSequence order;
             EXPECT_CALL(*s.passkeys, deleteCredentials(request.credsIds, "A1")).WillOnce(Throw(partway));
             EXPECT_CALL(*s.credentials, deleteCredentials(std::set{Bytes{1}}));
             EXPECT_CALL(*s.credentials, fetchAllCredentials()).WillOnce(Return(std::vector{stored[1], stored[2]}));
             EXPECT_CALL(*s.identities, published(std::vector{stored[1], stored[2]}));
         },
         {describe(AppAction::removeDeletedCredentials{app::CredentialsDeleteRequest{{Bytes{1}}, "A1"}, {}}),
          describe(AppAction::setPassAuth{LoginAuthStatus::unknown}),
          describe(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}}),
          describe(AppAction::handleError{partway, FailedWork::loginFollowUp})}},
        {"the token refuses once every key went",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.passkeys, deleteCredentials(request.credsIds, "A1")).WillOnce(Throw(afterEveryKey));
             EXPECT_CALL(*s.credentials, deleteCredentials(request.credsIds));
             EXPECT_CALL(*s.credentials, fetchAllCredentials()).WillOnce(Return(remaining));
             EXPECT_CALL(*s.identities, published(remaining));
         },
         {removed, relist}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenServices services;
        c.script(services);
        auto middleware = services.make<app::OnDeleteCredentials>();
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::deleteCredentials{request}), c.expected);
    }
}

// What a middleware yields for the action, as the actions themselves.
std::vector<AppAction> yieldedActions(flowkeep::VirtualClockExecutor& clock, flowkeep::Middleware<AppAction>& middleware,
                                      const AppAction& action) {
    auto stream = middleware.process(action);
    EXPECT_TRUE(stream);
    if (!stream) {
        return {};
    }
    auto yielded = std::make_shared<std::vector<AppAction>>();
    auto forwarding = std::move(*stream).forward(clock, [yielded](AppAction action) { yielded->push_back(action); });
    EXPECT_TRUE(clock.runUntil([&] { return !forwarding.isActive(); }));
    return *yielded;
}

// What a deletion yields.
std::vector<AppAction> deletionActions(flowkeep::VirtualClockExecutor& clock, app::OnDeleteCredentials& middleware,
                                       const app::CredentialsDeleteRequest& request) {
    return yieldedActions(clock, middleware, AppAction::deleteCredentials{request});
}

// The state of the main window after a confirmed deletion of passkeys 1 and 2 of token A1: its
// login sheet open for it, the three passkeys listed.
app::AppState deletionState(const std::vector<PasskeyCredentials>& listed, const app::CredentialsDeleteRequest& request) {
    app::AppState state;
    state.credentialListState.credentials = listed;
    state.navigationState.loginPurpose = app::LoginPuprose::deleteCredentials{request};
    return state;
}

std::vector<Bytes> listedKeys(const app::AppState& state) {
    std::vector<Bytes> keys;
    for (const auto& passkey : state.credentialListState.credentials) {
        keys.push_back(passkey.keyId);
    }
    return keys;
}

// Once the token has deleted the passkeys, the deletion is done: a records or identity store
// that cannot be written no longer hides that. The list drops them, the login sheet closes, no
// listing follows (it would fail the same way and its alert would replace this one), and the
// alert says they are deleted, which copy was not updated, and why. The identities are
// published without them even while their records stay.
TEST_F(PasskeyFixture, ADeletionWhoseCopiesCannotBeWrittenSaysThePasskeysAreDeleted) {
    const app::CredentialsDeleteRequest request{{Bytes{1}, Bytes{2}}, "A1"};
    const auto diskFull =
        CredentialsStorageError::general("deleteCredentials(_:)", SqliteError(SQLITE_FULL, "database or disk is full"));
    FileError immutable("/group/.credential-identities.json.tmp-XXXXXX", "create a temporary file: Operation not permitted");
    immutable.systemError = EPERM;
    const auto readOnly = CredentialIdentityStoreError::general("update(_:)", AnyError(immutable));
    struct Case {
        std::string name;
        bool recordsFail;
        bool identitiesFail;
        const char* messageKey;
        const char* why;
    };
    const Case cases[] = {
        {"the records", true, false, "Alert_DeletedNotUpdated_Records_Description", "Alert_WriteFailure_DiskFull"},
        {"the identities", false, true, "Alert_DeletedNotUpdated_Identities_Description",
         "Alert_WriteFailure_ReadOnly"},
        {"both", true, true, "Alert_DeletedNotUpdated_Both_Description", "Alert_WriteFailure_DiskFull"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenServices services;
        EXPECT_CALL(*services.passkeys, deleteCredentials(request.credsIds, "A1"));
        if (c.recordsFail) {
            EXPECT_CALL(*services.credentials, deleteCredentials(request.credsIds)).WillOnce(Throw(diskFull));
        }
        // The records as they are after the deletion (or, failed, as they were).
        ON_CALL(*services.credentials, fetchAllCredentials())
            .WillByDefault(Return(c.recordsFail ? stored : std::vector{stored[2]}));
        EXPECT_CALL(*services.identities, published(std::vector{stored[2]}))
            .WillOnce([&](const std::vector<PasskeyCredentials>&) {
                if (c.identitiesFail) {
                    throw readOnly;
                }
            });
        auto middleware = services.make<app::OnDeleteCredentials>();
        const auto yielded = deletionActions(clock, *middleware, request);

        Actions names;
        app::AppState state = deletionState(stored, request);
        for (const auto& action : yielded) {
            names.push_back(action.description().substr(0, action.description().find('(')));
            state = app::AppReducer{}.reduce(state, action);
        }
        EXPECT_EQ(names, (Actions{"removeDeletedCredentials", "dismissLoginView", "handleError"}));
        EXPECT_EQ(listedKeys(state), std::vector<Bytes>{Bytes{3}});
        EXPECT_FALSE(state.navigationState.loginPurpose.has_value()) << "the login sheet stays open";
        ASSERT_TRUE(state.navigationState.alert.has_value());
        const AppAlert& alert = *state.navigationState.alert;
        EXPECT_EQ(alert.kind(), AppAlert::deletedNotUpdated);
        EXPECT_STREQ(alert.messageKey(), c.messageKey);
        EXPECT_NE(alert.title(), AppAlert(AppAlert::unknownError).title());
        EXPECT_TRUE(alert.message().contains(LocalizedStrings::text(c.why))) << alert.message().toStdString();
        EXPECT_TRUE(alert.message().contains(QStringLiteral("2 passkeys"))) << alert.message().toStdString();
    }
}

// What the launch and every activation of the window load (StateRefresh), as a middleware.
class StateRefreshRun final : public flowkeep::Middleware<AppAction> {
public:
    explicit StateRefreshRun(app::StateRefresh refresh) : refresh_(std::move(refresh)) {}
    std::optional<flowkeep::ActionStream<AppAction>> process(const AppAction&) override {
        return flowkeep::runTask<AppAction>([refresh = refresh_](const flowkeep::ActionSink<AppAction>& sink) { refresh.run(sink); });
    }

private:
    app::StateRefresh refresh_;
};

// The passkeys that a refresh's actions list.
std::vector<Bytes> refreshedKeys(const std::vector<AppAction>& actions) {
    std::vector<Bytes> keys;
    for (const auto& action : actions) {
        if (const auto* list = action.as<AppAction::updateCredentialsList>()) {
            keys.clear();
            for (const auto& passkey : list->credentials) {
                keys.push_back(passkey.keyId);
            }
        }
    }
    return keys;
}

// The same on the real record store and identity file of a group folder. A full disk keeps
// both copies as they were; an identity file that is a symbolic link is named, never written
// through, while the records lose the passkey. The deleted passkey never comes back: the
// window's refresh on each activation does not list it, and tries the copies' writes again
// until one succeeds (the disk has room again).
TEST_F(PasskeyFixture, ADeletionOnAFullDiskOrBesideALinkIsSaidDeletedAndLeavesTheListWithout) {
    const app::CredentialsDeleteRequest request{{Bytes{1}}, "A1"};
    struct Case {
        std::string name;
        bool fullDisk; // else the identity file is a link
        std::vector<Bytes> recordsAfter;
        const char* messageKey;
    };
    const Case cases[] = {
        {"a full disk", true, {Bytes{1}, Bytes{2}, Bytes{3}}, "Alert_DeletedNotUpdated_Both_Description"},
        {"the identity file is a link", false, {Bytes{2}, Bytes{3}}, "Alert_DeletedNotUpdated_Identities_Description"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TemporaryGroupDirectory group;
        const auto identityFile = group.path() / "credential-identities.json";
        const auto target = group.path() / "elsewhere.json";
        const auto container = std::make_shared<const ModelContainer>();
        const auto tokens = std::make_shared<TokenStorage>(container);
        const auto records = std::make_shared<CredentialsStorage>(container);
        const auto identities = std::make_shared<CredentialIdentityStore>();
        tokens->syncToken(sampleToken("A1"));
        tokens->syncToken(sampleToken("B2"));
        records->updateCredentials(onToken, "A1");
        records->updateCredentials({stored[2]}, "B2");
        AutofillExtensionHelper().setEnabled(true);
        identities->update([&] { return records->fetchAllCredentials(); });
        ASSERT_EQ(identities->publishedIdentities().size(), 3u);
        if (!c.fullDisk) {
            std::filesystem::rename(identityFile, target);
            std::filesystem::create_symlink(target, identityFile);
        }
        const std::string targetBefore = c.fullDisk ? "" : test_support::TemporaryGroupDirectory::readAll(target);

        TokenServices services;
        EXPECT_CALL(*services.passkeys, deleteCredentials(request.credsIds, "A1"));
        std::unique_ptr<app::OnDeleteCredentials> middleware;
        std::unique_ptr<StateRefreshRun> activation;
        {
            // One set of copies for the program, as its composition root installs.
            DependencyScope scope;
            services.fillAll(scope);
            scope.set<CredentialsStorageProtocol>(credentialsStorage, records)
                .set<CredentialIdentityStoreProtocol>(credentialIdentityStore, identities)
                .set<TokenStorageProtocol>(tokenStorage, tokens);
            scope.set<PasskeyCopiesProtocol>(passkeyCopies,
                                             std::make_shared<PasskeyCopies>(services.passkeys, records, identities));
            middleware = std::make_unique<app::OnDeleteCredentials>();
            activation = std::make_unique<StateRefreshRun>(app::StateRefresh::fromDependencies());
        }
        const auto activate = [&] { return refreshedKeys(yieldedActions(clock, *activation, AppAction::appLaunched{})); };
        std::vector<AppAction> yielded;
        {
            std::optional<FullDisk> full;
            if (c.fullDisk) {
                full.emplace();
            }
            yielded = deletionActions(clock, *middleware, request);
            EXPECT_EQ(activate(), (std::vector{Bytes{2}, Bytes{3}})) << "the window became active on the full disk";
        }
        middleware.reset();

        app::AppState state = deletionState(stored, request);
        for (const auto& action : yielded) {
            state = app::AppReducer{}.reduce(state, action);
        }
        EXPECT_EQ(listedKeys(state), (std::vector{Bytes{2}, Bytes{3}}));
        ASSERT_TRUE(state.navigationState.alert.has_value());
        EXPECT_EQ(state.navigationState.alert->kind(), AppAlert::deletedNotUpdated);
        EXPECT_STREQ(state.navigationState.alert->messageKey(), c.messageKey);
        const std::string message = state.navigationState.alert->message().toStdString();
        EXPECT_EQ(message.find("1 passkey is deleted from the token"), 0u) << message;
        const std::string says =
            c.fullDisk ? LocalizedStrings::text("Alert_WriteFailure_DiskFull").toStdString() : identityFile.string();
        // The path as it is (the window lays it out to break after its slashes).
        const std::string plain = state.navigationState.alert->message(AppAlert::Paths::plain).toStdString();
        EXPECT_NE(plain.find(says), std::string::npos) << message;

        std::vector<Bytes> recorded;
        for (const auto& passkey : records->fetchAllCredentials()) {
            recorded.push_back(passkey.keyId);
        }
        EXPECT_EQ(recorded, c.recordsAfter);
        if (c.fullDisk) {
            EXPECT_EQ(identities->publishedIdentities().size(), 3u);
        } else {
            EXPECT_TRUE(std::filesystem::is_symlink(identityFile)) << "the link was replaced";
            EXPECT_EQ(test_support::TemporaryGroupDirectory::readAll(target), targetBefore) << "written through the link";
        }

        // The disk has room again: the next activation lists it no more and the copies catch up.
        EXPECT_EQ(activate(), (std::vector{Bytes{2}, Bytes{3}}));
        recorded.clear();
        for (const auto& passkey : records->fetchAllCredentials()) {
            recorded.push_back(passkey.keyId);
        }
        EXPECT_EQ(recorded, (std::vector{Bytes{2}, Bytes{3}}));
        if (c.fullDisk) {
            EXPECT_EQ(identities->publishedIdentities().size(), 2u);
        }
        activation.reset();
        waitUntilOnlyTestHolds(records);
        waitUntilOnlyTestHolds(identities);
    }
}

// The window becomes active while a deletion takes passkey 1 off its token (the user went to
// another window and back): the activation reads the records before the deletion is done with
// them, and its list, handed over after the deletion's removal (streams of two middlewares
// interleave), must not bring the passkey back, whether its records were then written or not
// (a full disk, with nothing to read again until the next activation).
TEST_F(PasskeyFixture, AListReadWhileADeletionRunsDoesNotBringItsPasskeyBack) {
    const app::CredentialsDeleteRequest request{{Bytes{1}}, "A1"};
    const auto diskFull =
        CredentialsStorageError::general("deleteCredentials(_:)", SqliteError(SQLITE_FULL, "database or disk is full"));
    for (const bool recordsWritten : {true, false}) {
        SCOPED_TRACE(recordsWritten ? "the records written" : "a full disk");
        TokenServices services;
        ON_CALL(*services.credentials, fetchAllCredentials()).WillByDefault(Return(stored));
        if (!recordsWritten) {
            ON_CALL(*services.credentials, deleteCredentials(request.credsIds)).WillByDefault(Throw(diskFull));
        }
        std::unique_ptr<app::OnDeleteCredentials> middleware;
        std::optional<app::StateRefresh> activation;
        {
            DependencyScope scope;
            services.fillAll(scope);
            scope.set<PasskeyCopiesProtocol>(
                passkeyCopies, std::make_shared<PasskeyCopies>(services.passkeys, services.credentials, services.identities));
            middleware = std::make_unique<app::OnDeleteCredentials>();
            activation = app::StateRefresh::fromDependencies();
        }
        auto [stream, sink] = flowkeep::AsyncStream<AppAction>::make();
        auto activated = std::make_shared<std::vector<AppAction>>();
        auto forwarding = std::move(stream).forward(clock, [activated](AppAction action) { activated->push_back(action); });
        EXPECT_CALL(*services.passkeys, deleteCredentials(request.credsIds, "A1")).WillOnce([&] {
            activation->run(sink);
            sink.finish();
        });

        app::AppState state = deletionState(stored, request);
        state.credentialListState.credentialsRead = ReadStamp::next(); // the list before the deletion
        const auto yielded = deletionActions(clock, *middleware, request);
        EXPECT_TRUE(clock.runUntil([&] { return !forwarding.isActive(); }));
        // The deletion's actions first, the activation's list after them.
        for (const std::vector<AppAction>* actions : std::vector<const std::vector<AppAction>*>{&yielded, activated.get()}) {
            for (const auto& action : *actions) {
                state = app::AppReducer{}.reduce(state, action);
            }
        }
        EXPECT_EQ(refreshedKeys(*activated), (std::vector{Bytes{1}, Bytes{2}, Bytes{3}})) << "read before the records";
        EXPECT_EQ(listedKeys(state), (std::vector{Bytes{2}, Bytes{3}}));
        middleware.reset();
        activation.reset();
    }
}

// The token's record goes with its passkey records under that token's records lock, so a
// refresh of the token never interleaves with it, and the identities are published after.
TEST_F(PasskeyFixture, DeletingATokenForgetsItsPinRecordsAndPublishedPasskeys) {
    const auto remaining = std::vector{samplePasskey("B2", 3)};
    const auto failure = TokenStorageError(TokenStorageError::generalError{"deleteToken(serial:)", 0, std::nullopt});
    const auto lockFailure = CredentialsStorageError::general("withTokenRecordsLocked(_:_:)", "no lock");
    struct Case {
        std::string name;
        std::function<void(TokenServices&)> script;
        Actions expected;
    };
    auto locked = std::make_shared<std::atomic<bool>>(false);
    const Case cases[] = {
        {"success",
         [&](TokenServices& s) {
             InSequence order;
             EXPECT_CALL(*s.cache, deletePin("A1"));
             EXPECT_CALL(*s.credentials, withTokenRecordsLocked("A1", _))
                 .WillOnce([locked](const std::string&, const std::function<void()>& work) {
                     *locked = true;
                     work();
                     *locked = false;
                 });
             EXPECT_CALL(*s.tokens, deleteToken("A1")).WillOnce([locked] {
                 EXPECT_TRUE(*locked) << "the token's records are not locked";
             });
             EXPECT_CALL(*s.credentials, fetchAllCredentials()).WillOnce(Return(remaining));
             EXPECT_CALL(*s.identities, published(remaining));
             EXPECT_CALL(*s.tokens, listTokens()).WillOnce(Return(std::vector{fakeTokenInfo("B2")}));
             EXPECT_CALL(*s.credentials, fetchAllCredentials()).WillOnce(Return(remaining));
             EXPECT_CALL(*s.pins, hasPins()).WillOnce(Return(false));
         },
         {describe(AppAction::updateTokenList{{fakeTokenInfo("B2")}}), describe(AppAction::updateCredentialsList{remaining}),
          describe(AppAction::setPinCacheHasPins{false})}},
        {"PIN cache fails first",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.cache, deletePin("A1")).WillOnce(Throw(cacheError("deletePin(for:)")));
             EXPECT_CALL(*s.tokens, deleteToken(_)).Times(0);
         },
         {describe(AppAction::handleError{cacheError("deletePin(for:)")})}},
        {"record store fails",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.tokens, deleteToken("A1")).WillOnce(Throw(failure));
             EXPECT_CALL(*s.identities, published(_)).Times(0);
         },
         {describe(AppAction::handleError{failure})}},
        {"the records lock cannot be taken: the records stay",
         [&](TokenServices& s) {
             EXPECT_CALL(*s.credentials, withTokenRecordsLocked("A1", _)).WillOnce(Throw(lockFailure));
             EXPECT_CALL(*s.tokens, deleteToken(_)).Times(0);
             EXPECT_CALL(*s.identities, published(_)).Times(0);
         },
         {describe(AppAction::handleError{lockFailure})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenServices services;
        c.script(services);
        auto middleware = services.make<app::OnDeleteToken>();
        EXPECT_EQ(runToEnd<AppAction>(clock, *middleware, AppAction::deleteToken{"A1"}), c.expected);
    }
}

} // namespace
} // namespace keyvane::testing
