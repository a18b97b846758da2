/*
 * Implements the auto-reset event with a flag under a mutex: signal sets it and wakes one waiter,
 * and the wait that finds it set clears it.
 */
#include "platform/threads/event.h"

namespace plat {

WaitResult Event::wait(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(state_lock_);
    if (!wait_until_ready(changed_, lock, timeout_ms, [this] { return set_; })) {
        return WaitResult::kTimedOut;
    }
    set_ = false;
    return WaitResult::kSignalled;
}

bool Event::signal() {
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        set_ = true;
    }
    // The notify happens after the lock is released, so the woken waiter need not block again on
    // state_lock_.
    changed_.notify_one();
    return true;
}

}  // namespace plat
