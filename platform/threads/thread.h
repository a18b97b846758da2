// A platform thread with a handle. The handle can be waited on any number of times (the
// underlying glibc thread is joined once) and must be closed once; closing it does not stop
// the thread, which then cleans up after itself when it ends.
#ifndef PLATFORM_THREADS_THREAD_H
#define PLATFORM_THREADS_THREAD_H

#include <cstddef>
#include <mutex>

namespace plat {

// Identifies a running (or ended but not yet waited-for) thread; never 0.
typedef unsigned long ThreadId;

ThreadId current_thread_id();

// Ends the calling thread. The stack unwinds, so destructors of locals run.
[[noreturn]] void exit_thread();

class Thread {
public:
    typedef void (*Routine)(void *arg);

    // Starts routine(arg) at once. A non-zero stack size only ever enlarges the stack beyond
    // the platform's default. Null when no thread can be made.
    static Thread *start(Routine routine, void *arg, std::size_t stack_size);

    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Waits until the thread has ended; false when that cannot happen (a thread waiting for
    // itself).
    bool wait();
    // Gives the handle back and deletes it.
    void close();

private:
    Thread() = default;
    ~Thread() = default;

    unsigned long native_ = 0;  // the glibc thread
    std::mutex join_lock_;      // one joiner at a time; later ones see joined_
    bool joined_ = false;
};

}  // namespace plat

#endif
