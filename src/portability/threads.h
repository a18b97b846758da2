// POSIX-named threads for the whole program: every thread, mutex and condition variable is
// made here. The names and argument lists are the POSIX ones, but the interface lives in
// namespace pt (glibc owns the global names) and departs from POSIX where callers rely on it:
// - every operation returns 0 on success and -1 with the error number in errno on failure;
// - a pthread_t is the index 0..127 of a slot in a table of 128 threads, and pthread_self()
//   is -1 on a thread this interface did not start (the main thread, for one);
// - mutexes are recursive for their owner, and a zero-filled pthread_mutex_t or
//   pthread_cond_t is valid: it is created on first use, exactly once even when two threads
//   use it first at the same moment;
// - pthread_cond_timedwait takes an interval measured from the call, not a point in time,
//   and returns 0 whether it was signalled or timed out.
// Values of the integer arguments (detach state, cancel state and type) are those of glibc:
// 0 joinable / enabled / deferred, 1 detached / disabled / asynchronous.
#ifndef SRC_PORTABILITY_THREADS_H
#define SRC_PORTABILITY_THREADS_H

#include <cerrno>
#include <cstddef>
#include <ctime>

namespace plat {
class CriticalSection;
class Event;
class Mutex;
class Semaphore;
}  // namespace plat

namespace pt {

typedef int pthread_t;
typedef void *(*ThreadStartRoutine)(void *arg);

// One recursive platform mutex; 0 until created by init or on first use.
typedef plat::Mutex *pthread_mutex_t;
typedef int pthread_mutexattr_t;

struct pthread_cond_t {
    int waiters;                          // threads inside a wait
    plat::CriticalSection *waiters_lock;  // guards waiters and was_broadcast
    plat::Semaphore *sema;                // waiters sleep on it; 0: not created yet
    plat::Event *waiters_done;            // set by the last thread a broadcast woke
    int was_broadcast;                    // 1 while a broadcast is being delivered
    pthread_mutex_t mutex;                // made and destroyed with the condition
};

struct pthread_attr_t {
    int detach_state;  // non-zero: the thread starts detached
    int inherit_sched;
    int reserved_sched_param;
    int sched_policy;
    int reserved_stack_addr;
    int scope;
    int stack_size;  // bytes; 0: the platform's default
};

// A platform thread-local-storage index; its values are read and written with
// plat::tls_get_value / plat::tls_set_value.
typedef unsigned int pthread_key_t;

// Threads.
int pthread_create(pthread_t *thread, const pthread_attr_t *attr, ThreadStartRoutine start,
                   void *arg);
[[noreturn]] void pthread_exit(void *value);
// One join at a time: a second join while one waits fails with EINVAL, and a detach while a
// join waits returns 0 and leaves the thread to that join.
int pthread_join(pthread_t thread, void **value);
int pthread_detach(pthread_t thread);
pthread_t pthread_self();
int pthread_equal(pthread_t a, pthread_t b);

// Cancellation: a cancelled thread ends at its next pthread_testcancel.
int pthread_setcancelstate(int state, int *oldstate);
int pthread_setcanceltype(int type, int *oldtype);
int pthread_cancel(pthread_t thread);
void pthread_testcancel();

// Mutexes.
int pthread_mutex_init(pthread_mutex_t *m, const void *attr);
int pthread_mutex_lock(pthread_mutex_t *m);
int pthread_mutex_trylock(pthread_mutex_t *m);
int pthread_mutex_unlock(pthread_mutex_t *m);
int pthread_mutex_destroy(pthread_mutex_t *m);

// Mutex attributes: accepted and ignored (every mutex is recursive).
int pthread_mutexattr_init(pthread_mutexattr_t *a);
int pthread_mutexattr_destroy(pthread_mutexattr_t *a);
int pthread_mutexattr_settype(pthread_mutexattr_t *a, int type);
int pthread_mutexattr_gettype(const pthread_mutexattr_t *a, int *type);

// Condition variables. A wait may return without a signal (a wake-up left over from a waiter
// that timed out as it was signalled): wait in a loop on the condition. Broadcast while
// holding the mutex the waiters use, so that no thread starts waiting during the broadcast and
// takes a wake-up meant for another, which the broadcast would then wait for.
int pthread_cond_init(pthread_cond_t *c, const void *attr);
int pthread_cond_destroy(pthread_cond_t *c);
int pthread_cond_signal(pthread_cond_t *c);
int pthread_cond_broadcast(pthread_cond_t *c);
int pthread_cond_wait(pthread_cond_t *c, pthread_mutex_t *m);
int pthread_cond_timedwait(pthread_cond_t *c, pthread_mutex_t *m, const timespec *interval);

// Thread attributes; none of them checks its arguments.
int pthread_attr_init(pthread_attr_t *a);
int pthread_attr_destroy(pthread_attr_t *a);
int pthread_attr_getdetachstate(const pthread_attr_t *a, int *v);
int pthread_attr_setdetachstate(pthread_attr_t *a, int v);
int pthread_attr_getinheritsched(const pthread_attr_t *a, int *v);
int pthread_attr_setinheritsched(pthread_attr_t *a, int v);
int pthread_attr_getschedpolicy(const pthread_attr_t *a, int *v);
int pthread_attr_setschedpolicy(pthread_attr_t *a, int v);
int pthread_attr_getscope(const pthread_attr_t *a, int *v);
int pthread_attr_setscope(pthread_attr_t *a, int v);
int pthread_attr_getstacksize(const pthread_attr_t *a, int *v);
int pthread_attr_setstacksize(pthread_attr_t *a, int v);
// Accepted and ignored.
int pthread_attr_getschedparam(const pthread_attr_t *a, void *param);
int pthread_attr_setschedparam(pthread_attr_t *a, const void *param);
int pthread_attr_getstackaddr(const pthread_attr_t *a, void **addr);
int pthread_attr_setstackaddr(pthread_attr_t *a, void *addr);
int pthread_attr_setguardsize(pthread_attr_t *a, std::size_t size);

// Thread-local keys; a thread that ends runs the destructors of its non-null values.
int pthread_key_create(pthread_key_t *key, void (*destructor)(void *value));
int pthread_key_delete(pthread_key_t key);

// Holds a mutex for the life of the object: locked when made, unlocked when it goes out of
// scope, so that no early return leaves the mutex held. The unlock keeps errno, which a
// failing return has just set.
class MutexHold {
public:
    explicit MutexHold(pthread_mutex_t *m) : mutex_(m) { pthread_mutex_lock(mutex_); }
    ~MutexHold() {
        const int error = errno;
        pthread_mutex_unlock(mutex_);
        errno = error;
    }
    MutexHold(const MutexHold &) = delete;
    MutexHold &operator=(const MutexHold &) = delete;

private:
    pthread_mutex_t *mutex_;
};

}  // namespace pt

#endif
