// The bookkeeping of the balls counted into the exit slots, kept with the statistics and under
// their lock, stats_lock: the network and the board both count, the network without knowing
// the board.
#ifndef SRC_SETTINGS_COLLECTION_H_
#define SRC_SETTINGS_COLLECTION_H_

struct SimBall;

// Counts the ball into its slot, whose count slot_count points to in stats.exits, and into
// stats.collected, unless the ball was counted before. The slot's index, or -1 for a ball
// already counted. Takes stats_lock.
int count_collected_ball(const SimBall *ball, int *slot_count);

// Whether the ball was counted into a slot. Takes stats_lock.
bool was_collected(const SimBall *ball);

// The balls already counted are known by address. The world frees a ball right after its exit
// callback, so the callbacks hand every ball to forget_collected_ball; a copy that takes the
// ball's place in the world keeps its mark. The world also frees balls silently (with no exit
// callback set), so every ball made anew goes through new_ball_made: its address may be that of
// a counted ball freed since.
void forget_collected_ball(const SimBall *ball, const SimBall *copy = nullptr);
void new_ball_made(const SimBall *ball);
// Forgets every ball, for a world that is destroyed.
void forget_collected_balls();

// Adds one to a counter that stops at INT_MAX.
void count_up(int *counter);

#endif  // SRC_SETTINGS_COLLECTION_H_
