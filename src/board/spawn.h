// New balls above the board and the count of the balls that reach the exit slots, both kept
// in stats under stats_lock and told to the peer: the server announces every ball it spawns,
// the client reports every ball it collects. The bookkeeping of the balls counted lies with
// the statistics (src/settings/collection.h), which the network uses without the board.
#ifndef SRC_BOARD_SPAWN_H_
#define SRC_BOARD_SPAWN_H_

#include "src/sim/contact.h"

class SimWorld;
struct SimBall;

// Free spots drawn for one ball before spawn_balls decides the spawn area is full.
constexpr int MAX_SPAWN_ATTEMPTS = 1000;

// 0 to max inclusive, from the run time's rand, which nobody seeds: runs repeat.
float frand(float max);

// Adds count balls at free spots in a slab just above the board, each counted as spawned
// and announced to a connected client. material is a BallMaterial, or BALL_RANDOM for a
// random one per ball. When no free spot turns up, that ball and the rest of the call are
// skipped, neither counted nor announced. Main thread, between steps.
void spawn_balls(SimWorld *world, int count, int material);

// The ContactCallback of the exit-slot triggers, whose data is the slot's count in
// stats.exits: counts the ball in its slot and reports it to a connected server, once per
// ball however often it crosses the slots. Returns false, so the ball falls on.
bool collect_ball(SimStaticObj *obj, SimBall *ball, Contact *contact, void *data);

#endif  // SRC_BOARD_SPAWN_H_
