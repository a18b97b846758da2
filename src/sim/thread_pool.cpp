/*
 * Runs a fixed set of worker threads that take tasks from the pool's queue in order, run each,
 * then report it through task_done, which counts pending down and signals all_done at zero.
 * add_tasks raises queued and pending together and wakes only as many sleeping workers as the new
 * tasks need, and wait blocks until pending reaches zero, running the queue itself when no worker
 * started. When the process may use more than one processor, an idle worker and the waiting thread
 * first poll for a short while before they sleep on a condition variable. stop sets quit, wakes
 * every worker, joins them and prints each one's statistics.
 */
#include "src/sim/thread_pool.h"

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "src/portability/clock.h"

namespace {

// Made by start for each worker, handed to worker_thread, returned as the thread's result and
// deleted by stop after the join.
struct WorkerArg {
    ThreadPool *pool;
    int index;
};

// How long a worker looks for new tasks, and wait for the end of the pass, before sleeping.
constexpr auto WORKER_SPIN = std::chrono::microseconds(500);
constexpr auto WAIT_SPIN = std::chrono::microseconds(500);

// True as soon as ready() is, false once the time is up.
template <class Ready>
bool spin_until(Ready ready, std::chrono::microseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; i++) {
            if (ready()) {
                return true;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        // On timeout ready() is asked once more, so a condition that turned true right at the
        // limit still counts.
        if (std::chrono::steady_clock::now() >= end) {
            return ready();
        }
        // Lets the thread being waited for run first should it share this processor.
        std::this_thread::yield();
    }
}

// The processors this process may run on.
int processors_available() {
    cpu_set_t set;
    // When the affinity cannot be read this reports one processor, which turns off looking before
    // sleeping.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return 1;
    }
    return CPU_COUNT(&set);
}

}  // namespace

int get_processor_count() {
    // hardware_concurrency gives 0 when the count is unknown.
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

ThreadPool::ThreadPool() {
    pt::pthread_cond_init(&work_available, nullptr);
    pt::pthread_mutex_init(&queue_lock, nullptr);
    pt::pthread_cond_init(&all_done, nullptr);
    pt::pthread_mutex_init(&pending_lock, nullptr);
}

ThreadPool::~ThreadPool() {
    if (handles) {
        stop();
    }
    queue.clear();
    pt::pthread_cond_destroy(&work_available);
    pt::pthread_mutex_destroy(&queue_lock);
    pt::pthread_cond_destroy(&all_done);
    pt::pthread_mutex_destroy(&pending_lock);
}

bool ThreadPool::start(int n) {
    quit = false;
    // On one processor a thread that looks only keeps the one it waits for from running.
    look_before_sleeping = processors_available() > 1;
    if (n == 0) {
        n = get_processor_count();
    }
    if (n < 1) {
        // A pool without workers would never finish a pass.
        fprintf(stderr, "threads: %d workers asked for, starting one\n", n);
        n = 1;
    }
    handles = new pt::pthread_t[n];
    thread_stats = new ThreadStats[n];
    for (int i = 0; i < n; i++) {
        WorkerArg *arg = new WorkerArg{this, i};
        if (pt::pthread_create(&handles[i], nullptr, worker_thread, arg) != 0) {
            fprintf(stderr, "failed to create thread: %s\n", strerror(errno));
            fprintf(stderr, "threads: %d workers asked for, %d started\n", n, i);
            delete arg;
            return false;
        }
        // Counts only the workers created, so stop joins just those; after a failure the ones
        // already started keep running.
        num_threads = i + 1;
    }
    return true;
}

void *worker_thread(void *arg) {
    WorkerArg *worker = static_cast<WorkerArg *>(arg);
    ThreadPool *pool = worker->pool;
    ThreadStats &stats = pool->thread_stats[worker->index];
    stats.start_msec = get_time_msec();
    while (!pool->quit) {
        // Read before taking queue_lock, so the time spent waiting for the lock counts toward the
        // busy or idle time that follows.
        uint32_t t = get_time_msec();
        pt::pthread_mutex_lock(&pool->queue_lock);
        if (pool->queued > 0) {
            Task task = pool->queue.front();
            pool->queue.pop_front();
            pool->queued--;
            stats.tasks++;
            pt::pthread_mutex_unlock(&pool->queue_lock);
            stats.busy_since = t;
            task.work(task.data);
            // done runs inside task_done before pending is counted down, so wait cannot return
            // before it finishes.
            pool->task_done(&task);
            stats.busy_time += get_time_msec() - stats.busy_since;
            stats.busy_since = 0;
        } else {
            stats.idle_since = t;
            if (pool->look_before_sleeping) {
                // Counted under queue_lock, which add_tasks also holds, so it can leave this
                // worker unwoken.
                pool->spinning++;
                pt::pthread_mutex_unlock(&pool->queue_lock);
                spin_until(
                    [pool] {
                        return pool->queued.load(std::memory_order_relaxed) > 0 || pool->quit;
                    },
                    WORKER_SPIN);
                pt::pthread_mutex_lock(&pool->queue_lock);
                pool->spinning--;
            }
            // Rechecked under queue_lock after the spin, so a task added while the worker looked,
            // or a stop, is not missed; the loop also absorbs spurious wakeups.
            while (pool->queued == 0 && !pool->quit) {
                pt::pthread_cond_wait(&pool->work_available, &pool->queue_lock);
            }
            pt::pthread_mutex_unlock(&pool->queue_lock);
            stats.idle_time += get_time_msec() - stats.idle_since;
            stats.idle_since = 0;
        }
    }
    return arg;
}

void ThreadPool::task_done(Task *task) {
    if (task->done) {
        task->done(task->data);
    }
    pt::pthread_mutex_lock(&pending_lock);
    pending--;
    if (pending == 0) {
        pt::pthread_cond_signal(&all_done);
    }
    pt::pthread_mutex_unlock(&pending_lock);
}

bool ThreadPool::add_tasks(Task *tasks, int n) {
    pt::pthread_mutex_lock(&pending_lock);
    // pending is raised before any task is visible in the queue, so a concurrent wait cannot see
    // zero while these tasks are outstanding.
    pt::pthread_mutex_lock(&queue_lock);
    queued += n;
    pending += n;
    for (int i = 0; i < n; i++) {
        queue.push_back(tasks[i]);
    }
    // One worker per task, and none for the tasks that the workers still looking will take
    // (each looks at the queue under queue_lock before it sleeps): waking them all for fewer
    // tasks only sends the rest back to sleep, which with one task per pass was most of a
    // step's cost on many workers.
    const int wake = n - spinning;
    // With 8 workers, n = 4 and one spinning, three single signals go out; with n = 1 and one
    // spinning, wake is 0 (or below), and no signal is sent.
    if (wake >= num_threads) {
        pt::pthread_cond_broadcast(&work_available);
    } else {
        for (int i = 0; i < wake; i++) {
            pt::pthread_cond_signal(&work_available);
        }
    }
    pt::pthread_mutex_unlock(&queue_lock);
    pt::pthread_mutex_unlock(&pending_lock);
    return true;
}

void ThreadPool::run_queued_here() {
    for (;;) {
        pt::pthread_mutex_lock(&queue_lock);
        if (queued == 0) {
            pt::pthread_mutex_unlock(&queue_lock);
            return;
        }
        Task task = queue.front();
        queue.pop_front();
        queued--;
        pt::pthread_mutex_unlock(&queue_lock);
        task.work(task.data);
        task_done(&task);
    }
}

void ThreadPool::wait() {
    // Only a pool with no worker started; without this wait would block for ever on tasks nobody
    // takes.
    if (num_threads == 0) {
        run_queued_here();
    }
    if (look_before_sleeping) {
        spin_until([this] { return pending.load(std::memory_order_relaxed) == 0; }, WAIT_SPIN);
    }
    // The spin may time out with tasks still running, so the count is checked again under the lock
    // before sleeping.
    pt::pthread_mutex_lock(&pending_lock);
    while (pending != 0) {
        pt::pthread_cond_wait(&all_done, &pending_lock);
    }
    pt::pthread_mutex_unlock(&pending_lock);
}

void ThreadPool::clear_queue() {
    pt::pthread_mutex_lock(&pending_lock);
    pt::pthread_mutex_lock(&queue_lock);
    queue.clear();
    // Only the tasks never taken leave pending, so a later wait still waits for those already
    // running.
    pending -= queued;
    queued = 0;
    pt::pthread_mutex_unlock(&queue_lock);
    pt::pthread_mutex_unlock(&pending_lock);
}

void ThreadPool::stop() {
    pt::pthread_mutex_lock(&queue_lock);
    // Set under queue_lock, so a worker between its check of quit and its cond_wait cannot miss
    // the broadcast.
    quit = true;
    pt::pthread_cond_broadcast(&work_available);
    pt::pthread_mutex_unlock(&queue_lock);
    for (int i = 0; i < num_threads; i++) {
        void *result = nullptr;
        pt::pthread_join(handles[i], &result);
        // The join result is the worker's WorkerArg, returned by worker_thread.
        delete static_cast<WorkerArg *>(result);
        const ThreadStats &stats = thread_stats[i];
        // A difference of 32-bit clock readings, correct modulo 2^32 across a wrap.
        uint32_t total = get_time_msec() - stats.start_msec;
        printf("-- thread %d stats --\n", i);
        printf("  tasks: %lu\n", static_cast<unsigned long>(stats.tasks));
        printf("  time total: %lu, proc: %lu, idle: %lu\n", static_cast<unsigned long>(total),
               static_cast<unsigned long>(stats.busy_time),
               static_cast<unsigned long>(stats.idle_time));
    }
    delete[] handles;
    delete[] thread_stats;
    handles = nullptr;
    thread_stats = nullptr;
    // Zero workers lets a later wait run queued tasks on its own thread.
    num_threads = 0;
}

ThreadStatsSnapshot snapshot(const ThreadStats &stats) {
    ThreadStatsSnapshot copy;
    // Each field is loaded separately and relaxed, so the copy may mix moments, as ThreadStats
    // allows.
    copy.start_msec = stats.start_msec.load(std::memory_order_relaxed);
    copy.busy_time = stats.busy_time.load(std::memory_order_relaxed);
    copy.idle_time = stats.idle_time.load(std::memory_order_relaxed);
    copy.idle_since = stats.idle_since.load(std::memory_order_relaxed);
    copy.busy_since = stats.busy_since.load(std::memory_order_relaxed);
    copy.tasks = stats.tasks.load(std::memory_order_relaxed);
    return copy;
}
