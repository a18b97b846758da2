// The simulated ball and the two ball-against-ball tests.
//
// Vectors are floats, scalars doubles; a double scalar becomes a float before it multiplies
// a vector. The trajectories depend on that mix, so keep it when changing anything here.
#ifndef SRC_SIM_BALL_H_
#define SRC_SIM_BALL_H_

#include "math/vector.h"
#include "src/sim/contact.h"

struct SimBall {
    double radius;
    Vector3 pos;
    Vector3 vel;    // units per second
    Vector3 force;  // external force during the current step; cleared after each step
    double mass;
    double elasticity;
    int material;       // BallMaterial; every creator sets it before handing the ball over
    Vector3 start_vel;  // velocity at the start of the step (predict pass)
    Vector3 end_pos;    // tentative end of the step (predict pass)

    SimBall(const Vector3 &pos, double radius, double mass, double elasticity);
};

// Swept test of a against b over the step, in b's frame; fills c on a hit.
bool collide_balls(SimBall *a, SimBall *b, Contact *c);

// Overlap of the two balls at their start positions; fills c on a hit. Coincident centres
// get the normal (0, 1, 0), so that no NaN reaches the velocities.
bool touch_balls(SimBall *a, SimBall *b, Contact *c);

// Root choice shared by the swept sphere tests, for qa t^2 + qb t + qc = 0: a root before
// the start of the step gives way to the other one. True with *t in [1e-6, 1]; coefficients
// that overflowed to NaN never give a hit.
bool choose_swept_root(double qa, double qb, double qc, float *t);

#endif  // SRC_SIM_BALL_H_
