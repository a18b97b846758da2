#include "platform/threads/mutex.h"

namespace plat {

WaitResult Mutex::wait(uint32_t timeout_ms) {
    const ThreadId self = current_thread_id();
    std::unique_lock<std::mutex> lock(state_lock_);
    if (owner_ == self) {
        ++holds_;
        return WaitResult::kSignalled;
    }
    if (!wait_until_ready(released_, lock, timeout_ms, [this] { return owner_ == 0; })) {
        return WaitResult::kTimedOut;
    }
    owner_ = self;
    holds_ = 1;
    return WaitResult::kSignalled;
}

bool Mutex::signal() {
    std::unique_lock<std::mutex> lock(state_lock_);
    if (owner_ != current_thread_id()) {
        return false;
    }
    if (--holds_ > 0) {
        return true;
    }
    owner_ = 0;
    lock.unlock();
    released_.notify_one();
    return true;
}

}  // namespace plat
