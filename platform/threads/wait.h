// What every wait of the primitives answers, and the one way they all wait.
#ifndef PLATFORM_THREADS_WAIT_H
#define PLATFORM_THREADS_WAIT_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

// A time-out in milliseconds; kInfinite waits for ever, 0 only looks.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { kSignalled, kTimedOut, kFailed };

// Waits on `changed` until ready() holds or the time-out runs out; `lock` holds the state
// ready() reads. True when ready() holds.
template <class Ready>
bool wait_until_ready(std::condition_variable &changed, std::unique_lock<std::mutex> &lock,
                      uint32_t timeout_ms, Ready ready) {
    if (timeout_ms == kInfinite) {
        changed.wait(lock, ready);
        return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
}

// Signals one object and then waits on another: releases a mutex, releases a semaphore by one
// or sets an event, then waits. Every object here keeps its signal until a waiter takes it,
// so a signal given between the two steps is never lost and the pair acts as one step.
template <class Signalled, class Awaited>
WaitResult signal_and_wait(Signalled &to_signal, Awaited &to_wait, uint32_t timeout_ms) {
    if (!to_signal.signal()) {
        return WaitResult::kFailed;
    }
    return to_wait.wait(timeout_ms);
}

}  // namespace plat

#endif
