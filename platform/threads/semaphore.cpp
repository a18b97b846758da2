/*
 * Implements the counting semaphore with a count under a mutex, which waiters sleep on through
 * raised_.
 */
#include "platform/threads/semaphore.h"

namespace plat {

WaitResult Semaphore::wait(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(state_lock_);
    if (!wait_until_ready(raised_, lock, timeout_ms, [this] { return count_ > 0; })) {
        return WaitResult::kTimedOut;
    }
    --count_;
    return WaitResult::kSignalled;
}

bool Semaphore::signal(int32_t count) {
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        // The check subtracts instead of adding, so count_ + count cannot overflow: with maximum 5
        // and count_ 3, a count of 2 is accepted and 3 is refused.
        if (count <= 0 || count > maximum_ - count_) {
            return false;
        }
        count_ += count;
    }
    if (count == 1) {
        raised_.notify_one();
    } else {
        // Several units can satisfy several waiters, so all are woken and each re-checks count_.
        raised_.notify_all();
    }
    return true;
}

}  // namespace plat
