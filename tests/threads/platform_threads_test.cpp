#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "platform/threads/event.h"
#include "platform/threads/mutex.h"
#include "platform/threads/semaphore.h"
#include "platform/threads/thread.h"
#include "platform/threads/tls.h"
#include "platform/threads/wait.h"
#include "tests/threads/latch.h"
#include "tests/threads/watchdog.h"

namespace {

using plat::WaitResult;

template <class F>
void on_other_thread(F f) {
    std::thread other(f);
    other.join();
}

long long msec_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

TEST(Semaphore, CountsUpToItsMaximum) {
    plat::Semaphore s(1, 3);
    EXPECT_EQ(WaitResult::kSignalled, s.wait(0));
    EXPECT_EQ(WaitResult::kTimedOut, s.wait(0));
    EXPECT_TRUE(s.signal(3));
    EXPECT_FALSE(s.signal(1));  // past the maximum: the count stays
    EXPECT_FALSE(s.signal(0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WaitResult::kSignalled, s.wait(0));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitResult::kTimedOut, s.wait(50));
    EXPECT_GE(msec_since(start), 50);
}

TEST(Event, OneSetWakesOneWait) {
    plat::Event e;
    EXPECT_EQ(WaitResult::kTimedOut, e.wait(0));
    e.signal();
    e.signal();
    EXPECT_EQ(WaitResult::kSignalled, e.wait(0));
    EXPECT_EQ(WaitResult::kTimedOut, e.wait(0));

    std::thread waiter([&] { EXPECT_EQ(WaitResult::kSignalled, e.wait(plat::kInfinite)); });
    e.signal();
    waiter.join();
    EXPECT_EQ(WaitResult::kSignalled, plat::Event(true).wait(0));
}

TEST(Mutex, OwnedRecursivelyAndReleasedOnlyByItsOwner) {
    plat::Mutex m;
    ASSERT_EQ(WaitResult::kSignalled, m.wait(0));
    ASSERT_EQ(WaitResult::kSignalled, m.wait(plat::kInfinite));
    on_other_thread([&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitResult::kTimedOut, m.wait(30));
        EXPECT_GE(msec_since(start), 30);
        EXPECT_FALSE(m.signal());
        // A release that fails does not wait either.
        plat::Event never_set;
        EXPECT_EQ(WaitResult::kFailed, plat::signal_and_wait(m, never_set, plat::kInfinite));
    });
    EXPECT_TRUE(m.signal());
    on_other_thread([&] { EXPECT_EQ(WaitResult::kTimedOut, m.wait(0)); });

    // Releasing the last hold and waiting: the mutex is free while the caller waits.
    plat::Event proceed;
    Latch taken;
    std::thread other([&] {
        EXPECT_EQ(WaitResult::kSignalled, m.wait(plat::kInfinite));
        taken.count_down();
        EXPECT_TRUE(m.signal());
        proceed.signal();
    });
    EXPECT_EQ(WaitResult::kSignalled, plat::signal_and_wait(m, proceed, plat::kInfinite));
    taken.wait();
    other.join();
    EXPECT_FALSE(m.signal());
}

// Holders that overlap all the time, some recursively and some after a short sleep, so that
// releases meet threads on the way to sleep; a plain counter shows any overlap (and the thread
// sanitizer sees the race), a lost wake-up stops the holders (watchdog).
void contend(Progress &progress) {
    plat::Mutex m;
    long counter = 0;
    constexpr int THREADS = 6, ROUNDS = 4000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; i++) {
                ASSERT_EQ(WaitResult::kSignalled, m.wait(plat::kInfinite));
                if ((i + t) % 3 == 0) {
                    ASSERT_EQ(WaitResult::kSignalled, m.wait(0));
                    counter++;
                    ASSERT_TRUE(m.signal());
                } else {
                    counter++;
                }
                if (i % 500 == t) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                ASSERT_TRUE(m.signal());
                progress.tick();
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(THREADS * ROUNDS, counter);
    EXPECT_FALSE(m.signal());
}

TEST(Mutex, ExcludesUnderContentionAndWakesEveryWaiter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_watched(contend), testing::ExitedWithCode(0), "");
}

// Two threads set off together each round to take the mutex once: the second finds it taken
// and goes to sleep just as the first gives it back. With nobody left to release it again, a
// wake-up lost there leaves the second asleep for good (watchdog). On a busy machine each
// meeting waits for both threads to be scheduled, so the rounds end after a few seconds at
// most: fewer chances to lose a wake-up, never a test that outlasts its time-out.
void meet_at_the_mutex(Progress &progress) {
    plat::Mutex m;
    constexpr int ROUNDS = 100000;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::atomic<int> set_off{0};
    std::atomic<bool> time_up{false};
    auto meet = [&] {
        for (int round = 1; round <= ROUNDS; round++) {
            if (std::chrono::steady_clock::now() > end) {
                time_up = true;
            }
            if (time_up) {
                return;  // the other, waiting to set off, sees it too
            }
            set_off.fetch_add(1);
            while (set_off.load() < 2 * round) {
                if (time_up) {
                    return;
                }
                std::this_thread::yield();
            }
            ASSERT_EQ(WaitResult::kSignalled, m.wait(plat::kInfinite));
            ASSERT_TRUE(m.signal());
            progress.tick();
        }
    };
    std::thread other(meet);
    meet();
    other.join();
}

TEST(Mutex, TwoThreadsMeetingAtItNeverSleepForGood) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_watched(meet_at_the_mutex), testing::ExitedWithCode(0), "");
}

std::size_t stack_size_of_this_thread() {
    ::pthread_attr_t attr;
    ::pthread_getattr_np(::pthread_self(), &attr);
    std::size_t size = 0;
    ::pthread_attr_getstacksize(&attr, &size);
    ::pthread_attr_destroy(&attr);
    return size;
}

struct StackProbe {
    std::size_t size = 0;
    bool waited_for_itself = true;
    plat::Thread *self = nullptr;
    Latch self_known;
};

void probe_stack(void *arg) {
    StackProbe *probe = static_cast<StackProbe *>(arg);
    probe->size = stack_size_of_this_thread();
    probe->self_known.wait();
    probe->waited_for_itself = probe->self->wait();
}

// Starts a thread with this stack size; the stack size it got.
std::size_t stack_size_given(std::size_t requested) {
    StackProbe probe;
    plat::Thread *thread = plat::Thread::start(probe_stack, &probe, requested);
    EXPECT_NE(nullptr, thread);
    if (thread == nullptr) {
        return 0;
    }
    probe.self = thread;
    probe.self_known.count_down();
    EXPECT_TRUE(thread->wait());
    EXPECT_TRUE(thread->wait());
    thread->close();
    EXPECT_FALSE(probe.waited_for_itself);
    return probe.size;
}

TEST(Thread, WaitsAnyNumberOfTimesAndOnlyEnlargesTheStack) {
    const std::size_t default_size = stack_size_given(0);
    EXPECT_EQ(default_size, stack_size_given(1));
    constexpr std::size_t kLarge = 64u << 20;
    EXPECT_GE(stack_size_given(kLarge), kLarge);
}

TEST(Tls, ValuesBelongToEachThread) {
    plat::TlsIndex index;
    ASSERT_TRUE(plat::tls_alloc(&index));
    int value = 5;
    EXPECT_TRUE(plat::tls_set_value(index, &value));
    on_other_thread([&] { EXPECT_EQ(nullptr, plat::tls_get_value(index)); });
    EXPECT_EQ(&value, plat::tls_get_value(index));
    EXPECT_TRUE(plat::tls_free(index));
    EXPECT_FALSE(plat::tls_free(index));
}

}  // namespace
