/*
 * Tests a thread layer in namespace pt that keeps its threads in a table of 128 slots and hands
 * out slot indexes as thread ids, together with its mutexes, condition variables, cancellation and
 * thread-specific keys. ThreadTable tests start Worker threads through run_worker, which hold
 * their start routine until released, so a slot stays taken for as long as a test needs. TearDown
 * releases and joins every slot so the next test begins with an empty table. Races that could hang
 * run inside EXPECT_EXIT, so a stuck run ends a child process rather than the test binary.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/tls.h"
#include "src/portability/clock.h"
#include "src/portability/threads.h"
#include "tests/threads/latch.h"
#include "tests/threads/watchdog.h"

namespace {

// Size of the thread table: ids run from 0 to 127, and creating a thread while all of them are
// taken fails with EAGAIN.
constexpr int kSlots = 128;

// The error number of a failed call, 0 for success.
int error_of(int result) {
    if (result == 0) {
        return 0;
    }
    // Any result other than 0 or -1 is flagged as a failed expectation but still answered with
    // errno, so callers compare error numbers only.
    EXPECT_EQ(-1, result);
    return errno;
}

// Waits until the kernel has reaped thread `tid`: by then it has run every line of the
// thread layer on its way out.
void wait_until_gone(pid_t tid) {
    // /proc/self/task has one entry per live thread of this process; polling until the entry
    // vanishes shows the kernel thread has fully exited, past anything the layer runs after the
    // start routine returns.
    const std::string path = "/proc/self/task/" + std::to_string(tid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(path.c_str(), F_OK) == 0) {
        // The ten-second deadline turns a thread that never ends into a failure rather than a
        // hang; the ASSERT returns from this function only, so the caller carries on.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "thread " << tid << " lingers";
        std::this_thread::yield();
    }
}

// Runs f on a thread of its own: one that owns nothing the caller owns.
template <class F>
void on_other_thread(F f) {
    std::thread other(f);
    other.join();
}

// A thread started through the interface: it runs its action, says it has started, and keeps
// its start routine running until released.
struct Worker {
    std::function<void(Worker *)> action;
    // -2 marks an action that never ran or never stored its result.
    int action_result = -2;
    // -2 differs from every slot id and from the -1 that pthread_self gives outside the table, so
    // a worker that never ran stands out.
    pt::pthread_t self = -2;
    // Stays 0 until the thread runs; TearDown uses that to skip workers whose creation was
    // refused.
    std::atomic<pid_t> tid{0};
    Latch started;
    Latch release;
};

void *run_worker(void *arg) {
    Worker *worker = static_cast<Worker *>(arg);
    // Read inside the thread, so a test can compare it with the id that pthread_create returned to
    // the creator.
    worker->self = pt::pthread_self();
    worker->tid = gettid();
    if (worker->action) {
        worker->action(worker);
    }
    // Counted down only after the action, so a test that waits on started can read action_result.
    worker->started.count_down();
    // Holding here keeps the slot occupied until the test releases the worker.
    worker->release.wait();
    // Returning arg lets pthread_join hand back the worker pointer, which the first test checks.
    return arg;
}

// Every test starts from an empty thread table and leaves it empty, failed or not.
class ThreadTable : public ::testing::Test {
protected:
    // Order matters. Releasing every worker first lets the joins below return. Waiting for each
    // kernel thread to be gone last means no thread of this test is still leaving the layer when
    // the next test starts.
    void TearDown() override {
        for (auto &worker : workers_) {
            worker->release.count_down();
        }
        // Joining all 128 ids, whether free, detached or already joined, empties the table
        // whatever the test left behind; the errors from slots that cannot be joined are ignored.
        for (int i = 0; i < kSlots; ++i) {
            pt::pthread_join(i, nullptr);
        }
        for (auto &worker : workers_) {
            // A worker whose creation failed with EAGAIN never ran, so its tid is still 0 and
            // there is no thread to wait for.
            if (worker->tid != 0) {
                wait_until_gone(worker->tid);
            }
        }
    }

    // Workers stay owned by workers_ until the fixture ends, so the pointer handed to a thread
    // outlives that thread.
    Worker *new_worker(std::function<void(Worker *)> action = nullptr) {
        workers_.push_back(std::make_unique<Worker>());
        workers_.back()->action = std::move(action);
        return workers_.back().get();
    }

    // Starts a worker: its slot index, or -1 with errno set.
    pt::pthread_t start(Worker *worker, const pt::pthread_attr_t *attr = nullptr) {
        pt::pthread_t id = -3;
        // On failure the id is discarded and -1 returned; the caller reads errno for the reason.
        if (pt::pthread_create(&id, attr, run_worker, worker) != 0) {
            return -1;
        }
        return id;
    }

    // Starts a worker that returns at once and waits until its thread is gone.
    pt::pthread_t start_finished(Worker *worker, const pt::pthread_attr_t *attr = nullptr) {
        // Releasing before starting makes the worker return as soon as its action is done. Waiting
        // on started and then on the kernel thread leaves a slot whose thread has ended but which
        // may still need a join.
        worker->release.count_down();
        const pt::pthread_t id = start(worker, attr);
        worker->started.wait();
        wait_until_gone(worker->tid);
        return id;
    }

    std::vector<std::unique_ptr<Worker>> workers_;
};

TEST_F(ThreadTable, SlotsAreHandedOutLowestFirstAndRunOutAt128) {
    std::vector<Worker *> running;
    for (int i = 0; i < kSlots; ++i) {
        running.push_back(new_worker());
        // While every earlier slot stays taken, slots are expected in order: 0, 1, 2 and so on.
        ASSERT_EQ(i, start(running.back()));
    }
    pt::pthread_t id = -3;
    // With all 128 slots running, one more creation is refused.
    EXPECT_EQ(EAGAIN, error_of(pt::pthread_create(&id, nullptr, run_worker, new_worker())));

    running[1]->release.count_down();
    void *value = nullptr;
    ASSERT_EQ(0, pt::pthread_join(1, &value));
    // The join's value is what run_worker returned, which is the worker pointer.
    EXPECT_EQ(running[1], value);
    // The single freed slot is the only one free, so the new thread gets it back.
    EXPECT_EQ(1, start(new_worker()));

    running[5]->release.count_down();
    running[3]->release.count_down();
    ASSERT_EQ(0, pt::pthread_join(5, nullptr));
    ASSERT_EQ(0, pt::pthread_join(3, nullptr));
    // Slots 3 and 5 are both free; 3 is handed out before 5 even though 5 was joined first, so the
    // lowest free slot wins.
    EXPECT_EQ(3, start(new_worker()));
    EXPECT_EQ(5, start(new_worker()));
    // The table is full again.
    EXPECT_EQ(-1, start(new_worker()));
    EXPECT_EQ(EAGAIN, errno);

    for (int i = 0; i < kSlots; ++i) {
        running[i]->started.wait();
        // Each worker's own pthread_self matches the slot that creation gave it.
        EXPECT_EQ(i, running[i]->self);
    }
}

TEST_F(ThreadTable, JoinAndDetachRefuseWhatTheyCannotDo) {
    // The test body runs on a thread the layer did not create, so pthread_self answers -1.
    EXPECT_EQ(-1, pt::pthread_self());
    // -1 and 128 lie outside the table, while slot 0 lies inside but is unused; all three are
    // reported as no such thread.
    for (pt::pthread_t id : {-1, kSlots, 0}) {  // 0 is a free slot
        EXPECT_EQ(ESRCH, error_of(pt::pthread_join(id, nullptr))) << id;
        EXPECT_EQ(ESRCH, error_of(pt::pthread_detach(id))) << id;
        EXPECT_EQ(ESRCH, error_of(pt::pthread_cancel(id))) << id;
    }

    // A thread that tries to join itself gets EINVAL, and the refusal leaves it joinable.
    Worker *joins_itself = new_worker(
        [](Worker *w) { w->action_result = error_of(pt::pthread_join(w->self, nullptr)); });
    const pt::pthread_t joinable = start_finished(joins_itself);
    EXPECT_EQ(EINVAL, joins_itself->action_result);
    EXPECT_EQ(0, pt::pthread_join(joinable, nullptr));
    // After a successful join the slot is free, so a second join finds nothing.
    EXPECT_EQ(ESRCH, error_of(pt::pthread_join(joinable, nullptr)));

    Worker *detached = new_worker();
    const pt::pthread_t id = start(detached);
    ASSERT_EQ(0, pt::pthread_detach(id));
    // Detaching twice and joining a detached thread that is still running are both EINVAL.
    EXPECT_EQ(EINVAL, error_of(pt::pthread_detach(id)));
    EXPECT_EQ(EINVAL, error_of(pt::pthread_join(id, nullptr)));
    detached->release.count_down();
    detached->started.wait();
    wait_until_gone(detached->tid);
    // Once the detached thread has ended, its slot is free and the same id gives ESRCH.
    EXPECT_EQ(ESRCH, error_of(pt::pthread_join(id, nullptr)));
}

// However a thread comes to be detached, its slot is free once it has ended.
TEST_F(ThreadTable, DetachedThreadsGiveTheirSlotBack) {
    enum class How { kByAttribute, kByItself, kAfterItEnded };
    for (How how : {How::kByAttribute, How::kByItself, How::kAfterItEnded}) {
        SCOPED_TRACE(static_cast<int>(how));
        pt::pthread_attr_t attr;
        pt::pthread_attr_init(&attr);
        // The test passes 1 for a detached thread and 0 for a joinable one.
        pt::pthread_attr_setdetachstate(&attr, how == How::kByAttribute ? 1 : 0);
        Worker *worker = new_worker();
        if (how == How::kByItself) {
            worker->action = [](Worker *w) {
                w->action_result = pt::pthread_detach(pt::pthread_self());
            };
        }
        const pt::pthread_t id = start_finished(worker, &attr);
        // Each pass ends with its slot joined, so each worker getting slot 0 shows that the
        // previous pass's slot came back.
        ASSERT_EQ(0, id);
        if (how == How::kByItself) {
            EXPECT_EQ(0, worker->action_result);
        }
        // Detaching a thread that has already ended must free its slot at once, since nothing will
        // ever join it.
        if (how == How::kAfterItEnded) {
            EXPECT_EQ(0, pt::pthread_detach(id));
        }
        EXPECT_EQ(ESRCH, error_of(pt::pthread_join(id, nullptr)));
        Worker *next = new_worker();
        // The freed slot is reused, and its new thread joins normally.
        EXPECT_EQ(id, start(next));
        next->release.count_down();
        EXPECT_EQ(0, pt::pthread_join(id, nullptr));
    }
}

void *return_at_once(void *) {
    return nullptr;
}

void *record_self(void *self) {
    *static_cast<pt::pthread_t *>(self) = pt::pthread_self();
    return nullptr;
}

// A join reaps the thread before it frees the slot; a thread started in that gap often gets
// the reaped thread's id, and must not be taken for the joined slot's thread. The threads
// meet on the table's lock every round: a lost wake-up there stops them (watchdog).
void start_threads_beside_joins(Progress &progress) {
    // Each round has a thread that ends at once, a joiner joining it, and a new thread created
    // while that join may sit between reaping and freeing the slot.
    for (int round = 0; round < 200; ++round) {
        pt::pthread_t ending = -3;
        ASSERT_EQ(0, pt::pthread_create(&ending, nullptr, return_at_once, nullptr));
        std::atomic<bool> joining{false};
        std::thread joiner([&] {
            joining = true;
            EXPECT_EQ(0, pt::pthread_join(ending, nullptr));
        });
        // Spinning until the joiner is about to join makes the creation below overlap the join as
        // often as possible.
        while (!joining) {
            std::this_thread::yield();
        }
        pt::pthread_t next = -3;
        pt::pthread_t seen = -3;
        ASSERT_EQ(0, pt::pthread_create(&next, nullptr, record_self, &seen));
        joiner.join();
        ASSERT_EQ(0, pt::pthread_join(next, nullptr));
        // seen is the id the new thread found for itself; any other value means it was taken for a
        // different slot's thread.
        ASSERT_EQ(next, seen) << "round " << round;
        progress.tick();
    }
}

TEST_F(ThreadTable, ANewThreadIsNeverTakenForOneBeingJoined) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_watched(start_threads_beside_joins), testing::ExitedWithCode(0), "");
}

// A thread that detaches itself while another joins it: the join either reaps it (0) or finds
// it detached (EINVAL), and the thread table stays usable. Run in a child process, which an
// alarm ends if the two lock each other up.
void *detach_after_latch(void *latch) {
    static_cast<Latch *>(latch)->wait();
    // The sleep gives the main thread time to be inside pthread_join when the detach comes.
    sleep_msec(200);
    pt::pthread_detach(pt::pthread_self());
    return nullptr;
}

void join_a_thread_that_detaches_itself() {
    // SIGALRM ends the child after 5 seconds, so a lock-up shows as death by signal rather than a
    // hang.
    alarm(5);
    Latch go;
    pt::pthread_t ending = -3;
    // Each exit code from 3 to 7 names the step that failed.
    if (pt::pthread_create(&ending, nullptr, detach_after_latch, &go) != 0) {
        _exit(3);
    }
    const uint32_t start = get_time_msec();
    go.count_down();
    // The result is 0 if the join reaped the thread first, or -1 with EINVAL if the detach came
    // first; anything else fails.
    const int joined = pt::pthread_join(ending, nullptr);
    if (joined != 0 && errno != EINVAL) {
        _exit(4);
    }
    pt::pthread_t next = -3;
    if (pt::pthread_create(&next, nullptr, return_at_once, nullptr) != 0) {
        _exit(5);
    }
    // A join or create that stalled for over a second counts as a lock-up even though it returned;
    // the unsigned subtraction copes with the wrap.
    if (get_time_msec() - start > 1000) {
        _exit(6);
    }
    if (pt::pthread_join(next, nullptr) != 0) {
        _exit(7);
    }
    // _exit ends the child with the code EXPECT_EXIT checks, without running exit handlers.
    _exit(0);
}

TEST(ThreadEnd, AJoinRacingASelfDetachLocksNothingUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(join_a_thread_that_detaches_itself(), testing::ExitedWithCode(0), "");
}

struct SetOnUnwind {
    bool *flag;
    // Runs only if pthread_exit unwinds the thread's stack rather than ending it on the spot.
    ~SetOnUnwind() { *flag = true; }
};

void *exit_from_inside(void *unwound) {
    SetOnUnwind guard{static_cast<bool *>(unwound)};
    pt::pthread_exit(reinterpret_cast<void *>(42));
}

TEST_F(ThreadTable, ExitUnwindsAndHandsItsValueToJoin) {
    bool unwound = false;
    pt::pthread_t id = -3;
    ASSERT_EQ(0, pt::pthread_create(&id, nullptr, exit_from_inside, &unwound));
    void *value = nullptr;
    ASSERT_EQ(0, pt::pthread_join(id, &value));
    EXPECT_EQ(reinterpret_cast<void *>(42), value);
    // The value passed to pthread_exit reaches the joiner, and the guard's destructor ran on the
    // way out.
    EXPECT_TRUE(unwound);
}

struct Cancellee {
    int bad_state_error = 0;
    int bad_type_error = 0;
    int old_state = -1;
    int old_type = -1;
    // The state in force when cancellation is enabled again; 1 shows it was still disabled.
    int old_state_when_enabling = -1;
    bool survived_while_disabled = false;
    bool survived_while_enabled = false;
    Latch disabled;
    Latch cancelled;
};

void *run_cancellee(void *arg) {
    Cancellee *c = static_cast<Cancellee *>(arg);
    // 2 is refused with EINVAL for both state and type; the later valid calls then report 0 as the
    // starting value of each.
    c->bad_state_error = error_of(pt::pthread_setcancelstate(2, &c->old_state));
    c->bad_type_error = error_of(pt::pthread_setcanceltype(2, &c->old_type));
    // State 1 disables cancellation, so the cancel sent meanwhile stays pending.
    pt::pthread_setcancelstate(1, &c->old_state);
    pt::pthread_setcanceltype(1, &c->old_type);
    c->disabled.count_down();
    c->cancelled.wait();
    // While disabled, the pending cancel is not acted on and the thread goes on.
    pt::pthread_testcancel();
    c->survived_while_disabled = true;
    pt::pthread_setcancelstate(0, &c->old_state_when_enabling);
    // Now enabled, so testcancel ends the thread: the join sees a null value instead of arg, and
    // survived_while_enabled stays false.
    pt::pthread_testcancel();
    c->survived_while_enabled = true;
    return arg;
}

TEST_F(ThreadTable, CancellationWaitsUntilEnabledAndTested) {
    int old = 7;
    // The main thread has no slot, so every call fails with ESRCH before its arguments are
    // checked, even the invalid 2, and old is left untouched.
    EXPECT_EQ(ESRCH, error_of(pt::pthread_setcancelstate(0, &old)));
    EXPECT_EQ(ESRCH, error_of(pt::pthread_setcancelstate(2, &old)));  // no slot comes first
    EXPECT_EQ(ESRCH, error_of(pt::pthread_setcanceltype(1, &old)));
    EXPECT_EQ(7, old);
    pt::pthread_testcancel();  // no slot: nothing to do

    Cancellee c;
    pt::pthread_t id = -3;
    ASSERT_EQ(0, pt::pthread_create(&id, nullptr, run_cancellee, &c));
    c.disabled.wait();
    EXPECT_EQ(0, pt::pthread_cancel(id));
    c.cancelled.count_down();
    // value starts non-null so that the join visibly overwrites it.
    void *value = &c;
    ASSERT_EQ(0, pt::pthread_join(id, &value));
    EXPECT_EQ(nullptr, value);
    EXPECT_EQ(EINVAL, c.bad_state_error);
    EXPECT_EQ(EINVAL, c.bad_type_error);
    EXPECT_EQ(0, c.old_state);
    EXPECT_EQ(0, c.old_type);
    EXPECT_EQ(1, c.old_state_when_enabling);
    EXPECT_TRUE(c.survived_while_disabled);
    EXPECT_FALSE(c.survived_while_enabled);
}

TEST(Mutex, RecursiveForItsOwnerAndReleasedOnlyByIt) {
    pt::pthread_mutex_t m{};  // zero: made by its first use
    ASSERT_EQ(0, pt::pthread_mutex_lock(&m));
    ASSERT_EQ(0, pt::pthread_mutex_lock(&m));
    on_other_thread([&] {
        // The other thread holds nothing, so it gets EBUSY from trylock and destroy and EPERM from
        // unlock.
        EXPECT_EQ(EBUSY, error_of(pt::pthread_mutex_trylock(&m)));
        EXPECT_EQ(EPERM, error_of(pt::pthread_mutex_unlock(&m)));
        EXPECT_EQ(EBUSY, error_of(pt::pthread_mutex_destroy(&m)));
    });
    // Two locks need two unlocks: after one, the mutex is still held, as the next check shows.
    ASSERT_EQ(0, pt::pthread_mutex_unlock(&m));
    on_other_thread([&] { EXPECT_EQ(EBUSY, error_of(pt::pthread_mutex_trylock(&m))); });
    ASSERT_EQ(0, pt::pthread_mutex_unlock(&m));
    on_other_thread([&] {
        EXPECT_EQ(0, pt::pthread_mutex_trylock(&m));
        EXPECT_EQ(0, pt::pthread_mutex_unlock(&m));
    });
    // Another thread locked and unlocked it in the meantime, so this thread holds nothing.
    EXPECT_EQ(EPERM, error_of(pt::pthread_mutex_unlock(&m)));

    // Destroying drops every hold the caller has.
    ASSERT_EQ(0, pt::pthread_mutex_lock(&m));
    ASSERT_EQ(0, pt::pthread_mutex_trylock(&m));
    EXPECT_EQ(0, pt::pthread_mutex_destroy(&m));

    pt::pthread_mutex_t never_used{};
    // Destroying a zero mutex that was never used is EINVAL.
    EXPECT_EQ(EINVAL, error_of(pt::pthread_mutex_destroy(&never_used)));
    // An unlock on the zero mutex creates it, then fails with EPERM because nobody holds it; the
    // handle is no longer null and can now be destroyed.
    EXPECT_EQ(EPERM, error_of(pt::pthread_mutex_unlock(&never_used)));
    EXPECT_NE(nullptr, never_used);
    EXPECT_EQ(0, pt::pthread_mutex_destroy(&never_used));
}

// Threads that use a zero mutex and condition variable first at the same moment create each
// once: a second creation would leak and would let two threads into the section at once.
TEST(FirstUse, ZeroObjectsAreCreatedOnceUnderARace) {
    // Each of 20 rounds runs 8 threads of 50 increments each, all starting on the same flag so
    // that first uses collide.
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    constexpr int kIncrements = 50;
    for (int round = 0; round < kRounds; ++round) {
        pt::pthread_mutex_t m{};
        pt::pthread_cond_t c{};
        std::atomic<bool> go{false};
        int counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                while (!go) {
                    std::this_thread::yield();
                }
                // With no waiter the signal does nothing but make first-use creation of c race.
                pt::pthread_cond_signal(&c);
                for (int i = 0; i < kIncrements; ++i) {
                    pt::pthread_mutex_lock(&m);
                    ++counter;
                    pt::pthread_mutex_unlock(&m);
                }
            });
        }
        go = true;
        for (std::thread &t : threads) {
            t.join();
        }
        // A lost increment shows that two threads were inside at once.
        ASSERT_EQ(kThreads * kIncrements, counter);
        // Both destroys returning 0 show that each object was made.
        EXPECT_EQ(0, pt::pthread_mutex_destroy(&m));
        EXPECT_EQ(0, pt::pthread_cond_destroy(&c));
    }
}

TEST(ConditionVariable, BroadcastReturnsAfterTheLastWaiterHasLeft) {
    constexpr int kWaiters = 3;
    pt::pthread_mutex_t m{};
    pt::pthread_cond_t wake{};
    pt::pthread_cond_t arrived{};
    int waiting = 0;
    int woken = 0;
    bool go = false;
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            pt::pthread_mutex_lock(&m);
            ++waiting;
            // Signalling while holding m means the main thread cannot miss an arrival between its
            // check and its wait.
            pt::pthread_cond_signal(&arrived);
            while (!go) {
                pt::pthread_cond_wait(&wake, &m);
            }
            ++woken;
            pt::pthread_mutex_unlock(&m);
        });
    }
    pt::pthread_mutex_lock(&m);
    while (waiting < kWaiters) {
        pt::pthread_cond_wait(&arrived, &m);
    }
    // Each waiter let go of m only inside its wait: all three are counted now.
    go = true;
    // Broadcast is expected to return only once every waiter has left the wait, so the condition
    // variable's own counts already read zero.
    EXPECT_EQ(0, pt::pthread_cond_broadcast(&wake));
    EXPECT_EQ(0, wake.waiters);
    EXPECT_EQ(0, wake.was_broadcast);
    EXPECT_EQ(0, woken);  // they are out of the wait but need m to return
    pt::pthread_mutex_unlock(&m);
    for (std::thread &t : waiters) {
        t.join();
    }
    EXPECT_EQ(kWaiters, woken);
    EXPECT_EQ(0, pt::pthread_cond_broadcast(&wake));  // nobody waits: returns at once
    pt::pthread_cond_destroy(&wake);
    pt::pthread_cond_destroy(&arrived);
    pt::pthread_mutex_destroy(&m);
}

TEST(ConditionVariable, SignalHandsEveryItemToOneConsumer) {
    constexpr int kConsumers = 4;
    constexpr int kItems = 2000;
    pt::pthread_mutex_t m{};
    pt::pthread_cond_t available{};
    std::deque<int> queue;
    bool done = false;
    long long total = 0;
    std::vector<std::thread> consumers;
    for (int i = 0; i < kConsumers; ++i) {
        consumers.emplace_back([&] {
            long long sum = 0;
            pt::pthread_mutex_lock(&m);
            for (;;) {
                // Loops until there is an item or the producer is done; a wake-up that finds the
                // queue empty goes round again.
                while (queue.empty() && !done) {
                    pt::pthread_cond_wait(&available, &m);
                }
                // Empty here means done is set; items still queued when done is set are drained
                // first.
                if (queue.empty()) {
                    break;
                }
                sum += queue.front();
                queue.pop_front();
            }
            total += sum;
            pt::pthread_mutex_unlock(&m);
        });
    }
    for (int item = 1; item <= kItems; ++item) {
        pt::pthread_mutex_lock(&m);
        queue.push_back(item);
        // One signal per item; the sum below shows that no item went to two consumers or was lost.
        pt::pthread_cond_signal(&available);
        pt::pthread_mutex_unlock(&m);
    }
    pt::pthread_mutex_lock(&m);
    done = true;
    // The broadcast wakes every consumer so that each sees done and leaves.
    pt::pthread_cond_broadcast(&available);
    pt::pthread_mutex_unlock(&m);
    for (std::thread &t : consumers) {
        t.join();
    }
    // 1 + 2 + … + 2000 = 2000 × 2001 / 2 = 2001000.
    EXPECT_EQ(static_cast<long long>(kItems) * (kItems + 1) / 2, total);
    pt::pthread_cond_destroy(&available);
    pt::pthread_mutex_destroy(&m);
}

TEST(ConditionVariable, TimedWaitCountsItsIntervalFromTheCall) {
    pt::pthread_mutex_t m{};
    pt::pthread_cond_t c{};
    pt::pthread_mutex_lock(&m);

    // The timed wait takes a relative interval, 500 ms from the call, not an absolute deadline.
    const timespec half_second{0, 500000000};
    uint32_t start = get_time_msec();
    // A time-out returns 0 here, not ETIMEDOUT.
    EXPECT_EQ(0, pt::pthread_cond_timedwait(&c, &m, &half_second));
    uint32_t elapsed = get_time_msec() - start;
    EXPECT_GE(elapsed, 500u);
    EXPECT_LT(elapsed, 5000u);
    // After the time-out this thread holds the mutex again.
    on_other_thread([&] { EXPECT_EQ(EBUSY, error_of(pt::pthread_mutex_trylock(&m))); });

    const timespec negative{-1, 0};  // only looks
    start = get_time_msec();
    EXPECT_EQ(0, pt::pthread_cond_timedwait(&c, &m, &negative));
    EXPECT_LT(get_time_msec() - start, 400u);

    pt::pthread_mutex_unlock(&m);
    pt::pthread_cond_destroy(&c);
    pt::pthread_mutex_destroy(&m);
}

// 2^32 ms cut to 32 bits would be a time-out of 0.
TEST(ConditionVariable, TimedWaitKeepsAnIntervalBeyond32Bits) {
    pt::pthread_mutex_t m{};
    pt::pthread_cond_t c{};
    bool waiting = false;
    bool signalled = false;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        // 4294967 s and 296 ms make exactly 2^32 ms, about 50 days, so only the signal can end
        // this wait.
        const timespec huge{4294967, 296000000};
        pt::pthread_mutex_lock(&m);
        waiting = true;
        // A wait cut to zero would return at once and set returned within the 200 ms the main
        // thread watches.
        while (!signalled) {
            pt::pthread_cond_timedwait(&c, &m, &huge);
            returned = true;
        }
        pt::pthread_mutex_unlock(&m);
    });
    for (bool in_wait = false; !in_wait;) {  // the waiter lets go of m only inside the wait
        pt::pthread_mutex_lock(&m);
        in_wait = waiting;
        pt::pthread_mutex_unlock(&m);
        std::this_thread::yield();
    }
    sleep_msec(200);  // what is tested is that nothing happens meanwhile
    EXPECT_FALSE(returned);
    pt::pthread_mutex_lock(&m);
    signalled = true;
    pt::pthread_cond_signal(&c);
    pt::pthread_mutex_unlock(&m);
    waiter.join();
    EXPECT_TRUE(returned);
    pt::pthread_cond_destroy(&c);
    pt::pthread_mutex_destroy(&m);
}

std::vector<int> destroyed_values;
void record_destroyed(void *value) {
    // Records the order in which key destructors run.
    destroyed_values.push_back(*static_cast<int *>(value));
}

void *set_values(void *values) {
    for (auto [key, value] :
         *static_cast<std::vector<std::pair<pt::pthread_key_t, int *>> *>(values)) {
        // Keys made by pthread_key_create are used here as plat TLS indexes.
        plat::tls_set_value(key, value);
    }
    return nullptr;
}

// Runs a thread that sets these values and ends; the values its key destructors saw.
std::vector<int> destroyed_by_a_thread(std::vector<std::pair<pt::pthread_key_t, int *>> values) {
    // Cleared first because the list is global and shared by every call.
    destroyed_values.clear();
    pt::pthread_t id = -3;
    EXPECT_EQ(0, pt::pthread_create(&id, nullptr, set_values, &values));
    EXPECT_EQ(0, pt::pthread_join(id, nullptr));
    return destroyed_values;
}

TEST(Keys, DeletedKeysRunNoDestructorWhereverTheyStoodInTheList) {
    int first_value = 1, middle_value = 2, last_value = 3;
    pt::pthread_key_t first, middle, unset, last;
    ASSERT_EQ(0, pt::pthread_key_create(&first, record_destroyed));  // ends up at the tail
    ASSERT_EQ(0, pt::pthread_key_create(&middle, record_destroyed));
    ASSERT_EQ(0, pt::pthread_key_create(&unset, record_destroyed));
    ASSERT_EQ(0, pt::pthread_key_create(&last, record_destroyed));  // the head
    // Destructors run from head to tail, newest key first, giving 3, 2, 1; unset holds no value,
    // so its destructor does not run.
    EXPECT_EQ(std::vector<int>({3, 2, 1}),
              destroyed_by_a_thread(
                  {{first, &first_value}, {middle, &middle_value}, {last, &last_value}}));

    EXPECT_EQ(0, pt::pthread_key_delete(first));
    EXPECT_EQ(0, pt::pthread_key_delete(last));
    // With the head and tail keys deleted, only the middle key's destructor runs.
    EXPECT_EQ(std::vector<int>({2}), destroyed_by_a_thread({{middle, &middle_value}}));

    EXPECT_EQ(0, pt::pthread_key_delete(middle));
    EXPECT_EQ(0, pt::pthread_key_delete(unset));
    // A key that is already deleted cannot be deleted again.
    EXPECT_EQ(EINVAL, error_of(pt::pthread_key_delete(first)));
}

pt::pthread_key_t self_deleting_key;
pt::pthread_key_t earlier_key;

void delete_both_keys(void *value) {
    record_destroyed(value);
    pt::pthread_key_delete(self_deleting_key);
    pt::pthread_key_delete(earlier_key);
}

// The first destructor in the list frees its own node and the next one's.
TEST(Keys, ADestructorMayDeleteKeys) {
    // earlier_key is created first, so it sits after self_deleting_key in the list. The
    // self-deleting destructor deletes both keys before earlier_key's turn, so only 2 is recorded.
    int earlier_value = 1, self_deleting_value = 2;
    ASSERT_EQ(0, pt::pthread_key_create(&earlier_key, record_destroyed));
    ASSERT_EQ(0, pt::pthread_key_create(&self_deleting_key, delete_both_keys));
    EXPECT_EQ(std::vector<int>({2}),
              destroyed_by_a_thread(
                  {{earlier_key, &earlier_value}, {self_deleting_key, &self_deleting_value}}));
    // Both keys are gone after the destructor, so deleting either again is EINVAL.
    EXPECT_EQ(EINVAL, error_of(pt::pthread_key_delete(self_deleting_key)));
    EXPECT_EQ(EINVAL, error_of(pt::pthread_key_delete(earlier_key)));
}

}  // namespace
