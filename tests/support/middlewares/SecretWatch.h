#pragma once

// Whether a task still holds a secret when it tells an outcome. The main thread may read that
// outcome, and look for the secret, before the task's closure is let go on its pool thread: so
// the search is made there and then, on the task's own thread, before the task goes on.

#include "Gate.h"
#include "middlewares/MiddlewareHarness.h"
#include "ProcessMemory.h"
#include "flowkeep/Middleware.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/redux/SecretText.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keyvane::testing {

// Posts onto the virtual clock. A post from another thread (a stream telling its first value
// that has not been forwarded yet) first searches the process's memory for the secret, but for
// the main thread's stack.
class SecretSearchingExecutor final : public flowkeep::MainExecutor {
public:
    SecretSearchingExecutor(flowkeep::VirtualClockExecutor& clock, const test_support::MaskedText& secret)
        : clock_(clock), secret_(secret) {}
    ~SecretSearchingExecutor() override { endReferences(); }

    void post(Job job) override {
        if (!clock_.isMainThread()) {
            // Eight characters in a row: a freed block keeps all but its first bytes. A shorter
            // secret (a master password of six digits) is searched whole. The main thread's
            // own stack is the test's, which made the action: the task never runs there, and a
            // dead frame of it may keep what a register held when the loader spilled the
            // registers to bind a symbol (seen under ThreadSanitizer).
            auto hits = test_support::findPiecesInWritableMemory(secret_, 8);
            std::erase_if(hits, [](const test_support::MemoryHit& hit) {
                return hit.mapping.find("[stack]") != std::string::npos;
            });
            std::lock_guard lock(mutex_);
            ++searches_;
            if (!hits.empty() && found_.empty()) {
                found_ = std::to_string(hits.size()) + " pieces, the first " + hits.front().what + " in " +
                         hits.front().mapping;
            }
        }
        clock_.post(std::move(job));
    }
    TimerId postAfter(std::chrono::milliseconds delay, Job job) override { return clock_.postAfter(delay, std::move(job)); }
    void cancel(TimerId timer) override { clock_.cancel(timer); }
    bool isMainThread() const override { return clock_.isMainThread(); }

    int searches() const {
        std::lock_guard lock(mutex_);
        return searches_;
    }
    // What the first search that found anything found; empty when none did.
    std::string found() const {
        std::lock_guard lock(mutex_);
        return found_;
    }

private:
    flowkeep::VirtualClockExecutor& clock_;
    const test_support::MaskedText& secret_;
    mutable std::mutex mutex_;
    int searches_ = 0;
    std::string found_;
};

// Runs a middleware's task for an action that carries the secret, and tells what its outcomes
// left in memory. The action (the caller's copy included) is gone before the task goes past
// `gate`, where a test value of a service holds it; the stream is forwarded from then on, so the
// task's first outcome is searched on its own thread.
struct SecretAtOutcome {
    Actions received;
    int searches = 0;
    std::string found;
};

template <class Action, class MakeAction>
SecretAtOutcome runWatchingSecret(flowkeep::VirtualClockExecutor& clock, flowkeep::Middleware<Action>& middleware,
                                  const test_support::MaskedText& secret, Gate& gate, MakeAction makeAction) {
    std::optional<flowkeep::ActionStream<Action>> stream;
    {
        std::string text = secret.reveal();
        const Action action = makeAction(SecretText(std::move(text)));
        stream = middleware.process(action);
    }
    SecretAtOutcome outcome;
    if (!stream) {
        ADD_FAILURE() << "no stream";
        return outcome;
    }
    SecretSearchingExecutor searching(clock, secret);
    auto received = std::make_shared<Actions>();
    auto forwarding = std::move(*stream).forward(searching, [received](Action action) {
        received->push_back(action.description());
    });
    gate.release();
    EXPECT_TRUE(clock.runUntil([&] { return !forwarding.isActive(); })) << "the stream never finished";
    outcome.received = *received;
    outcome.searches = searching.searches();
    outcome.found = searching.found();
    return outcome;
}

} // namespace keyvane::testing
