// The collision primitives: swept and resting tests of quads, triggers, pins and balls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/sim/ball.h"
#include "src/sim/collider.h"

namespace {

// Builds a ball that starts at from and is headed for to, so the swept tests see the motion as pos
// to end_pos with t as the fraction of it; e.g. from y 3 to y -1 reaches y 1 at t 0.5.
SimBall moving_ball(const Vector3 &from, const Vector3 &to, double radius = 1.0) {
    SimBall ball(from, radius, 1.0, 1.0);
    ball.end_pos = to;
    return ball;
}

// Each component is compared with EXPECT_FLOAT_EQ, which allows a few units in the last place
// rather than a fixed tolerance.
void expect_vec(const Vector3 &v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// A 20 x 20 quad in the plane y = 0 facing up; the constructor's winding gives the normal.
SimQuad floor_quad_ccw() {
    // Corners in x, z order (-10,-10), (-10,10), (10,10), (10,-10); the swept and resting tests
    // below expect a normal of (0, 1, 0) from this order.
    return SimQuad(Vector3(-10, 0, -10), Vector3(-10, 0, 10), Vector3(10, 0, 10),
                   Vector3(10, 0, -10));
}

// The same quad listed the other way round; its constructed normal points down.
SimQuad floor_quad_cw() {
    // Listing the corners in the reverse order flips the computed normal, which the next line
    // asserts.
    SimQuad quad(Vector3(-10, 0, -10), Vector3(10, 0, -10), Vector3(10, 0, 10),
                 Vector3(-10, 0, 10));
    EXPECT_FLOAT_EQ(quad.normal.y, -1);
    // Forcing the normal back up leaves the corners clockwise about it, so the table checks that
    // the inside test does not depend on winding.
    quad.normal = Vector3(0, 1, 0);
    return quad;
}

// t is read only when hit is true.
struct SweptCase {
    const char *name;
    Vector3 from, to;
    bool hit;
    double t;  // when hit
};

// Each case runs with both windings; the quad is one-sided, so a ball coming from below never hits
// it.
TEST(QuadCollide, OneSidedSweptTable) {
    // "end just behind": the centre must fall 2 of 2.0001 units to reach y 1, so t is 2 / 2.0001.
    // The two "crossing" cases put the contact at t -5e-7, which is accepted, and at t -2e-6,
    // which is not, so the allowed backwards tolerance lies between them. "beside" shows the
    // centre itself must lie inside the outline.
    const SweptCase cases[] = {
        {"straight down", {0, 3, 0}, {0, -1, 0}, true, 0.5},
        {"end just behind the raised quad", {0, 3, 0}, {0, 1 - 1e-4f, 0}, true, 2 / 2.0001},
        {"end exactly on it", {0, 3, 0}, {0, 1, 0}, true, 1.0},
        {"stops short", {0, 3, 0}, {0, 1.01f, 0}, false, 0},
        {"beside the quad", {10.5f, 3, 0}, {10.5f, -1, 0}, false, 0},
        {"parallel", {0, 1.5f, 0}, {5, 1.5f, 0}, false, 0},
        {"from behind", {0, -3, 0}, {0, 1, 0}, false, 0},
        {"slanted", {-4, 5, 2}, {4, -3, 2}, true, 0.5},
        {"crossing just before the start", {0, 1 - 5e-7f, 0}, {0, -5e-7f, 0}, true, -5e-7},
        {"crossing too long before the start", {0, 1 - 2e-6f, 0}, {0, -2e-6f, 0}, false, 0},
    };
    for (const SweptCase &tc : cases) {
        for (bool clockwise : {false, true}) {
            SCOPED_TRACE(std::string(tc.name) + (clockwise ? " (clockwise)" : ""));
            SimQuad quad = clockwise ? floor_quad_cw() : floor_quad_ccw();
            SimBall ball = moving_ball(tc.from, tc.to);
            Contact c;
            // ASSERT stops this case on a wrong hit flag, so the contact fields are only read when
            // the result is right.
            ASSERT_EQ(quad.collide(&ball, &c), tc.hit);
            if (!tc.hit) {
                continue;
            }
            EXPECT_NEAR(c.t, tc.t, 2e-7);
            EXPECT_NEAR(c.point.y, 1.0f, 1e-5);  // the centre one radius above the surface
            expect_vec(c.normal, 0, 1, 0);
            EXPECT_EQ(c.a, &ball);
            // A quad contact names the ball as a and the quad as obj, with no second ball.
            EXPECT_EQ(c.b, nullptr);
            EXPECT_EQ(c.obj, &quad);
        }
    }
}

TEST(QuadCollide, PointOnAnEdgeCountsOnTheInnerSideOfThatEdge) {
    // Exactly on an edge the edge's own sign is +1, which matches the other three edges
    // when the corners run counter-clockwise about the normal.
    SimQuad quad = floor_quad_ccw();
    // The centre falls exactly along the edge x = 10 and is still counted inside, hitting at t
    // 0.5.
    SimBall ball = moving_ball({10, 3, 0}, {10, -1, 0});
    Contact c;
    ASSERT_TRUE(quad.collide(&ball, &c));
    EXPECT_DOUBLE_EQ(c.t, 0.5);
}

struct TouchCase {
    const char *name;
    Vector3 pos;
    bool hit;
};

// Resting contact is two-sided, unlike collide: a ball one radius behind the quad or sunk into it
// counts. The tolerance above the surface lies between 5e-5 and 1e-3.
TEST(QuadTouch, TwoSidedRestingTable) {
    const TouchCase cases[] = {
        {"resting on top", {3, 1, -2}, true},
        {"just inside the tolerance", {3, 1.00005f, -2}, true},
        {"lifted off", {3, 1.001f, -2}, false},
        {"just behind", {3, -1, -2}, true},
        {"beside", {11, 1, -2}, false},
        {"sunk in", {3, 0.2f, -2}, true},
    };
    for (const TouchCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        SimQuad quad = floor_quad_ccw();
        SimBall ball(tc.pos, 1.0, 1.0, 1.0);
        Contact c;
        // A marker value that a miss must leave in place.
        c.t = 7;
        ASSERT_EQ(quad.touch(&ball, &c), tc.hit);
        if (!tc.hit) {
            EXPECT_EQ(c.t, 7);  // a miss leaves the record alone
            continue;
        }
        // A resting contact has t 0, and its point is the centre projected onto the plane, not the
        // centre itself.
        EXPECT_EQ(c.t, 0);
        expect_vec(c.point, 3, 0, -2);
        expect_vec(c.normal, 0, 1, 0);  // the quad's own normal, also from behind
        EXPECT_EQ(c.obj, &quad);
        EXPECT_EQ(c.b, nullptr);
    }
}

// Records how often the trigger called back, with which object and t; answer is what the callback
// returns.
struct CallbackLog {
    int calls = 0;
    bool answer = false;
    SimStaticObj *obj = nullptr;
    double t = -1;
};

// data is the pointer handed to set_callback.
bool log_contact(SimStaticObj *obj, SimBall *, Contact *contact, void *data) {
    CallbackLog *log = static_cast<CallbackLog *>(data);
    log->calls++;
    log->obj = obj;
    log->t = contact->t;  // the record is complete when the callback runs
    return log->answer;
}

// For each answer, collide returns what the callback returned, and touch never calls it, so the
// count stays at 1.
TEST(TriggerTest, CallbackDecidesAndRestingContactsNeverReported) {
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "callback keeps the contact" : "callback lets the ball pass");
        SimTrigger trigger;
        SimQuad shape = floor_quad_ccw();
        // The trigger's geometry is copied from the floor quad: same corners, same upward normal.
        for (int i = 0; i < 4; i++) {
            trigger.corners[i] = shape.corners[i];
        }
        trigger.normal = shape.normal;
        CallbackLog log;
        log.answer = answer;
        trigger.set_callback(log_contact, &log);

        SimBall falling = moving_ball({0, 3, 0}, {0, -1, 0});
        Contact c;
        EXPECT_EQ(trigger.collide(&falling, &c), answer);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.obj, &trigger);
        EXPECT_DOUBLE_EQ(log.t, 0.5);

        SimBall resting({0, 1, 0}, 1.0, 1.0, 1.0);
        EXPECT_FALSE(trigger.touch(&resting, &c));
        EXPECT_EQ(log.calls, 1);
    }
}

// The pin lies along depth at (0, 0) with radius 1; for a ball of radius 1 the centre hits a
// circle of radius 2 in the board plane.
TEST(CylinderCollide, SweptInTheBoardPlaneTable) {
    SimCylinder pin(Vector2(0, 0), 1.0);
    // Hit from the side while moving in depth: t 0.75, the normal keeps no depth part.
    SimBall side = moving_ball({-5, 0, 3}, {-1, 0, 7});
    Contact c;
    // x goes from -5 to -1 and reaches -2 at t (−2 + 5) / 4 = 0.75, where z is 3 + 4 × 0.75 = 6.
    ASSERT_TRUE(pin.collide(&side, &c));
    EXPECT_DOUBLE_EQ(c.t, 0.75);
    expect_vec(c.point, -2, 0, 6);
    expect_vec(c.normal, -1, 0, 0);
    EXPECT_EQ(c.obj, &pin);

    // Grazing: the path touches the widened circle at exactly one point.
    SimBall graze = moving_ball({-5, 2, 0}, {5, 2, 0});
    // y 2 equals the widened radius, so the path meets the circle only at x 0, t 0.5.
    ASSERT_TRUE(pin.collide(&graze, &c));
    EXPECT_DOUBLE_EQ(c.t, 0.5);
    expect_vec(c.normal, 0, 1, 0);

    // "along z only" starts inside the widened circle but has no motion in the board plane, so it
    // gives no swept hit.
    const SweptCase misses[] = {
        {"passes just above", {-5, 2.01f, 0}, {5, 2.01f, 0}, false, 0},
        {"along z only", {0, 1.5f, -5}, {0, 1.5f, 5}, false, 0},
        {"moving away", {-5, 0, 0}, {-9, 0, 0}, false, 0},
        {"stops short", {-5, 0, 0}, {-2.5f, 0, 0}, false, 0},
    };
    for (const SweptCase &tc : misses) {
        SCOPED_TRACE(tc.name);
        SimBall ball = moving_ball(tc.from, tc.to);
        EXPECT_FALSE(pin.collide(&ball, &c));
    }
    // A ball exactly at the widened radius gets no resting contact from the pin.
    SimBall resting({0, 2, 0}, 1.0, 1.0, 1.0);
    EXPECT_FALSE(pin.touch(&resting, &c));
}

// The test uses the motion of a relative to b; the contact point is a's centre at that time, and
// the normal points from b towards a.
TEST(BallCollide, SweptRelativeMotionTable) {
    struct Case {
        const char *name;
        Vector3 a_from, a_to, b_from, b_to;
        bool hit;
        double t;
        Vector3 point, normal;
    };
    // In the overlapping case a − b is −1 + 4t, which has length 2 at t −0.25 and t 0.75; the
    // later root, 0.75, is chosen, with a's centre at x 3.
    const Case cases[] = {
        {"head on into a still ball",
         {-5, 0, 0},
         {5, 0, 0},
         {2, 0, 0},
         {2, 0, 0},
         true,
         0.5,
         {0, 0, 0},
         {-1, 0, 0}},
        {"both moving",
         {-5, 0, 0},
         {0, 0, 0},
         {2, 0, 0},
         {-3, 0, 0},
         true,
         0.5,
         {0, 0, 0},
         {-1, 0, 0}},
        {"overlapping and approaching: the later root",
         {0, 0, 0},
         {4, 0, 0},
         {1, 0, 0},
         {1, 0, 0},
         true,
         0.75,
         {3, 0, 0},
         {1, 0, 0}},
        {"moving apart", {-3, 0, 0}, {-4, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, 0, {}, {}},
        {"passing wide", {-5, 2.5f, 0}, {5, 2.5f, 0}, {0, 0, 0}, {0, 0, 0}, false, 0, {}, {}},
        {"moving together in step",
         {0, 0, 0},
         {3, 0, 0},
         {1.5f, 0, 0},
         {4.5f, 0, 0},
         false,
         0,
         {},
         {}},
        {"relative motion below 1e-4",
         {0, 0, 0},
         {5e-5f, 0, 0},
         {1.5f, 0, 0},
         {1.5f, 0, 0},
         false,
         0,
         {},
         {}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        SimBall a = moving_ball(tc.a_from, tc.a_to);
        SimBall b = moving_ball(tc.b_from, tc.b_to);
        Contact c;
        ASSERT_EQ(collide_balls(&a, &b, &c), tc.hit);
        if (!tc.hit) {
            continue;
        }
        EXPECT_DOUBLE_EQ(c.t, tc.t);
        expect_vec(c.point, tc.point.x, tc.point.y, tc.point.z);
        expect_vec(c.normal, tc.normal.x, tc.normal.y, tc.normal.z);
        EXPECT_EQ(c.a, &a);
        EXPECT_EQ(c.b, &b);
        // A ball-ball contact names both balls and no static object.
        EXPECT_EQ(c.obj, nullptr);
    }
}

// With equal radii the point lies halfway between the centres, and the normal points from b
// towards a.
TEST(BallTouch, OverlapTable) {
    struct Case {
        const char *name;
        Vector3 b_pos;
        bool hit;
        Vector3 point, normal;
    };
    // A gap of 5e-7 still counts as touching, but one of 1e-5 does not.
    const Case cases[] = {
        {"overlapping", {1.5f, 0, 0}, true, {0.75f, 0, 0}, {-1, 0, 0}},
        {"touching within 1e-6", {0, 2.0000005f, 0}, true, {0, 1.0000002f, 0}, {0, -1, 0}},
        {"apart", {0, 0, 2.00001f}, false, {}, {}},
        // The direction is undefined here; the fallback keeps NaN out of the velocities.
        {"coincident centres", {0, 0, 0}, true, {0, 0, 0}, {0, 1, 0}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        SimBall a({0, 0, 0}, 1.0, 1.0, 1.0);
        SimBall b(tc.b_pos, 1.0, 1.0, 1.0);
        Contact c;
        ASSERT_EQ(touch_balls(&a, &b, &c), tc.hit);
        if (!tc.hit) {
            continue;
        }
        EXPECT_EQ(c.t, 0);
        expect_vec(c.point, tc.point.x, tc.point.y, tc.point.z);
        expect_vec(c.normal, tc.normal.x, tc.normal.y, tc.normal.z);
        EXPECT_EQ(c.b, &b);
    }
}

// choose_swept_root takes the three coefficients of the quadratic in t and writes t only on a hit.
TEST(SweptRoots, NaNIsNeverAHit) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Case {
        const char *name;
        double qa, qb, qc;
    };
    const Case cases[] = {
        {"NaN constant term", 1, -1, nan},
        {"NaN linear term", 1, nan, 0},
        {"NaN quadratic term", nan, -1, 0},
        {"infinite terms whose difference is NaN", inf, -inf, 0},
        // The discriminant is infinite and fine; the roots are inf / inf.
        {"infinite quadratic term", inf, -1, -1},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        float t = 0.5f;
        // A refusal must leave t untouched.
        EXPECT_FALSE(choose_swept_root(tc.qa, tc.qb, tc.qc, &t));
        EXPECT_EQ(t, 0.5f);
    }
    float t = 0;
    // t² − t + 0.16 has the roots 0.2 and 0.8; the earlier, 0.2, is taken.
    EXPECT_TRUE(choose_swept_root(1, -1, 0.16, &t));  // the finite case still hits
    EXPECT_NEAR(t, 0.2, 1e-6);

    // Coordinates of 1e30 overflow to infinity in the float dot products.
    SimBall a = moving_ball({1e30f, 0, 0}, {1e30f, -1, 0});
    SimBall b = moving_ball({1e30f, 1, 0}, {1e30f, 2, 0});
    Contact c;
    // Both argument orders are checked, since the relative motion changes sign between them.
    EXPECT_FALSE(collide_balls(&a, &b, &c));
    EXPECT_FALSE(collide_balls(&b, &a, &c));
    // The same overflow goes through the pin's swept test.
    SimCylinder pin(Vector2(1e30f, 0), 1.25);
    SimBall faller = moving_ball({1e30f, 3, 0}, {1e30f, 2, 0});
    EXPECT_FALSE(pin.collide(&faller, &c));
}

// Each object moves an overlapping ball out along its own normal to touching distance, keeps its
// position along the pin's depth, and drops only the part of the velocity that points inwards.
TEST(PushOut, PinsAndSolidQuadsTable) {
    // A pin of radius 1 at (0, 0) and the floor quad y = 0 of size 20; balls of radius 1.
    SimCylinder pin(Vector2(0, 0), 1.0);
    SimQuad ground = floor_quad_ccw();
    struct Case {
        const char *name;
        bool on_pin;
        Vector3 pos, vel;
        bool moved;
        Vector3 to, vel_after;
    };
    // s is the component of a unit vector at 45 degrees.
    const float s = std::sqrt(0.5f);
    // In the first pin case the centre sits at distance √2 along n = (s, s), so it moves out to
    // 2n. Its velocity has v·n = −7s, and v − (v·n)n = (−3 + 3.5, −4 + 3.5) = (0.5, −0.5). On the
    // axis the ball goes straight up.
    const Case cases[] = {
        {"pin: beside the axis, moving in",
         true,
         {1, 1, 5},
         {-3, -4, 1},
         true,
         {2 * s, 2 * s, 5},
         {0.5f, -0.5f, 1}},
        {"pin: moving out keeps its velocity",
         true,
         {0, 1.5f, 0},
         {2, 3, 0},
         true,
         {0, 2, 0},
         {2, 3, 0}},
        {"pin: on the axis goes straight up",
         true,
         {0, 0, 3},
         {0, -7, 0},
         true,
         {0, 2, 3},
         {0, 0, 0}},
        {"pin: touching is left alone", true, {2, 0, 0}, {-1, 0, 0}, false, {}, {}},
        {"quad: closer than its radius",
         false,
         {3, 0.25f, -2},
         {1, -5, 2},
         true,
         {3, 1, -2},
         {1, 0, 2}},
        {"quad: centre on the surface", false, {0, 0, 0}, {0, 2, 0}, true, {0, 1, 0}, {0, 2, 0}},
        {"quad: behind it is left alone", false, {0, -0.5f, 0}, {0, -1, 0}, false, {}, {}},
        {"quad: beside it is left alone", false, {10.5f, 0.5f, 0}, {0, -1, 0}, false, {}, {}},
        {"quad: touching is left alone", false, {0, 1, 0}, {0, -1, 0}, false, {}, {}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        SimBall ball(tc.pos, 1.0, 1.0, 1.0);
        ball.vel = tc.vel;
        // The two shapes share the table, chosen by on_pin.
        bool moved = tc.on_pin ? pin.push_out(&ball) : ground.push_out(&ball);
        ASSERT_EQ(moved, tc.moved);
        Vector3 to = tc.moved ? tc.to : tc.pos;
        Vector3 vel = tc.moved ? tc.vel_after : tc.vel;
        EXPECT_NEAR((ball.pos - to).length(), 0, 1e-6);
        EXPECT_NEAR((ball.vel - vel).length(), 0, 1e-6);
    }
}

// In the first case the relative velocity is (−3, 1) and n is (1, 0), so −3 along n is removed,
// giving the ball (1, 1, 0).
TEST(PushOut, BallsTable) {
    // The ball moves away from the other, which stays, along the line of centres: to touching
    // distance, but half its radius at a time; the part of their relative velocity that brings
    // them together is dropped.
    struct Case {
        const char *name;
        Vector3 pos, vel;
        double radius;
        Vector3 other_pos, other_vel;
        bool moved;
        Vector3 to, vel_after;
    };
    // A NaN position must leave the ball alone.
    const float nan = std::nanf("");
    // In "coincident centres" the offset is (0, 0.4, 0.3), half a radius along (0, 0.8, 0.6). The
    // velocity has −2.4 along that line, which is dropped, giving (0, −1.08, 1.44). A gap of 0.005
    // at 1.995 is still within the tolerance.
    const Case cases[] = {
        {"overlapping, approaching",
         {1.5f, 0, 0},
         {-2, 1, 0},
         1,
         {0, 0, 0},
         {1, 0, 0},
         true,
         {2, 0, 0},
         {1, 1, 0}},
        {"overlapping, parting keeps its velocity",
         {0, -1.5f, 0},
         {0, -3, 4},
         1,
         {0, 0, 0},
         {0, 0, 0},
         true,
         {0, -2, 0},
         {0, -3, 4}},
        {"deep: half a radius at a time",
         {0.5f, 0, 0},
         {0, 0, 0},
         1,
         {0, 0, 0},
         {0, 0, 0},
         true,
         {1, 0, 0},
         {0, 0, 0}},
        {"smaller ball, deep",
         {0, 0, 1},
         {0, 0, 0},
         0.5,
         {0, 0, 0},
         {0, 0, 0},
         true,
         {0, 0, 1.25f},
         {0, 0, 0}},
        // Up and towards the front, whatever the balls' position in x.
        {"coincident centres",
         {-3, 2, 1},
         {0, -3, 0},
         1,
         {-3, 2, 1},
         {0, 0, 0},
         true,
         {-3, 2.4f, 1.3f},
         {0, -1.08f, 1.44f}},
        {"within the tolerance",
         {1.995f, 0, 0},
         {-1, 0, 0},
         1,
         {0, 0, 0},
         {0, 0, 0},
         false,
         {},
         {}},
        {"touching", {0, 2, 0}, {0, -1, 0}, 1, {0, 0, 0}, {0, 0, 0}, false, {}, {}},
        {"not finite", {nan, 0, 0}, {0, 0, 0}, 1, {0, 0, 0}, {0, 0, 0}, false, {}, {}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        SimBall ball(tc.pos, tc.radius, 1.0, 1.0);
        ball.vel = tc.vel;
        SimBall other(tc.other_pos, 1.0, 1.0, 1.0);
        other.vel = tc.other_vel;
        // Only the ball passed first is changed; the other's position and velocity are checked
        // unchanged below.
        ASSERT_EQ(push_out_of_ball(&ball, &other), tc.moved);
        if (!tc.moved) {
            // The bytes are compared because a NaN never equals itself under ==.
            EXPECT_EQ(memcmp(&ball.pos, &tc.pos, sizeof(Vector3)), 0);
            EXPECT_EQ(memcmp(&ball.vel, &tc.vel, sizeof(Vector3)), 0);
            continue;
        }
        EXPECT_NEAR((ball.pos - tc.to).length(), 0, 1e-6);
        EXPECT_NEAR((ball.vel - tc.vel_after).length(), 0, 1e-5);
        expect_vec(other.pos, tc.other_pos.x, tc.other_pos.y, tc.other_pos.z);
        expect_vec(other.vel, tc.other_vel.x, tc.other_vel.y, tc.other_vel.z);
    }
}

// The ordering is strict: neither contact sorts before itself.
TEST(ContactOrder, ComparesTimeOnly) {
    Contact early, late;
    early.t = 0.25;
    late.t = 0.5;
    // obj is set to an unrelated pointer only so that the two records differ in more than time.
    late.obj = reinterpret_cast<SimStaticObj *>(&early);
    EXPECT_TRUE(early < late);
    EXPECT_FALSE(late < early);
    EXPECT_FALSE(early < early);
}

}  // namespace
