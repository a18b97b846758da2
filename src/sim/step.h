// Stepping: the work of the two passes, the collision response and the bookkeeping of the
// ball pairs already answered in the current step.
#ifndef SRC_SIM_STEP_H_
#define SRC_SIM_STEP_H_

#include <map>
#include <vector>

#include "src/portability/threads.h"
#include "src/sim/ball.h"
#include "src/sim/collider.h"
#include "src/sim/contact.h"

class SimWorld;

// The work of one task in one pass.
struct Job {
    double dt = 0;
    SimWorld *world = nullptr;
    std::vector<SimBall *> balls;
};

// Balls per job and number of jobs for a pass over num_balls balls on num_threads workers.
struct JobSizing {
    int size;
    int jobs;
};
JobSizing job_sizing(int num_balls, int num_threads);

// Predict: gravity, drag and the floor's reaction into start_vel, vel and end_pos.
void predict_job(void *job);
// Resolve: the collisions along each ball's path, earliest first, and the final position.
void resolve_job(void *job);

// The response to one record; other is c->b, null for a static object.
void collision_response(SimBall *ball, SimBall *other, Contact *c);
bool already_collided(SimBall *a, SimBall *b);

// The partner of each ball's latest ball-against-ball response in the current step,
// entered both ways; emptied after every step.
extern std::map<SimBall *, SimBall *> collided_pairs;
extern pt::pthread_mutex_t collided_pairs_lock;

// The board's floor, by which the predict pass recognises floor contacts; null until the
// board is built.
extern SimQuad *floor_quad;

#endif  // SRC_SIM_STEP_H_
