// A fixed set of worker threads taking tasks from one first-in-first-out queue. The world
// hands each step pass to it and waits for the pass to finish.
//
// A worker that finds the queue empty, and the thread in wait, first look again for a short
// while before they sleep (when the process has more than one processor): a step hands two
// passes to a worker and waits for each, and waking a sleeping processor costs more than a
// small pass.
//
// Lock order: pending_lock before queue_lock. A worker holds queue_lock alone and releases
// it before running a task; task_done and wait hold pending_lock alone.
#ifndef SRC_SIM_THREAD_POOL_H_
#define SRC_SIM_THREAD_POOL_H_

#include <atomic>
#include <cstdint>
#include <deque>

#include "src/portability/threads.h"

using TaskFunc = void (*)(void *data);

// The most workers the threads setting may ask for. The threads interface holds 128 threads
// in all, and the network needs its own beside the workers (the server's accept thread, or the
// client's receive thread and, while it reconnects, the next one): a larger pool would leave
// the network none, and no peer could join.
constexpr int MAX_WORKERS = 100;

struct Task {
    void *data = nullptr;
    TaskFunc work = nullptr;
    TaskFunc done = nullptr;  // null, or run by the same worker right after work

    Task() = default;
    Task(TaskFunc work, TaskFunc done, void *data) : data(data), work(work), done(done) {}
};

// Written only by its own worker and read without a lock by the load graphs: each field is
// one whole 32-bit value; a reader accepts values taken at slightly different moments.
// Times are clock readings in ms, durations differences of readings modulo 2^32.
struct ThreadStats {
    std::atomic<uint32_t> start_msec{0};
    std::atomic<uint32_t> busy_time{0};
    std::atomic<uint32_t> idle_time{0};
    std::atomic<uint32_t> idle_since{0};  // 0 while not waiting
    std::atomic<uint32_t> busy_since{0};  // 0 while not running a task
    std::atomic<uint32_t> tasks{0};
};

// The same six values copied out at one moment, for code that keeps or compares them.
struct ThreadStatsSnapshot {
    uint32_t start_msec = 0;
    uint32_t busy_time = 0;
    uint32_t idle_time = 0;
    uint32_t idle_since = 0;
    uint32_t busy_since = 0;
    uint32_t tasks = 0;
};

// Reads each field once, without a lock.
ThreadStatsSnapshot snapshot(const ThreadStats &stats);

class ThreadPool {
public:
    ThreadPool();
    ~ThreadPool();

    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // n workers; 0 means one per processor, and fewer than one is raised to one. False
    // when a thread cannot be created, with a line saying how many of the n started: the
    // workers already started stay.
    bool start(int n);
    // Ends and joins every worker, printing each one's statistics. Queued tasks are dropped.
    void stop();
    // Queues copies of tasks[0..n-1] in array order and wakes as many workers; always true.
    bool add_tasks(Task *tasks, int n);
    // Until every task added so far has finished, its done function included.
    void wait();
    void task_done(Task *task);
    // Drops the tasks not yet taken.
    void clear_queue();

    int get_num_threads() const { return num_threads; }
    ThreadStats *get_stats(int i) { return &thread_stats[i]; }

private:
    friend void *worker_thread(void *arg);

    // A pool whose workers all failed to start runs its tasks on the waiting thread, so
    // that a pass still finishes.
    void run_queued_here();

    std::deque<Task> queue;
    // queued and pending change under their locks; the spins read them without.
    std::atomic<int> queued{0};
    pt::pthread_t *handles = nullptr;
    ThreadStats *thread_stats = nullptr;
    int num_threads = 0;
    pt::pthread_cond_t work_available;
    pt::pthread_mutex_t queue_lock;
    std::atomic<int> pending{0};
    pt::pthread_cond_t all_done;
    pt::pthread_mutex_t pending_lock;
    std::atomic<bool> quit{false};
    int spinning = 0;  // workers looking for tasks before they sleep; under queue_lock
    bool look_before_sleeping = false;  // set by start: more than one processor to run on
};

// The thread function of every worker; its argument and result are the worker's WorkerArg.
void *worker_thread(void *arg);

// The number of processors the machine reports (at least 1).
int get_processor_count();

#endif  // SRC_SIM_THREAD_POOL_H_
