// A one-way latch for tests: threads wait until it has been counted down to zero.
#ifndef TESTS_THREADS_LATCH_H
#define TESTS_THREADS_LATCH_H

#include <condition_variable>
#include <mutex>

class Latch {
public:
    explicit Latch(int count = 1) : count_(count) {}

    void count_down() {
        std::lock_guard<std::mutex> lock(lock_);
        if (--count_ <= 0) {
            reached_.notify_all();
        }
    }

    void wait() {
        std::unique_lock<std::mutex> lock(lock_);
        reached_.wait(lock, [this] { return count_ <= 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable reached_;
    int count_;
};

#endif
