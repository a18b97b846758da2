/*
 * Tests the 32-bit millisecond clock. Intervals taken by unsigned subtraction stay right across
 * the wrap, get_time_msec reads CLOCK_MONOTONIC, and sleep_msec lasts its full time though signals
 * keep interrupting it.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "src/portability/clock.h"
#include "tests/threads/latch.h"

namespace {

TEST(Clock, IntervalsStayRightAcrossTheWrap) {
    static_assert(std::is_same<decltype(get_time_msec()), uint32_t>::value,
                  "intervals rely on 32-bit unsigned subtraction");
    // 4294967 s is 4294967000 ms, which is 296 below 2^32; 496 ms later the count has wrapped to
    // 200.
    const uint32_t before = time_msec_of(timespec{4294967, 0});  // 296 ms before the wrap
    const uint32_t after = time_msec_of(timespec{4294967, 496000000});
    EXPECT_EQ(0xFFFFFFFFu - 295u, before);
    EXPECT_EQ(200u, after);
    // 200 - 4294967000 taken modulo 2^32 gives the true 496.
    EXPECT_EQ(496u, after - before);
}

TEST(Clock, ReadsTheMonotonicClock) {
    // Between two readings of the monotonic clock, however long a busy machine takes.
    timespec before, after;
    clock_gettime(CLOCK_MONOTONIC, &before);
    const uint32_t read = get_time_msec();
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_LE(read - time_msec_of(before), time_msec_of(after) - time_msec_of(before));
}

void ignore_signal(int) {}

TEST(Clock, SleepLastsItsTimeThroughSignals) {
    struct sigaction action = {};
    action.sa_handler = ignore_signal;  // no SA_RESTART: the sleep sees EINTR
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));

    constexpr unsigned kSleep = 300;
    Latch started;
    std::atomic<bool> done{false};
    uint32_t elapsed = 0;
    std::thread sleeper([&] {
        const uint32_t start = get_time_msec();
        started.count_down();
        sleep_msec(kSleep);
        elapsed = get_time_msec() - start;
        done = true;
    });
    started.wait();
    int sent = 0;
    // Signals keep coming every 10 ms for as long as the sleeper sleeps, so a sleep that returned
    // early on EINTR would end under 300 ms.
    while (!done) {
        pthread_kill(sleeper.native_handle(), SIGUSR1);
        ++sent;
        sleep_msec(10);
    }
    sleeper.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(elapsed, kSleep);
    // More than one signal shows that the sleep was interrupted, and did not simply finish before
    // any signal arrived.
    EXPECT_GT(sent, 1);
}

}  // namespace
