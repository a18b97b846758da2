// Static collision objects: quads (panes, floor, deflectors), triggers (exit slots) and
// cylinders along z (pins). The world holds them by pointer and never deletes them.
#ifndef SRC_SIM_COLLIDER_H_
#define SRC_SIM_COLLIDER_H_

#include "math/vector.h"
#include "src/sim/ball.h"
#include "src/sim/contact.h"

class SimStaticObj {
public:
    ContactCallback callback = nullptr;
    void *data = nullptr;

    virtual ~SimStaticObj() = default;
    virtual void set_callback(ContactCallback callback, void *data);
    // The callback's answer, or true without a callback.
    virtual bool on_contact(SimBall *ball, Contact *contact);
    // Swept test over the ball's step (pos to end_pos).
    virtual bool collide(SimBall *ball, Contact *contact) = 0;
    // Resting test at the ball's start position.
    virtual bool touch(SimBall *ball, Contact *contact) = 0;
    // Debug view in the given colour.
    virtual void draw(const Vector4 &colour) = 0;

protected:
    // Fills the whole record for a contact of the ball with this object, then asks
    // on_contact whether it counts.
    bool report(SimBall *ball, Contact *contact, double t, const Vector3 &point,
                const Vector3 &normal);
};

// A ball at rest touches a quad (touch) out to this distance beyond its radius.
constexpr double TOUCH_SLACK = 1e-4;

// Convex quad; corners in order around it, either winding.
class SimQuad : public SimStaticObj {
public:
    Vector3 corners[4];
    Vector3 normal;  // unit, towards the front side

    SimQuad() = default;  // corners and normal zero
    // The normal is the normalised cross product of (b - a) and (c - a).
    SimQuad(const Vector3 &a, const Vector3 &b, const Vector3 &c, const Vector3 &d);

    // One-sided: only a ball moving into the front side collides.
    bool collide(SimBall *ball, Contact *contact) override;
    // Two-sided: a ball just behind the quad touches it too.
    bool touch(SimBall *ball, Contact *contact) override;
    void draw(const Vector4 &colour) override;

    // A ball in front of the quad, closer than its radius and over it, moves out along the
    // normal to touching distance and loses the velocity component pointing in. True when it
    // was moved.
    bool push_out(SimBall *ball) const;
};

// A quad whose crossings go to its callback (a false answer lets the ball pass) and which
// never reports resting contacts.
class SimTrigger : public SimQuad {
public:
    SimTrigger() = default;
    bool touch(SimBall *ball, Contact *contact) override;
};

// Cylinder along the depth axis, unbounded in z; tested in x and y only.
class SimCylinder : public SimStaticObj {
public:
    Vector2 centre;
    double radius;

    SimCylinder();
    SimCylinder(const Vector2 &centre, double radius);

    bool collide(SimBall *ball, Contact *contact) override;
    bool touch(SimBall *ball, Contact *contact) override;  // always false
    void draw(const Vector4 &colour) override;             // draws nothing

    // A ball whose centre lies within pin radius + ball radius of the axis moves out radially
    // to touching distance (straight up when on the axis) and loses the velocity component
    // pointing in. True when it was moved.
    bool push_out(SimBall *ball) const;
};

// True when p lies on the inner side of all four edges of the quad q with the given normal;
// a point exactly on an edge counts as inside for that edge.
bool inside_quad(const Vector3 q[4], const Vector3 &normal, const Vector3 &p);

// The simulation links without GL: the drawing code of the debug view installs the routine
// that draws a quad. Without one, quads draw nothing.
using QuadDrawFunc = void (*)(const SimQuad *quad, const Vector4 &colour);
void set_quad_draw_func(QuadDrawFunc func);

#endif  // SRC_SIM_COLLIDER_H_
