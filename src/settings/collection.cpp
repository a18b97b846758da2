#include "src/settings/collection.h"

#include <climits>
#include <cmath>
#include <unordered_set>

#include "src/settings/board_params.h"
#include "src/sim/ball.h"

namespace {

// Balls counted into a slot, guarded by stats_lock: a rubber ball bounces back up through
// its slot and would be counted again as it falls.
std::unordered_set<const SimBall *> collected_balls;
bool slots_counting = true;  // guarded by stats_lock

}  // namespace

int count_collected_ball(const SimBall *ball, int *slot_count) {
    pt::MutexHold hold(&stats_lock);
    if (!slots_counting || !collected_balls.insert(ball).second) {
        return -1;
    }
    count_up(&stats.collected);
    count_up(slot_count);
    return static_cast<int>(slot_count - stats.exits);
}

void set_slots_counting(bool counting) {
    pt::MutexHold hold(&stats_lock);
    slots_counting = counting;
}

int count_ball_beneath_slots(const SimBall *ball) {
    const BoardParams &p = board_params;
    // Crossed, as a trigger has it: the ball's lowest point below the triggers, which lie one
    // ball radius beneath the bottom row; between the panes.
    if (!(ball->pos.y - ball->radius < -ball_rad) ||
        !(std::fabs(ball->pos.z) <= p.pin_length / 2)) {
        return -1;
    }
    pt::MutexHold hold(&stats_lock);
    const int slot = exit_slot_under(ball->pos.x, stats.num_exits, p.pin_dist);
    if (slot < 0) {
        return -1;
    }
    return count_collected_ball(ball, &stats.exits[slot]);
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
