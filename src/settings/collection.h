// The bookkeeping of the balls counted into the exit slots, kept with the statistics and under
// their lock, stats_lock: the network and the board both count, the network without knowing
// the board.
#ifndef SRC_SETTINGS_COLLECTION_H_
#define SRC_SETTINGS_COLLECTION_H_

struct SimBall;

// Counts the ball into its slot, whose count slot_count points to in stats.exits, and into
// stats.collected, unless the ball was counted before or the slots here do not count. The slot's
// index, or -1 for a ball not counted. Takes stats_lock.
int count_collected_ball(const SimBall *ball, int *slot_count);

// Whether the exit slots of this side count the balls that cross them: true but while a server
// serves a client, which holds the lower half with the slots and reports what they count. A ball
// that crosses a server's slot meanwhile, in the frame before it is handed down, is counted by
// the client as it arrives beneath the slots (count_ball_beneath_slots). The server turns its
// slots off under stats_lock as it sends the client its counts, so that a ball is counted either
// in those counts or by the client, never by both. Takes stats_lock.
void set_slots_counting(bool counting);

// For a ball from the peer: when it arrives beneath the exit slots, within the board, it crossed
// a slot in the peer's world, whose slots no longer counted it; it is counted into the slot above
// it, as count_collected_ball counts. The slot's index, or -1 for a ball not beneath the slots.
// Takes stats_lock.
int count_ball_beneath_slots(const SimBall *ball);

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
