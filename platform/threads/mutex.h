// Recursive mutex with an owner: the owner may take it again and must release it as often;
// only the owner can release it.
#ifndef PLATFORM_THREADS_MUTEX_H
#define PLATFORM_THREADS_MUTEX_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/threads/thread.h"
#include "platform/threads/wait.h"

namespace plat {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    // Takes ownership, or one more hold for the owner.
    WaitResult wait(uint32_t timeout_ms);
    // Gives back one hold; false when the caller does not own the mutex.
    bool signal();

private:
    bool try_take(ThreadId self);

    std::atomic<ThreadId> owner_{0};  // 0: nobody
    unsigned holds_ = 0;              // read and written by the owner only
    std::atomic<int> waiting_{0};
    std::mutex state_lock_;  // for sleeping on released_
    std::condition_variable released_;
};

}  // namespace plat

#endif
