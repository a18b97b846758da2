#include "platform/threads/mutex.h"

namespace plat {

// The owner is taken and given back with one atomic operation when nobody waits; a thread that
// finds the mutex taken counts itself in `waiting_` and sleeps on `released_`. The release
// stores the free owner before it reads `waiting_`, and a waiter counts itself before it
// tries the owner again (all sequentially consistent), so either the release sees the waiter
// and wakes it, or the waiter sees the mutex free.

bool Mutex::try_take(ThreadId self) {
    ThreadId nobody = 0;
    return owner_.compare_exchange_strong(nobody, self);
}

WaitResult Mutex::wait(uint32_t timeout_ms) {
    const ThreadId self = current_thread_id();
    // Only this thread ever stores its own id.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++holds_;
        return WaitResult::kSignalled;
    }
    if (!try_take(self)) {
        std::unique_lock<std::mutex> lock(state_lock_);
        waiting_.fetch_add(1);
        const bool taken =
            wait_until_ready(released_, lock, timeout_ms, [this, self] { return try_take(self); });
        waiting_.fetch_sub(1);
        if (!taken) {
            return WaitResult::kTimedOut;
        }
    }
    holds_ = 1;
    return WaitResult::kSignalled;
}

bool Mutex::signal() {
    if (owner_.load(std::memory_order_relaxed) != current_thread_id()) {
        return false;
    }
    if (--holds_ > 0) {
        return true;
    }
    owner_.store(0);
    if (waiting_.load() > 0) {
        // A waiter between counting itself and sleeping holds state_lock_: taking it here
        // makes sure the wake-up finds it asleep.
        { std::lock_guard<std::mutex> lock(state_lock_); }
        released_.notify_one();
    }
    return true;
}

}  // namespace plat
