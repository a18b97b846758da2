#include "platform/threads/thread.h"

#include <pthread.h>

#include <new>
#include <type_traits>

namespace plat {

static_assert(std::is_same<::pthread_t, unsigned long>::value,
              "thread ids and handles are stored as glibc thread values");

namespace {

struct StartInfo {
    Thread::Routine routine;
    void *arg;
};

// The handle may be closed while the thread still runs, so the thread reads only its own
// copy of what it was started with.
void *run_thread(void *start_info) {
    const StartInfo info = *static_cast<StartInfo *>(start_info);
    delete static_cast<StartInfo *>(start_info);
    info.routine(info.arg);
    return nullptr;
}

}  // namespace

ThreadId current_thread_id() {
    return ::pthread_self();
}

void exit_thread() {
    ::pthread_exit(nullptr);
}

Thread *Thread::start(Routine routine, void *arg, std::size_t stack_size) {
    ::pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) {
        return nullptr;
    }
    std::size_t default_size = 0;
    ::pthread_attr_getstacksize(&attr, &default_size);
    if (stack_size > default_size) {
        ::pthread_attr_setstacksize(&attr, stack_size);
    }
    Thread *thread = new (std::nothrow) Thread();
    StartInfo *info = new (std::nothrow) StartInfo{routine, arg};
    const bool started = thread != nullptr && info != nullptr &&
                         ::pthread_create(&thread->native_, &attr, run_thread, info) == 0;
    ::pthread_attr_destroy(&attr);
    if (!started) {
        delete info;
        delete thread;
        return nullptr;
    }
    return thread;
}

bool Thread::wait() {
    // Refused before glibc sees it: a self-join would never return on other platforms, and
    // ThreadSanitizer forgets the thread when glibc refuses it.
    if (::pthread_equal(native_, ::pthread_self())) {
        return false;
    }
    std::lock_guard<std::mutex> lock(join_lock_);
    if (!joined_) {
        if (::pthread_join(native_, nullptr) != 0) {
            return false;
        }
        joined_ = true;
    }
    return true;
}

void Thread::close() {
    {
        std::lock_guard<std::mutex> lock(join_lock_);
        if (!joined_) {
            ::pthread_detach(native_);
        }
    }
    delete this;
}

}  // namespace plat
