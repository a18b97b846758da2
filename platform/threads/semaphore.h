// Counting semaphore: wait takes one from the count, signal adds to it up to a maximum.
#ifndef PLATFORM_THREADS_SEMAPHORE_H
#define PLATFORM_THREADS_SEMAPHORE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/threads/wait.h"

namespace plat {

class Semaphore {
public:
    Semaphore(int32_t initial, int32_t maximum) : count_(initial), maximum_(maximum) {}
    Semaphore(const Semaphore &) = delete;
    Semaphore &operator=(const Semaphore &) = delete;

    WaitResult wait(uint32_t timeout_ms);
    // Adds `count` (> 0); false, and the count unchanged, when it would pass the maximum.
    bool signal(int32_t count = 1);

private:
    std::mutex state_lock_;
    std::condition_variable raised_;
    int32_t count_;
    const int32_t maximum_;
};

}  // namespace plat

#endif
