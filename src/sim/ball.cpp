/*
 * Builds balls and tests pairs of them. collide_balls finds the first time within the step at
 * which two balls, moving from pos to end_pos, come within the sum of their radii. touch_balls
 * reports balls that already overlap at their start. push_out_of_ball moves one ball out of a deep
 * overlap. The range tests are written as negated comparisons so that NaN from overflowing
 * coordinates fails them.
 */
#include "src/sim/ball.h"

#include <algorithm>
#include <cmath>

// Velocity, force and the predict-pass fields start at zero and material at 0; the creator sets
// the material afterwards.
SimBall::SimBall(const Vector3 &pos, double radius, double mass, double elasticity)
    : radius(radius),
      pos(pos),
      vel(0, 0, 0),
      force(0, 0, 0),
      mass(mass),
      elasticity(elasticity),
      material(0),
      start_vel(0, 0, 0),
      end_pos(0, 0, 0) {}

bool choose_swept_root(double qa, double qb, double qc, float *t) {
    // Every range test is written so that NaN falls outside it: coordinates that overflow in
    // the coefficients must not turn into a hit.
    double disc = qb * qb - 4.0 * qa * qc;
    if (!(disc >= 0)) {
        return false;
    }
    double sq = std::sqrt(disc);
    double t1 = (-qb + sq) / (2.0 * qa);
    double t2 = (-qb - sq) / (2.0 * qa);
    // A root before the start gives way to the other: roots 0.3 and 0.7 give 0.3, and roots -0.2
    // and 0.4 give 0.4. If both roots are negative, both stay negative and the range test below
    // refuses them.
    if (t1 < 1e-8) {
        t1 = t2;
    }
    if (t2 < 1e-8) {
        t2 = t1;
    }
    float root = static_cast<float>(t1 < t2 ? t1 : t2);
    // A root past the step's end, or within 1e-6 of its start, is no hit.
    if (!(root >= 1e-6 && root <= 1)) {
        return false;
    }
    *t = root;
    return true;
}

bool collide_balls(SimBall *a, SimBall *b, Contact *c) {
    // dir is a's motion relative to b over the step, so b is treated as standing still.
    Vector3 dir = (a->end_pos - a->pos) - (b->end_pos - b->pos);
    double rad = b->radius + a->radius;
    Vector3 rel = a->pos - b->pos;
    if (!(dot_product(rel, dir) <= 0)) {
        return false;  // moving apart
    }
    double qa = dot_product(dir, dir);
    // Without relative motion, qa would be near zero and the roots would divide by it.
    if (!(qa >= 1e-8)) {
        return false;
    }
    double qb = 2.0 * dot_product(dir, rel);
    // qc is |a.pos - b.pos|^2 - rad^2, expanded and summed in double.
    double qc = static_cast<double>(dot_product(a->pos, a->pos)) + dot_product(b->pos, b->pos) -
                2.0 * dot_product(a->pos, b->pos) - rad * rad;
    float t;
    if (!choose_swept_root(qa, qb, qc, &t)) {
        return false;
    }
    c->t = t;
    c->point = a->pos + dir * t;
    // point - b.pos has length rad at the chosen root, so dividing by rad gives a unit normal, up
    // to float rounding.
    c->normal = (c->point - b->pos) / static_cast<float>(rad);
    c->a = a;
    c->b = b;
    c->obj = nullptr;
    return true;
}

bool touch_balls(SimBall *a, SimBall *b, Contact *c) {
    Vector3 d = a->pos - b->pos;
    float len = d.length();
    double rad = a->radius + b->radius;
    // Balls within 1e-6 of touching count as touching.
    if (!(rad + 1e-6 > len)) {
        return false;
    }
    c->a = a;
    c->b = b;
    c->obj = nullptr;
    c->t = 0;
    c->point = b->pos + d * 0.5f;
    c->normal = len > 0 ? d / len : Vector3(0, 1, 0);
    return true;
}

bool push_out_of_ball(SimBall *ball, const SimBall *other) {
    Vector3 d = ball->pos - other->pos;
    const double rad = ball->radius + other->radius;
    if (std::fabs(d.x) >= rad || std::fabs(d.y) >= rad || std::fabs(d.z) >= rad) {
        return false;  // most of the balls tried: apart in one axis, without a square root
    }
    double dist = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                            static_cast<double>(d.z) * d.z);
    double depth = rad - dist;
    if (!(depth > BALL_OVERLAP_TOLERANCE)) {
        return false;  // apart, touching, or not finite
    }
    Vector3 normal = dist > 0
                         ? Vector3(static_cast<float>(d.x / dist), static_cast<float>(d.y / dist),
                                   static_cast<float>(d.z / dist))
                         : Vector3(0, 0.8f, 0.6f);
    // The move is capped at half the ball's radius: radius 2 and depth 3 move it 1, so a deep
    // overlap takes several calls to clear.
    ball->pos += normal * static_cast<float>(std::min(depth, 0.5 * ball->radius));
    float approach = dot_product(ball->vel - other->vel, normal);
    // Only a closing component, negative along the normal from other to ball, is removed; a ball
    // that is already separating keeps its velocity.
    if (approach < 0) {
        ball->vel -= normal * approach;
    }
    return true;
}
