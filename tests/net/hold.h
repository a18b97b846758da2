// Holding another thread where it stands (in a step of the world, in an exit callback) until
// the test lets it go, for as long as the test needs to see what the other threads do meanwhile.
#ifndef TESTS_NET_HOLD_H_
#define TESTS_NET_HOLD_H_

#include <atomic>

#include "src/portability/clock.h"
#include "tests/net/raw_peer.h"

class Hold {
public:
    // Where the held thread waits: returns at once unless held.
    void wait_here() {
        while (hold_) {
            holding_ = true;
            sleep_msec(1);
        }
        holding_ = false;
    }

    // Holds the next thread that comes to wait_here: true once one waits (within timeout_ms).
    bool hold(int timeout_ms) {
        arm();
        return waiting(timeout_ms);
    }
    // The two halves of hold, for a thread started after arm, which must not pass before.
    void arm() { hold_ = true; }
    bool waiting(int timeout_ms) {
        return eventually([this] { return holding_.load(); }, timeout_ms);
    }
    void let_go() { hold_ = false; }

private:
    std::atomic<bool> hold_{false};
    std::atomic<bool> holding_{false};
};

#endif  // TESTS_NET_HOLD_H_
