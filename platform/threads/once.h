// Creation on first use: objects whose handle starts out as null are made by the first
// thread that needs them, exactly once even when several threads need them at the same
// moment.
#ifndef PLATFORM_THREADS_ONCE_H
#define PLATFORM_THREADS_ONCE_H

#include <mutex>

namespace plat {

// One process-wide guard: creations are rare and short.
std::mutex &first_use_guard();

// Returns *handle, first storing make() into it when it is null. make() returns null on
// failure, and the next use tries again. Once published, the handle is read without the
// guard; the acquire/release pair makes everything make() wrote visible with it.
template <class T, class Make>
T *create_once(T **handle, Make make) {
    T *object = __atomic_load_n(handle, __ATOMIC_ACQUIRE);
    if (object != nullptr) {
        return object;
    }
    std::lock_guard<std::mutex> guard(first_use_guard());
    object = __atomic_load_n(handle, __ATOMIC_RELAXED);
    if (object == nullptr) {
        object = make();
        if (object != nullptr) {
            __atomic_store_n(handle, object, __ATOMIC_RELEASE);
        }
    }
    return object;
}

}  // namespace plat

#endif
