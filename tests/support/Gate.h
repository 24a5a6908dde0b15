#pragma once

#include <condition_variable>
#include <mutex>

namespace keyvane::testing {

// Where a call on a pool thread waits until the test lets it go; the test sees it waiting.
class Gate {
public:
    bool isHolding() const {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Holds the next caller again.
    void close() {
        std::lock_guard lock(mutex_);
        released_ = false;
    }
    void wait() {
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.wait(lock, [&] { return released_; });
        holding_ = false;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
};

} // namespace keyvane::testing
