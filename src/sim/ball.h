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

// Balls that overlap deeper than this are moved apart by push_out_of_ball: a hundredth of a unit,
// half a per cent of a ball's radius. Shallower overlaps are contacts, left to the collision
// response; pushing them apart would only cost time.
constexpr double BALL_OVERLAP_TOLERANCE = 0.01;

// Moves ball away from other along the line of centres, towards touching distance but at most
// half its own radius at a time (so that it cannot cross a pane, the floor or a pin it was
// outside of), and drops the part of their relative velocity that still brings them together;
// other stays where it is. Coincident centres part in the fixed direction (0, 0.8, 0.6): up and
// towards the front, which mirroring the board in x leaves as it is, and with depth in it, so
// that balls sent to one point do not stay in one plane. True when the ball was moved: only
// when the balls overlap by more than BALL_OVERLAP_TOLERANCE.
bool push_out_of_ball(SimBall *ball, const SimBall *other);

// Root choice shared by the swept sphere tests, for qa t^2 + qb t + qc = 0: a root before
// the start of the step gives way to the other one. True with *t in [1e-6, 1]; coefficients
// that overflowed to NaN never give a hit.
bool choose_swept_root(double qa, double qb, double qc, float *t);

#endif  // SRC_SIM_BALL_H_
