/*
 * Collision, touch and push-out tests between a ball and the static objects: flat quads, triggers
 * and vertical pins. collide sweeps the ball's centre from pos to end_pos; on a hit, report fills
 * the Contact with time, point, normal and object, and the object's callback decides the result
 * (true when none is set). touch finds resting contact at time zero, and push_out moves an
 * overlapping ball onto the surface and drops its velocity into it. Quads are drawn only through
 * the function given to set_quad_draw_func.
 */
#include "src/sim/collider.h"

#include <cmath>

namespace {

QuadDrawFunc quad_draw_func = nullptr;

// Takes away the part of the ball's velocity that points against the normal.
void drop_inward_velocity(SimBall *ball, const Vector3 &normal) {
    float inward = dot_product(ball->vel, normal);
    if (inward < 0) {
        ball->vel -= normal * inward;
    }
}

}  // namespace

void set_quad_draw_func(QuadDrawFunc func) {
    quad_draw_func = func;
}

void SimStaticObj::set_callback(ContactCallback callback, void *data) {
    this->callback = callback;
    this->data = data;
}

bool SimStaticObj::on_contact(SimBall *ball, Contact *contact) {
    if (callback) {
        return callback(this, ball, contact, data);
    }
    return true;
}

bool SimStaticObj::report(SimBall *ball, Contact *contact, double t, const Vector3 &point,
                          const Vector3 &normal) {
    contact->t = t;
    contact->point = point;
    contact->normal = normal;
    contact->a = ball;
    contact->b = nullptr;
    contact->obj = this;
    return on_contact(ball, contact);
}

// Each edge's cross product with the point, projected on the normal, gives the side. A sum of 4 or
// -4 means every edge agrees, so either winding works. A zero side counts as positive.
bool inside_quad(const Vector3 q[4], const Vector3 &normal, const Vector3 &p) {
    int sum = 0;
    for (int i = 0; i < 4; i++) {
        const Vector3 &next = q[(i + 1) % 4];
        float side = dot_product(cross_product(next - q[i], p - q[i]), normal);
        sum += side >= 0 ? 1 : -1;
    }
    return sum == 4 || sum == -4;
}

SimQuad::SimQuad(const Vector3 &a, const Vector3 &b, const Vector3 &c, const Vector3 &d) {
    corners[0] = a;
    corners[1] = b;
    corners[2] = c;
    corners[3] = d;
    // The winding of a, b, c decides which face is the front that collide accepts.
    normal = cross_product(b - a, c - a).normalized();
}

bool SimQuad::collide(SimBall *ball, Contact *contact) {
    Vector3 d = ball->end_pos - ball->pos;
    double a = dot_product(normal, d);
    // A ball must move toward the front face. Near-parallel or NaN motion fails this check.
    if (!(a <= -1e-6)) {
        return false;  // parallel, or coming from behind
    }
    // The quad moved out by the radius, so that the test follows the ball's centre.
    Vector3 raised[4];
    for (int i = 0; i < 4; i++) {
        raised[i] = corners[i] + normal * static_cast<float>(ball->radius);
    }
    // Solves normal·(pos + t·d − raised[0]) = 0. A centre 2 above the raised plane with normal·d =
    // −4 gives t = 0.5.
    double t = -static_cast<double>(dot_product(normal, ball->pos - raised[0])) / a;
    // The −1e-6 allowance keeps a ball that starts exactly on the raised plane.
    if (!(t >= -1e-6 && t <= 1)) {
        return false;
    }
    Vector3 pt = ball->pos + d * static_cast<float>(t);
    if (!inside_quad(raised, normal, pt)) {
        return false;
    }
    return report(ball, contact, t, pt, normal);
}

bool SimQuad::touch(SimBall *ball, Contact *contact) {
    double dist = dot_product(ball->pos - corners[0], normal);
    // Either side of the plane counts, within radius plus TOUCH_SLACK.
    if (!(std::fabs(dist) <= ball->radius + TOUCH_SLACK)) {
        return false;
    }
    Vector3 proj = ball->pos - normal * static_cast<float>(dist);
    if (!inside_quad(corners, normal, proj)) {
        return false;
    }
    return report(ball, contact, 0, proj, normal);
}

bool SimQuad::push_out(SimBall *ball) const {
    double dist = dot_product(ball->pos - corners[0], normal);
    // Only a ball in front of the face and closer than its radius is moved, and it is moved to
    // exactly one radius away.
    if (!(dist >= 0 && dist < ball->radius)) {
        return false;
    }
    Vector3 proj = ball->pos - normal * static_cast<float>(dist);
    if (!inside_quad(corners, normal, proj)) {
        return false;
    }
    ball->pos = proj + normal * static_cast<float>(ball->radius);
    drop_inward_velocity(ball, normal);
    return true;
}

void SimQuad::draw(const Vector4 &colour) {
    if (quad_draw_func) {
        quad_draw_func(this, colour);
    }
}

bool SimTrigger::touch(SimBall *, Contact *) {
    return false;
}

SimCylinder::SimCylinder() : centre(0, 0), radius(1.0) {}

SimCylinder::SimCylinder(const Vector2 &centre, double radius) : centre(centre), radius(radius) {}

bool SimCylinder::collide(SimBall *ball, Contact *contact) {
    Vector3 d = ball->end_pos - ball->pos;
    double rad = radius + ball->radius;
    Vector2 dxy(d.x, d.y);
    Vector2 pxy(ball->pos.x, ball->pos.y);
    Vector2 off = pxy - centre;
    // Only a ball whose xy motion closes on the axis can hit the pin.
    if (!(dot_product(dxy, off) <= 0)) {
        return false;  // moving away from the axis
    }
    double qa = dot_product(dxy, dxy);
    if (!(qa >= 1e-8)) {
        return false;  // moving along z only
    }
    double qb = 2.0 * dot_product(dxy, off);
    // |pxy − centre|² − rad², expanded, is the constant term of qa·t² + qb·t + qc.
    double qc = static_cast<double>(dot_product(centre, centre)) + dot_product(pxy, pxy) -
                2.0 * dot_product(pxy, centre) - rad * rad;
    float t;
    if (!choose_swept_root(qa, qb, qc, &t)) {
        return false;
    }
    Vector3 point = ball->pos + d * t;
    // The normal is horizontal: the pin is unbounded in z.
    Vector3 normal = Vector3(point.x - centre.x, point.y - centre.y, 0).normalized();
    return report(ball, contact, t, point, normal);
}

bool SimCylinder::push_out(SimBall *ball) const {
    double dx = ball->pos.x - centre.x;
    double dy = ball->pos.y - centre.y;
    double dist = std::sqrt(dx * dx + dy * dy);
    double rad = radius + ball->radius;
    if (!(dist < rad)) {
        return false;
    }
    // A ball exactly on the axis has no direction of its own, so it goes out along +y.
    Vector3 normal = dist > 0
                         ? Vector3(static_cast<float>(dx / dist), static_cast<float>(dy / dist), 0)
                         : Vector3(0, 1, 0);
    // Only x and y change, and z is kept.
    ball->pos.x = centre.x + normal.x * static_cast<float>(rad);
    ball->pos.y = centre.y + normal.y * static_cast<float>(rad);
    drop_inward_velocity(ball, normal);
    return true;
}

bool SimCylinder::touch(SimBall *, Contact *) {
    return false;
}

void SimCylinder::draw(const Vector4 &) {}
