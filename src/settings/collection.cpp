#include "src/settings/collection.h"

#include <climits>
#include <unordered_set>

#include "src/settings/board_params.h"

namespace {

// Balls counted into a slot, guarded by stats_lock: a rubber ball bounces back up through
// its slot and would be counted again as it falls.
std::unordered_set<const SimBall *> collected_balls;

}  // namespace

int count_collected_ball(const SimBall *ball, int *slot_count) {
    pt::MutexHold hold(&stats_lock);
    if (!collected_balls.insert(ball).second) {
        return -1;
    }
    count_up(&stats.collected);
    count_up(slot_count);
    return static_cast<int>(slot_count - stats.exits);
}

bool was_collected(const SimBall *ball) {
    pt::MutexHold hold(&stats_lock);
    return collected_balls.count(ball) > 0;
}

void forget_collected_ball(const SimBall *ball, const SimBall *copy) {
    pt::MutexHold hold(&stats_lock);
    bool counted = collected_balls.erase(ball) > 0;
    if (copy && counted) {
        collected_balls.insert(copy);
    } else if (copy) {
        collected_balls.erase(copy);
    }
}

void new_ball_made(const SimBall *ball) {
    forget_collected_ball(ball);
}

void forget_collected_balls() {
    pt::MutexHold hold(&stats_lock);
    collected_balls.clear();
}

void count_up(int *counter) {
    if (*counter < INT_MAX) {
        ++*counter;
    }
}
