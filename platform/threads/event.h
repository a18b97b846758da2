// Auto-reset event: set wakes one waiter (or the next one to come), and the wait that
// returns resets it.
#ifndef PLATFORM_THREADS_EVENT_H
#define PLATFORM_THREADS_EVENT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/threads/wait.h"

namespace plat {

class Event {
public:
    explicit Event(bool initially_set = false) : set_(initially_set) {}
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    WaitResult wait(uint32_t timeout_ms);
    // Sets the event; always true.
    bool signal();

private:
    std::mutex state_lock_;
    std::condition_variable changed_;
    bool set_;
};

}  // namespace plat

#endif
