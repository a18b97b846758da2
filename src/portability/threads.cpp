#include "src/portability/threads.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/threads/critical_section.h"
#include "platform/threads/event.h"
#include "platform/threads/mutex.h"
#include "platform/threads/once.h"
#include "platform/threads/semaphore.h"
#include "platform/threads/thread.h"
#include "platform/threads/tls.h"
#include "platform/threads/wait.h"

namespace pt {

namespace {

constexpr int kMaxThreads = 128;

struct ThreadSlot {
    plat::Thread *handle;                   // non-zero exactly while the slot is in use
    std::atomic<plat::ThreadId> thread_id;  // set by the thread itself as it starts
    plat::Event *cancel_event;
    int detached;
    int cancel_state;
    int cancel_type;
    pthread_mutex_t lock;  // guards cancel_state and cancel_type
    ThreadStartRoutine start_routine;
    void *arg;
    void *result;
    int ended;    // the start routine is over and the thread kept its slot (joinable)
    int joining;  // a pthread_join waits for the thread and will free the slot
};

struct TlsKeyNode {
    pthread_key_t key;
    void (*destructor)(void *);
    TlsKeyNode *next;
};

ThreadSlot thread_table[kMaxThreads];
int lowest_free_slot;
pthread_mutex_t thread_table_lock;  // created on first use
TlsKeyNode *tls_key_list;
pthread_mutex_t tls_key_list_lock;  // created on first use

int fail(int error) {
    errno = error;
    return -1;
}

ThreadSlot *get_thread_slot(int i) {
    if (i < 0 || i >= kMaxThreads) {
        return nullptr;
    }
    return &thread_table[i];
}

plat::Mutex *new_mutex() {
    return new (std::nothrow) plat::Mutex;
}

// The platform mutex of *m, made now when *m is still zero; null when it cannot be made.
plat::Mutex *mutex_of(pthread_mutex_t *m) {
    return plat::create_once(m, new_mutex);
}

// Closes what a slot holds and clears it. Caller holds thread_table_lock.
void clear_thread_slot(int i) {
    ThreadSlot &slot = thread_table[i];
    if (slot.handle != nullptr) {
        slot.handle->close();
    }
    delete slot.cancel_event;
    delete slot.lock;
    slot.handle = nullptr;
    slot.thread_id.store(0, std::memory_order_relaxed);
    slot.cancel_event = nullptr;
    slot.detached = 0;
    slot.cancel_state = 0;
    slot.cancel_type = 0;
    slot.lock = nullptr;
    slot.start_routine = nullptr;
    slot.arg = nullptr;
    slot.result = nullptr;
    slot.ended = 0;
    slot.joining = 0;
}

void free_thread_slot(int i) {
    pthread_mutex_lock(&thread_table_lock);
    clear_thread_slot(i);
    if (i < lowest_free_slot) {
        lowest_free_slot = i;
    }
    pthread_mutex_unlock(&thread_table_lock);
}

// The end of a thread that has a slot: a detached thread gives its slot back; a joinable one
// keeps it for pthread_join, or for a pthread_detach that comes later and frees it.
// The joinable slot forgets the thread's id now: the join reaps the thread before it frees the
// slot, and a thread started in between may get the same id, which pthread_self would then
// match against this slot.
void end_thread_slot(int i) {
    pthread_mutex_lock(&thread_table_lock);
    if (thread_table[i].detached) {
        free_thread_slot(i);
    } else {
        thread_table[i].thread_id.store(0, std::memory_order_relaxed);
        thread_table[i].ended = 1;
    }
    pthread_mutex_unlock(&thread_table_lock);
}

// Whether a destructor for `key` is still registered. Caller holds tls_key_list_lock.
bool key_listed(pthread_key_t key, void (*destructor)(void *)) {
    for (const TlsKeyNode *node = tls_key_list; node != nullptr; node = node->next) {
        if (node->key == key && node->destructor == destructor) {
            return true;
        }
    }
    return false;
}

// A destructor may delete keys, its own included, so the walk goes over a copy of the list
// and skips the keys deleted meanwhile.
void run_tls_destructors() {
    pthread_mutex_lock(&tls_key_list_lock);
    std::vector<TlsKeyNode> snapshot;
    for (const TlsKeyNode *node = tls_key_list; node != nullptr; node = node->next) {
        snapshot.push_back(*node);
    }
    for (const TlsKeyNode &entry : snapshot) {
        if (!key_listed(entry.key, entry.destructor)) {
            continue;
        }
        void *value = plat::tls_get_value(entry.key);
        if (value != nullptr) {
            entry.destructor(value);
        }
    }
    pthread_mutex_unlock(&tls_key_list_lock);
}

// No catch here: pthread_exit unwinds through this frame and does the ending itself.
void thread_entry(void *slot_address) {
    ThreadSlot *slot = static_cast<ThreadSlot *>(slot_address);
    // Before the start routine, which may ask pthread_self before the creator is done.
    slot->thread_id.store(plat::current_thread_id(), std::memory_order_relaxed);
    slot->result = slot->start_routine(slot->arg);
    run_tls_destructors();
    end_thread_slot(static_cast<int>(slot - thread_table));
}

// The interval of a timed wait in milliseconds, clamped to what a wait can take: a negative
// interval only looks, and a huge one waits as long as a finite wait can.
uint32_t interval_msec(const timespec &interval) {
    constexpr int64_t kLongest = plat::kInfinite - 1;
    if (interval.tv_sec < 0) {
        return 0;
    }
    if (interval.tv_sec > kLongest / 1000) {
        return static_cast<uint32_t>(kLongest);
    }
    const int64_t msec = static_cast<int64_t>(interval.tv_sec) * 1000 + interval.tv_nsec / 1000000;
    if (msec < 0) {
        return 0;
    }
    return static_cast<uint32_t>(msec < kLongest ? msec : kLongest);
}

// The parts of a condition variable; publishing `sema` last marks it created.
plat::Semaphore *make_cond(pthread_cond_t *c) {
    plat::Semaphore *sema = new (std::nothrow) plat::Semaphore(0, INT_MAX);
    plat::Event *waiters_done = new (std::nothrow) plat::Event(false);
    plat::CriticalSection *waiters_lock = new (std::nothrow) plat::CriticalSection;
    plat::Mutex *mutex = new_mutex();
    if (sema == nullptr || waiters_done == nullptr || waiters_lock == nullptr || mutex == nullptr) {
        delete sema;
        delete waiters_done;
        delete waiters_lock;
        delete mutex;
        return nullptr;
    }
    c->waiters = 0;
    c->was_broadcast = 0;
    c->waiters_lock = waiters_lock;
    c->waiters_done = waiters_done;
    c->mutex = mutex;
    return sema;
}

plat::Semaphore *cond_of(pthread_cond_t *c) {
    return plat::create_once(&c->sema, [c] { return make_cond(c); });
}

int cond_wait(pthread_cond_t *c, pthread_mutex_t *m, uint32_t first_timeout_ms) {
    plat::Semaphore *sema = cond_of(c);
    plat::Mutex *mutex = mutex_of(m);
    if (sema == nullptr || mutex == nullptr) {
        return fail(EINVAL);
    }
    c->waiters_lock->enter();
    ++c->waiters;
    c->waiters_lock->leave();

    // Releases one hold of m; a caller holding it recursively keeps the others.
    plat::signal_and_wait(*mutex, *sema, first_timeout_ms);

    c->waiters_lock->enter();
    --c->waiters;
    const bool last = c->was_broadcast != 0 && c->waiters == 0;
    c->waiters_lock->leave();

    if (last) {
        plat::signal_and_wait(*c->waiters_done, *mutex, plat::kInfinite);
    } else {
        mutex->wait(plat::kInfinite);
    }
    return 0;
}

int set_cancel_field(int ThreadSlot::*field, int value, int *old_value) {
    ThreadSlot *slot = get_thread_slot(pthread_self());
    if (slot == nullptr) {
        return fail(ESRCH);
    }
    if (value != 0 && value != 1) {
        return fail(EINVAL);
    }
    pthread_mutex_lock(&slot->lock);
    if (old_value != nullptr) {
        *old_value = slot->*field;
    }
    slot->*field = value;
    pthread_mutex_unlock(&slot->lock);
    return 0;
}

}  // namespace

// Threads.

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, ThreadStartRoutine start,
                   void *arg) {
    const int stack_size = attr != nullptr ? attr->stack_size : 0;
    MutexHold hold(&thread_table_lock);
    if (lowest_free_slot >= kMaxThreads) {
        return fail(EAGAIN);
    }
    const int i = lowest_free_slot;
    *thread = i;
    do {
        ++lowest_free_slot;
    } while (lowest_free_slot < kMaxThreads && thread_table[lowest_free_slot].handle != nullptr);

    ThreadSlot &slot = thread_table[i];
    slot.start_routine = start;
    slot.arg = arg;
    slot.detached = attr != nullptr ? attr->detach_state : 0;
    slot.cancel_state = 0;
    slot.cancel_type = 0;
    slot.cancel_event = new (std::nothrow) plat::Event(false);
    if (pthread_mutex_init(&slot.lock, nullptr) == 0 && slot.cancel_event != nullptr) {
        slot.handle = plat::Thread::start(
            thread_entry, &slot, stack_size > 0 ? static_cast<std::size_t>(stack_size) : 0);
    }
    if (slot.handle == nullptr) {
        clear_thread_slot(i);
        lowest_free_slot = i;
        return fail(EAGAIN);
    }
    return 0;
}

void pthread_exit(void *value) {
    run_tls_destructors();
    const int i = pthread_self();
    if (i >= 0) {
        thread_table[i].result = value;
        end_thread_slot(i);
    }
    plat::exit_thread();
}

int pthread_join(pthread_t thread, void **value) {
    ThreadSlot *slot = get_thread_slot(thread);
    if (slot == nullptr) {
        return fail(ESRCH);
    }
    plat::Thread *handle;
    {
        // Once joining is set, a detach leaves the thread joinable, so the thread never frees
        // its slot (and closes the handle) while the join waits on that handle.
        MutexHold hold(&thread_table_lock);
        handle = slot->handle;
        if (handle == nullptr) {
            return fail(ESRCH);
        }
        if (slot->detached || slot->joining) {
            return fail(EINVAL);
        }
        slot->joining = 1;
    }
    if (!handle->wait()) {
        MutexHold hold(&thread_table_lock);
        slot->joining = 0;
        return fail(EINVAL);
    }
    if (value != nullptr) {
        *value = slot->result;
    }
    free_thread_slot(thread);
    return 0;
}

int pthread_detach(pthread_t thread) {
    ThreadSlot *slot = get_thread_slot(thread);
    if (slot == nullptr) {
        return fail(ESRCH);
    }
    MutexHold hold(&thread_table_lock);
    if (slot->handle == nullptr) {
        return fail(ESRCH);
    }
    if (slot->detached) {
        return fail(EINVAL);
    }
    // A join under way reaps the thread and frees the slot itself.
    if (slot->joining) {
        return 0;
    }
    slot->detached = 1;
    // A thread that has already ended will not come back to free its slot.
    if (slot->ended) {
        free_thread_slot(thread);
    }
    return 0;
}

pthread_t pthread_self() {
    const plat::ThreadId self = plat::current_thread_id();
    for (int i = 0; i < kMaxThreads; ++i) {
        if (thread_table[i].thread_id.load(std::memory_order_relaxed) == self) {
            return i;
        }
    }
    return -1;
}

int pthread_equal(pthread_t a, pthread_t b) {
    return a == b ? 1 : 0;
}

// Cancellation.

int pthread_setcancelstate(int state, int *oldstate) {
    return set_cancel_field(&ThreadSlot::cancel_state, state, oldstate);
}

int pthread_setcanceltype(int type, int *oldtype) {
    return set_cancel_field(&ThreadSlot::cancel_type, type, oldtype);
}

int pthread_cancel(pthread_t thread) {
    ThreadSlot *slot = get_thread_slot(thread);
    if (slot == nullptr) {
        return fail(ESRCH);
    }
    // Under the table lock, so that the slot cannot be freed between the check and the set.
    pthread_mutex_lock(&thread_table_lock);
    const bool in_use = slot->handle != nullptr;
    if (in_use) {
        slot->cancel_event->signal();
    }
    pthread_mutex_unlock(&thread_table_lock);
    return in_use ? 0 : fail(ESRCH);
}

void pthread_testcancel() {
    ThreadSlot *slot = get_thread_slot(pthread_self());
    if (slot == nullptr) {
        return;
    }
    pthread_mutex_lock(&slot->lock);
    const bool enabled = slot->cancel_state != 1;
    pthread_mutex_unlock(&slot->lock);
    if (enabled && slot->cancel_event->wait(0) == plat::WaitResult::kSignalled) {
        pthread_exit(nullptr);
    }
}

// Mutexes.

int pthread_mutex_init(pthread_mutex_t *m, const void * /*attr*/) {
    *m = new_mutex();
    return *m != nullptr ? 0 : fail(EAGAIN);
}

int pthread_mutex_lock(pthread_mutex_t *m) {
    plat::Mutex *mutex = mutex_of(m);
    if (mutex == nullptr) {
        return fail(EINVAL);
    }
    mutex->wait(plat::kInfinite);
    return 0;
}

int pthread_mutex_trylock(pthread_mutex_t *m) {
    plat::Mutex *mutex = mutex_of(m);
    if (mutex == nullptr) {
        return fail(EINVAL);
    }
    return mutex->wait(0) == plat::WaitResult::kTimedOut ? fail(EBUSY) : 0;
}

int pthread_mutex_unlock(pthread_mutex_t *m) {
    plat::Mutex *mutex = mutex_of(m);
    if (mutex == nullptr) {
        return fail(EINVAL);
    }
    return mutex->signal() ? 0 : fail(EPERM);
}

int pthread_mutex_destroy(pthread_mutex_t *m) {
    plat::Mutex *mutex = *m;
    if (mutex == nullptr) {
        return fail(EINVAL);
    }
    if (mutex->wait(0) == plat::WaitResult::kTimedOut) {
        return fail(EBUSY);
    }
    while (mutex->signal()) {
    }
    delete mutex;
    return 0;
}

int pthread_mutexattr_init(pthread_mutexattr_t *) {
    return 0;
}
int pthread_mutexattr_destroy(pthread_mutexattr_t *) {
    return 0;
}
int pthread_mutexattr_settype(pthread_mutexattr_t *, int) {
    return 0;
}
int pthread_mutexattr_gettype(const pthread_mutexattr_t *, int *) {
    return 0;
}

// Condition variables: a waiter count guarded by a critical section, a semaphore the waiters
// sleep on, and an event by which the last thread a broadcast woke tells the broadcaster that
// all have left.

int pthread_cond_init(pthread_cond_t *c, const void * /*attr*/) {
    c->sema = make_cond(c);
    return c->sema != nullptr ? 0 : fail(EAGAIN);
}

int pthread_cond_destroy(pthread_cond_t *c) {
    if (c->sema == nullptr) {
        return fail(EINVAL);
    }
    delete c->waiters_lock;
    delete c->sema;
    delete c->waiters_done;
    pthread_mutex_destroy(&c->mutex);
    return 0;
}

int pthread_cond_signal(pthread_cond_t *c) {
    plat::Semaphore *sema = cond_of(c);
    if (sema == nullptr) {
        return fail(EINVAL);
    }
    c->waiters_lock->enter();
    const bool have_waiters = c->waiters > 0;
    c->waiters_lock->leave();
    if (have_waiters) {
        sema->signal(1);
    }
    return 0;
}

int pthread_cond_broadcast(pthread_cond_t *c) {
    plat::Semaphore *sema = cond_of(c);
    if (sema == nullptr) {
        return fail(EINVAL);
    }
    c->waiters_lock->enter();
    if (c->waiters == 0) {
        c->waiters_lock->leave();
        return 0;
    }
    c->was_broadcast = 1;
    sema->signal(c->waiters);
    c->waiters_lock->leave();
    c->waiters_done->wait(plat::kInfinite);
    c->waiters_lock->enter();
    c->was_broadcast = 0;
    c->waiters_lock->leave();
    return 0;
}

int pthread_cond_wait(pthread_cond_t *c, pthread_mutex_t *m) {
    return cond_wait(c, m, plat::kInfinite);
}

int pthread_cond_timedwait(pthread_cond_t *c, pthread_mutex_t *m, const timespec *interval) {
    return cond_wait(c, m, interval_msec(*interval));
}

// Thread attributes.

int pthread_attr_init(pthread_attr_t *a) {
    *a = pthread_attr_t{};
    return 0;
}
int pthread_attr_destroy(pthread_attr_t *) {
    return 0;
}

int pthread_attr_getdetachstate(const pthread_attr_t *a, int *v) {
    *v = a->detach_state;
    return 0;
}
int pthread_attr_setdetachstate(pthread_attr_t *a, int v) {
    a->detach_state = v;
    return 0;
}
int pthread_attr_getinheritsched(const pthread_attr_t *a, int *v) {
    *v = a->inherit_sched;
    return 0;
}
int pthread_attr_setinheritsched(pthread_attr_t *a, int v) {
    a->inherit_sched = v;
    return 0;
}
int pthread_attr_getschedpolicy(const pthread_attr_t *a, int *v) {
    *v = a->sched_policy;
    return 0;
}
int pthread_attr_setschedpolicy(pthread_attr_t *a, int v) {
    a->sched_policy = v;
    return 0;
}
int pthread_attr_getscope(const pthread_attr_t *a, int *v) {
    *v = a->scope;
    return 0;
}
int pthread_attr_setscope(pthread_attr_t *a, int v) {
    a->scope = v;
    return 0;
}
int pthread_attr_getstacksize(const pthread_attr_t *a, int *v) {
    *v = a->stack_size;
    return 0;
}
int pthread_attr_setstacksize(pthread_attr_t *a, int v) {
    a->stack_size = v;
    return 0;
}
int pthread_attr_getschedparam(const pthread_attr_t *, void *) {
    return 0;
}
int pthread_attr_setschedparam(pthread_attr_t *, const void *) {
    return 0;
}
int pthread_attr_getstackaddr(const pthread_attr_t *, void **) {
    return 0;
}
int pthread_attr_setstackaddr(pthread_attr_t *, void *) {
    return 0;
}
int pthread_attr_setguardsize(pthread_attr_t *, std::size_t) {
    return 0;
}

// Thread-local keys.

int pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
    plat::TlsIndex index;
    if (!plat::tls_alloc(&index)) {
        return fail(EAGAIN);
    }
    *key = index;
    if (destructor == nullptr) {
        return 0;
    }
    TlsKeyNode *node = new (std::nothrow) TlsKeyNode{index, destructor, nullptr};
    if (node == nullptr) {
        plat::tls_free(index);
        return fail(ENOMEM);
    }
    pthread_mutex_lock(&tls_key_list_lock);
    node->next = tls_key_list;
    tls_key_list = node;
    pthread_mutex_unlock(&tls_key_list_lock);
    return 0;
}

int pthread_key_delete(pthread_key_t key) {
    pthread_mutex_lock(&tls_key_list_lock);
    for (TlsKeyNode **link = &tls_key_list; *link != nullptr; link = &(*link)->next) {
        if ((*link)->key == key) {
            TlsKeyNode *node = *link;
            *link = node->next;
            delete node;
            break;
        }
    }
    pthread_mutex_unlock(&tls_key_list_lock);
    return plat::tls_free(key) ? 0 : fail(EINVAL);
}

}  // namespace pt
