// The worker pool: order, concurrency, waiting, statistics, and the pools that could not
// start a worker.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/portability/threads.h"
#include "src/sim/thread_pool.h"
#include "tests/threads/watchdog.h"

namespace {

// Records the order in which work and done functions ran.
struct OrderLog {
    std::mutex lock;
    std::vector<int> events;
};

struct OrderItem {
    OrderLog *log;
    int id;
};

void log_work(void *data) {
    OrderItem *item = static_cast<OrderItem *>(data);
    std::lock_guard<std::mutex> hold(item->log->lock);
    item->log->events.push_back(item->id);
}

void log_done(void *data) {
    OrderItem *item = static_cast<OrderItem *>(data);
    std::lock_guard<std::mutex> hold(item->log->lock);
    item->log->events.push_back(-item->id);
}

// A gate that tasks wait at until it opens; counts the tasks that reached it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
    bool open = false;

    void arrive_and_wait() {
        std::unique_lock<std::mutex> hold(lock);
        arrived++;
        changed.notify_all();
        changed.wait(hold, [this] { return open; });
    }
    bool wait_for_arrivals(int n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [&] { return arrived >= n; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
};

void wait_at_gate(void *data) {
    static_cast<Gate *>(data)->arrive_and_wait();
}

uint32_t total_tasks(ThreadPool &pool) {
    uint32_t sum = 0;
    for (int i = 0; i < pool.get_num_threads(); i++) {
        sum += pool.get_stats(i)->tasks;
    }
    return sum;
}

TEST(ThreadPoolTest, OneWorkerRunsTasksInOrderWithDoneRightAfterWork) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(1));
    OrderLog log;
    std::vector<OrderItem> items;
    for (int i = 1; i <= 6; i++) {
        items.push_back({&log, i});
    }
    std::vector<Task> tasks;
    for (OrderItem &item : items) {
        tasks.emplace_back(log_work, item.id % 2 ? log_done : nullptr, &item);
    }
    EXPECT_TRUE(pool.add_tasks(tasks.data(), 3));
    EXPECT_TRUE(pool.add_tasks(tasks.data() + 3, 3));
    pool.wait();
    EXPECT_EQ(log.events, (std::vector<int>{1, -1, 2, 3, -3, 4, 5, -5, 6}));
    EXPECT_EQ(total_tasks(pool), 6u);
}

TEST(ThreadPoolTest, NoTasksMeansWaitReturnsAtOnce) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(2));
    EXPECT_TRUE(pool.add_tasks(nullptr, 0));
    pool.wait();
    pool.wait();
    EXPECT_EQ(total_tasks(pool), 0u);
}

TEST(ThreadPoolTest, WorkersRunTasksConcurrently) {
    // Four tasks that each wait until all four have started: only four workers at once
    // can get them all to the gate.
    ThreadPool pool;
    ASSERT_TRUE(pool.start(4));
    Gate gate;
    std::vector<Task> tasks(4, Task(wait_at_gate, nullptr, &gate));
    pool.add_tasks(tasks.data(), 4);
    EXPECT_TRUE(gate.wait_for_arrivals(4));
    gate.release();
    pool.wait();
    EXPECT_EQ(total_tasks(pool), 4u);
}

void count_task(void *data) {
    static_cast<std::atomic<int> *>(data)->fetch_add(1);
}

// Passes of one to five tasks come while the workers still look for more, or after a pause
// once they sleep: every task runs and every wait returns (a worker left asleep with a task
// queued stops the passes: watchdog).
void add_passes_while_workers_look_or_sleep(Progress &progress) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(4));
    std::atomic<int> ran{0};
    std::vector<Task> tasks(5, Task(count_task, nullptr, &ran));
    int added = 0;
    for (int round = 0; round < 3000; round++) {
        const int n = 1 + round % 5;
        pool.add_tasks(tasks.data(), n);
        added += n;
        pool.wait();
        ASSERT_EQ(ran.load(), added) << "round " << round;
        progress.tick();
        if (round % 100 == 99) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_EQ(total_tasks(pool), static_cast<uint32_t>(added));
}

TEST(ThreadPoolTest, TasksAddedWhileWorkersLookOrSleepAllRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_watched(add_passes_while_workers_look_or_sleep), testing::ExitedWithCode(0),
                "");
}

TEST(ThreadPoolTest, PassesStayQuickOnOneProcessor) {
    // On one processor a worker or a waiting thread that keeps looking for work only keeps
    // the other from running: 400 small passes must not each cost a whole look.
    cpu_set_t saved;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(saved), &saved));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(one), &one));  // the workers inherit it
    {
        ThreadPool pool;
        ASSERT_TRUE(pool.start(1));
        std::atomic<int> ran{0};
        Task task(count_task, nullptr, &ran);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 400; i++) {
            pool.add_tasks(&task, 1);
            pool.wait();
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_EQ(ran.load(), 400);
        EXPECT_LT(took.count(), 200) << "ms for 400 passes";
    }
    sched_setaffinity(0, sizeof(saved), &saved);
}

TEST(ThreadPoolTest, WorkerCounts) {
    struct Case {
        int asked;
        int expected;
    };
    const Case cases[] = {{3, 3}, {1, 1}, {0, get_processor_count()}, {-2, 1}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.asked);
        ThreadPool pool;
        EXPECT_TRUE(pool.start(tc.asked));
        EXPECT_EQ(pool.get_num_threads(), tc.expected);
        pool.stop();
        EXPECT_EQ(pool.get_num_threads(), 0);
    }
}

TEST(ThreadPoolTest, StopPrintsEveryWorkerInIndexOrder) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(3));
    OrderLog log;
    OrderItem item{&log, 1};
    Task task(log_work, nullptr, &item);
    pool.add_tasks(&task, 1);
    pool.wait();
    testing::internal::CaptureStdout();
    pool.stop();
    std::string out = testing::internal::GetCapturedStdout();
    size_t at = 0;
    int tasks_printed = 0;
    for (int i = 0; i < 3; i++) {
        size_t head = out.find("-- thread " + std::to_string(i) + " stats --\n", at);
        ASSERT_NE(head, std::string::npos) << out;
        size_t tasks = out.find("  tasks: ", head);
        ASSERT_NE(tasks, std::string::npos);
        tasks_printed += std::stoi(out.substr(tasks + 9));
        at = out.find("  time total: ", tasks);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(out.find(", proc: ", at), std::string::npos);
        EXPECT_NE(out.find(", idle: ", at), std::string::npos);
    }
    EXPECT_EQ(tasks_printed, 1);
}

TEST(ThreadPoolTest, ClearQueueDropsWaitingTasksAndKeepsWaitHonest) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(1));
    Gate gate;
    OrderLog log;
    OrderItem item{&log, 7};
    Task tasks[4] = {Task(wait_at_gate, nullptr, &gate), Task(log_work, nullptr, &item),
                     Task(log_work, nullptr, &item), Task(log_work, nullptr, &item)};
    pool.add_tasks(tasks, 4);
    ASSERT_TRUE(gate.wait_for_arrivals(1));  // the worker is busy with the first
    // The load graphs read the current period from these: busy now, not idle.
    EXPECT_NE(pool.get_stats(0)->busy_since, 0u);
    EXPECT_EQ(pool.get_stats(0)->idle_since, 0u);
    pool.clear_queue();
    gate.release();
    pool.wait();  // must not wait for the dropped tasks
    EXPECT_TRUE(log.events.empty());
}

// Occupies every free slot of the threads interface until released.
struct SlotHog {
    Gate gate;
    std::vector<pt::pthread_t> threads;

    static void *hold(void *data) {
        static_cast<Gate *>(data)->arrive_and_wait();
        return nullptr;
    }
    // Every free slot, or `most` of them.
    void fill(size_t most = SIZE_MAX) {
        pt::pthread_t t;
        while (threads.size() < most) {
            if (pt::pthread_create(&t, nullptr, hold, &gate) != 0) {
                EXPECT_EQ(errno, EAGAIN);
                return;
            }
            threads.push_back(t);
        }
    }
    ~SlotHog() {
        gate.release();
        for (pt::pthread_t t : threads) {
            pt::pthread_join(t, nullptr);
        }
    }
};

TEST(ThreadPoolTest, PoolWithFewerWorkersThanAskedSaysHowMany) {
    size_t free_slots;
    {
        SlotHog probe;
        probe.fill();
        free_slots = probe.threads.size();
    }
    ASSERT_GT(free_slots, 2u);
    SlotHog hog;
    hog.fill(free_slots - 2);
    ThreadPool pool;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pool.start(5));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("threads: 5 workers asked for, 2 started\n"), std::string::npos) << err;
    EXPECT_EQ(pool.get_num_threads(), 2);
}

// The network starts its threads after the pool, from the same table of threads.
TEST(ThreadPoolTest, TheLargestPoolLeavesThreadsForTheNetwork) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(MAX_WORKERS));
    EXPECT_EQ(pool.get_num_threads(), MAX_WORKERS);
    SlotHog network;
    network.fill(2);  // the client's receive thread and the next one while it reconnects
    EXPECT_EQ(network.threads.size(), 2u);
}

TEST(ThreadPoolTest, PoolWithoutWorkersRunsTheTasksInWait) {
    // No worker could be started: a pass must still finish instead of waiting for ever.
    SlotHog hog;
    hog.fill();
    ThreadPool pool;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pool.start(2));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("failed to create thread: ", 0), 0u) << err;
    EXPECT_NE(err.find("\nthreads: 2 workers asked for, 0 started\n"), std::string::npos) << err;
    EXPECT_EQ(pool.get_num_threads(), 0);

    OrderLog log;
    OrderItem items[3] = {{&log, 1}, {&log, 2}, {&log, 3}};
    Task tasks[3] = {Task(log_work, log_done, &items[0]), Task(log_work, nullptr, &items[1]),
                     Task(log_work, nullptr, &items[2])};
    pool.add_tasks(tasks, 3);
    pool.wait();
    EXPECT_EQ(log.events, (std::vector<int>{1, -1, 2, 3}));
}

}  // namespace
