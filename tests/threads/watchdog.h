// A watchdog for tests that a lost wake-up would leave hanging until CTest's time-out. The
// test's threads run in a child process (a death test) and count their progress; a thread of
// the watchdog ends the child once the count has stood still for STALL_MSEC. A busy machine
// slows the count down but never stops it for seconds; a thread asleep for good does.
//
//   GTEST_FLAG_SET(death_test_style, "threadsafe");
//   EXPECT_EXIT(run_watched([](Progress &progress) { ...; progress.tick(); ... }),
//               testing::ExitedWithCode(0), "");
#ifndef TESTS_THREADS_WATCHDOG_H
#define TESTS_THREADS_WATCHDOG_H

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

constexpr int STALL_MSEC = 5000;
// The child's status when the watchdog ended it.
constexpr int STALLED_EXIT_CODE = 3;

class Progress {
public:
    void tick() { count_.fetch_add(1, std::memory_order_relaxed); }
    long count() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<long> count_{0};
};

// A death test's child reports nothing itself, and the parent shows only what the child wrote
// on standard error: the child's failures go there as they happen.
class FailuresToStderr : public testing::ScopedFakeTestPartResultReporter {
public:
    FailuresToStderr() : ScopedFakeTestPartResultReporter(INTERCEPT_ALL_THREADS, nullptr) {}

    void ReportTestPartResult(const testing::TestPartResult &result) override {
        if (result.failed()) {
            fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                    result.line_number(), result.message());
            failed = true;
        }
    }

    bool failed = false;
};

// Runs body(progress) beside the watchdog and ends the process: status 0 when the body
// returned without a failure, 1 when it failed, STALLED_EXIT_CODE (with a line on standard
// error) when the progress stood still for STALL_MSEC.
template <class Body>
[[noreturn]] void run_watched(Body body) {
    static Progress progress;
    std::thread([] {
        using clock = std::chrono::steady_clock;
        long seen = progress.count();
        clock::time_point last_change = clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const long now = progress.count();
            if (now != seen) {
                seen = now;
                last_change = clock::now();
            } else if (clock::now() - last_change > std::chrono::milliseconds(STALL_MSEC)) {
                fprintf(stderr, "no progress for %d ms after %ld steps\n", STALL_MSEC, now);
                _exit(STALLED_EXIT_CODE);
            }
        }
    }).detach();
    FailuresToStderr failures;
    body(progress);
    _exit(failures.failed ? 1 : 0);
}

#endif
