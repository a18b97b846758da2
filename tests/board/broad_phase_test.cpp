// The broad phase: its ball grid's own bookkeeping, and against the full scan: the same balls on
// the same board, stepped side by side, must agree bit for bit in every ball's position and
// velocity after every step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "src/sim/broad_phase.h"
#include "src/sim/step.h"
#include "tests/board/board_fixture.h"

namespace {

// A fixed sequence, so that both worlds get the same balls.
struct Sequence {
    unsigned state;
    float next(float range) {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xffff) / 65535.0f * range - range / 2;
    }
};

TEST(BallGridTest, ABallPlacedAgainIsFoundOnce) {
    // Three balls in one cell; the middle one of its chain is placed again, as too fast for the
    // grid, flung beyond the grids' reach (where every query tests it) and back, within one
    // pass. Every query finds each ball exactly once.
    SimBall a(Vector3(0, 0, 0), 1.0, 1.0, 1.0), b = a, c = a;
    std::vector<SimBall *> balls = {&a, &b, &c};
    BroadPhase broad;
    broad.prepare({}, balls, 1.0, 1.0);
    broad.reset_balls(3);
    const Vector3 at(0.5f, 0.5f, 0.5f);
    const Bounds small = Bounds::around(at, at, 1);
    const Bounds huge = Bounds::around(at, at + Vector3(30, 0, 0), 1);
    const Vector3 far_off(5000, 0, 0);
    const Bounds flung = Bounds::around(far_off, far_off + Vector3(1, 0, 0), 1);
    for (int i = 0; i < 3; i++) {
        broad.place_ball(i, small);
    }
    struct Placing {
        const char *name;
        Bounds bounds;
    };
    const Placing placings[] = {
        {"too fast", huge}, {"back in its cell", small},
        {"too fast", huge}, {"too fast again", huge},
        {"back", small},    {"in its cell again", small},
        {"flung", flung},   {"flung on", flung},
        {"too fast", huge}, {"flung", flung},
        {"back", small},
    };
    std::vector<int> found;
    for (const Placing &placing : placings) {
        SCOPED_TRACE(placing.name);
        broad.place_ball(1, placing.bounds);
        ASSERT_TRUE(broad.balls_near(small, &found));
        ASSERT_EQ(found, (std::vector<int>{0, 1, 2}));
    }
}

TEST(BallGridTest, ManyListedBallsPlacedAgainAreFoundOnce) {
    // A hundred balls too fast for the grid, which queries look up in the sweep index; one of
    // them is placed again (too fast still, then back in its cell, then flung) while the index
    // made before holds it where it was. Every query finds each ball once.
    const int n = 100;
    std::vector<SimBall> storage(n, SimBall(Vector3(0, 0, 0), 1.0, 1.0, 1.0));
    std::vector<SimBall *> balls;
    for (SimBall &b : storage) {
        balls.push_back(&b);
    }
    BroadPhase broad;
    broad.prepare({}, balls, 1.0, 1.0);
    broad.reset_balls(n);
    auto fast = [](float x) {  // a tall box standing at x
        return Bounds::around(Vector3(x, 0, 0), Vector3(x, 30, 0), 1);
    };
    std::vector<int> all;
    for (int i = 0; i < n; i++) {
        broad.place_ball(i, fast(0.1f * i));
        all.push_back(i);
    }
    const Bounds everywhere = Bounds::around(Vector3(0, 0, 0), Vector3(10, 30, 0), 2);
    const Vector3 far_off(5000, 0, 0);
    const Bounds placings[] = {fast(5.05f),
                               fast(0.5f),
                               Bounds::around(Vector3(0.5f, 0.5f, 0), Vector3(0.5f, 0.5f, 0), 1),
                               fast(2.5f),
                               Bounds::around(far_off, far_off, 1),
                               fast(9.9f)};
    std::vector<int> found;
    ASSERT_TRUE(broad.balls_near(everywhere, &found));  // makes the index
    EXPECT_EQ(found, all);
    for (const Bounds &b : placings) {
        broad.place_ball(5, b);
        ASSERT_TRUE(broad.balls_near(everywhere, &found));
        EXPECT_EQ(found, all);
    }
}

// A quad through the four corners, facing `normal`.
SimQuad *quad_facing(const Vector3 &normal, const Vector3 &a, const Vector3 &b, const Vector3 &c,
                     const Vector3 &d) {
    SimQuad *quad = new SimQuad(a, b, c, d);
    quad->normal = normal;
    return quad;
}

TEST(PushOutGuardTest, DeepPushInTheLastRoundMatchesTheFullScan) {
    // A ball of radius 4 (slack 2) on a line in front of a deflector, beyond its end, is pushed
    // along the line by three walls, each listed after the one it pushes the ball into: one
    // push per round, until the third puts it over the deflector. In the last round the
    // deflector pushes it out along its normal, into a pin listed right after it (that, in this
    // round, nothing else would catch): a pin just within the slack of where the round began
    // after a push within it, or one reached by the scan after a push beyond it, among the
    // round's candidates or beyond them.
    const float h = std::sqrt(0.5f);
    const Vector3 along(h, h, 0), out(-h, h, 0), deep(0, 0, 10);
    const float walls[] = {3, 5.5f, 8};  // each pushes the ball to 4 before itself
    struct Case {
        const char *name;
        float in_front;  // of the deflector: the push out of it is 4 - in_front along `out`
        // The pin from where the deflector leaves the ball: its direction in `out` and `along`,
        // and its distance (4.5 when touching).
        float pin_out, pin_along, pin_distance;
    };
    const Case cases[] = {
        {"pin just within the slack", 1.45f, 0, -1, 4.4f},
        {"push beyond the slack", 0.6f, 0, -1, 4.4f},
        // A pin beyond the round's candidates (more than 6 above where the round began) that
        // the ball touches pushes it back towards the deflector a little: just touched, so that
        // the push back stays far below the tolerance.
        {"push beyond the slack, pin beyond the candidates", 0.05f, 0.31f, 0.95f, 4.4998f},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<std::unique_ptr<SimStaticObj>> statics;
        SimQuad *deflector = quad_facing(out, -20 * along - deep, -deep, deep, -20 * along + deep);
        statics.emplace_back(deflector);
        const Vector3 pin_side = (tc.pin_out * out + tc.pin_along * along).normalized();
        const Vector3 pin_at = 4 * out - along + tc.pin_distance * pin_side;
        SimCylinder *pin = new SimCylinder(Vector2(pin_at.x, pin_at.y), 0.5);
        statics.emplace_back(pin);
        for (float w : walls) {
            statics.emplace_back(quad_facing(-along, w * along - deep, w * along + 3 * out - deep,
                                             w * along + 3 * out + deep, w * along + deep));
        }
        game_config.set_float("threads", 1);
        SimBall *balls[2];
        std::unique_ptr<SimWorld> worlds[2];
        for (int k = 0; k < 2; k++) {
            worlds[k] = std::make_unique<SimWorld>();
            for (auto &obj : statics) {
                worlds[k]->add_static(obj.get());
            }
            worlds[k]->set_gravity(Vector3(0, 0, 0));
            worlds[k]->set_full_scan(k == 1);
            // Moving along the walls, the pin and the deflector, in 7 in front of the last wall.
            balls[k] =
                new SimBall(tc.in_front * out + 7 * along - Vector3(0, 0, 0.0025f), 4.0, 1.0, 0.5);
            balls[k]->vel = Vector3(0, 0, 1);
            worlds[k]->add_ball(balls[k]);
            worlds[k]->step(0.0025);
        }
        EXPECT_EQ(memcmp(&balls[0]->pos, &balls[1]->pos, sizeof(Vector3)), 0);
        const Vector3 p = balls[0]->pos;
        EXPECT_GE(dot_product(p, out), 4 - 1e-4f) << p;
        EXPECT_GE(std::hypot(p.x - pin_at.x, p.y - pin_at.y), 4.5f - 1e-4f) << p;
    }
}

class BroadPhaseTest : public BoardTest {
protected:
    // The board in `world` (broad phase) and the same objects in `reference` (full scan).
    void build_both() {
        ASSERT_TRUE(build(2));
        game_config.set_float("threads", 1);
        reference = std::make_unique<SimWorld>();
        for (SimStaticObj *obj : world->get_statics()) {
            reference->add_static(obj);
        }
        reference->set_gravity(world->get_gravity());
        reference->set_full_scan(true);
    }

    void add_both(const Vector3 &pos, const Vector3 &vel, int material) {
        for (SimWorld *w : {world.get(), reference.get()}) {
            SimBall *ball =
                new SimBall(pos, ball_rad, ball_mass[material], ball_elasticity[material]);
            ball->vel = vel;
            ball->material = material;
            w->add_ball(ball);
            (w == world.get() ? fast : slow).push_back(ball);
        }
    }

    // n balls at random spots in a slab from `above` to `above` + depth over the top row, the
    // board's width and the panes' depth.
    void add_above_board(Sequence *seq, int n, float above, float depth, float speed) {
        const float half_w = board_params.width / 2 - ball_rad;
        const float top = board_params.height + ball_rad + above;
        add_scattered(seq, n, Vector3(-half_w, top, -8), Vector3(half_w, top + depth, 8), speed);
    }

    // n balls at random spots in the slab [lo, hi], none touching another (of those in the
    // world, as its snapshot has them, or added here).
    void add_scattered(Sequence *seq, int n, const Vector3 &lo, const Vector3 &hi, float speed) {
        world->update_vis();
        std::vector<Vector3> taken;
        for (int i = 0; i < world->num_vis; i++) {
            taken.push_back(world->vis[i].pos);
        }
        int placed = 0;
        while (placed < n) {
            Vector3 pos(lo.x + (seq->next(1) + 0.5f) * (hi.x - lo.x),
                        lo.y + (seq->next(1) + 0.5f) * (hi.y - lo.y),
                        lo.z + (seq->next(1) + 0.5f) * (hi.z - lo.z));
            bool free = true;
            for (const Vector3 &other : taken) {
                free = free && (other - pos).length() > 2 * ball_rad + 0.01f;
            }
            if (!free) {
                continue;
            }
            Vector3 vel(seq->next(speed), seq->next(speed), seq->next(speed));
            add_both(pos, vel, placed % NUM_BALL_MATERIALS);
            taken.push_back(pos);
            placed++;
        }
    }

    // Steps both worlds, comparing every ball after every step; false at the first difference.
    // For balls that stay in the world: one that leaves is freed.
    bool step_and_compare(int steps) {
        for (int s = 0; s < steps; s++) {
            world->step(0.0025);
            reference->step(0.0025);
            if (world->get_num_balls() != reference->get_num_balls()) {
                ADD_FAILURE() << "ball counts differ after step " << s;
                return false;
            }
            if (world->get_num_balls() != static_cast<int>(fast.size())) {
                ADD_FAILURE() << "a ball left the world after step " << s;
                return false;
            }
            for (size_t i = 0; i < fast.size(); i++) {
                if (memcmp(&fast[i]->pos, &slow[i]->pos, sizeof(Vector3)) != 0 ||
                    memcmp(&fast[i]->vel, &slow[i]->vel, sizeof(Vector3)) != 0) {
                    ADD_FAILURE() << "ball " << i << " differs after step " << s;
                    return false;
                }
            }
        }
        return true;
    }

    // Steps both worlds, comparing their snapshots after every step (each ball's position and
    // material, in list order), which hold only the balls still in the world; false at the
    // first difference.
    bool step_and_compare_snapshots(int steps) {
        for (int s = 0; s < steps; s++) {
            world->step(0.0025);
            reference->step(0.0025);
            if (world->num_vis != reference->num_vis) {
                ADD_FAILURE() << "ball counts differ after step " << s;
                return false;
            }
            for (int i = 0; i < world->num_vis; i++) {
                const BallVis &a = world->vis[i], &b = reference->vis[i];
                if (memcmp(&a.pos, &b.pos, sizeof(Vector3)) != 0 || a.material != b.material) {
                    ADD_FAILURE() << "ball " << i << " differs after step " << s;
                    return false;
                }
            }
        }
        return true;
    }

    void TearDown() override {
        reference.reset();
        BoardTest::TearDown();
    }

    std::unique_ptr<SimWorld> reference;
    std::vector<SimBall *> fast, slow;  // the same balls in each world, in the same order
};

TEST_F(BroadPhaseTest, DefaultBoardWithSpawningMatchesTheFullScan) {
    // A crowd falling through the pins while more arrive above; rubber bounces back up off
    // the floor into the balls still falling.
    build_both();
    Sequence seq{77};
    add_above_board(&seq, 100, 0, 40, 30);
    ASSERT_TRUE(step_and_compare(300));
    // Up to 225 balls.
    for (int wave = 0; wave < 5; wave++) {
        add_above_board(&seq, 25, 20, 25, 30);
        ASSERT_TRUE(step_and_compare(150)) << "wave " << wave;
    }
}

TEST_F(BroadPhaseTest, ElevenColumnsFiveRowsMatchesTheFullScan) {
    set_geometry(5, 11);
    build_both();
    Sequence seq{5};
    add_above_board(&seq, 120, 0, 50, 50);
    ASSERT_TRUE(step_and_compare(1000));
}

TEST_F(BroadPhaseTest, HeapsOnTheFloorMatchTheFullScan) {
    // Balls packed into heaps beside the board, where they press on one another and the floor
    // for many steps: resting contacts, ball pairs answered once and the push out of the floor.
    build_both();
    Sequence seq{123};
    const float floor_y = floor_quad->corners[0].y;
    for (float x : {-70.0f, 65.0f}) {
        add_scattered(&seq, 60, Vector3(x - 10, floor_y + ball_rad, -10),
                      Vector3(x + 10, floor_y + 40, 10), 5);
    }
    ASSERT_TRUE(step_and_compare(800));
}

TEST_F(BroadPhaseTest, FastAndFarFlungBallsMatchTheFullScan) {
    // Balls too fast for the grid, balls beyond its region (near the board, far off and at the
    // grids' reach) meeting one another head on, and a group that makes the region grow while
    // balls are in play.
    // Compared by their snapshots: a fast ball may fly beyond the reach and leave the world.
    build_both();
    Sequence seq{31};
    add_above_board(&seq, 60, 0, 30, 30);
    add_scattered(&seq, 20, Vector3(-40, 140, -6), Vector3(40, 170, 6), 5000);
    ASSERT_TRUE(step_and_compare_snapshots(5));
    // Pairs meeting head on, far off the board and at the grids' reach, a third ball rising
    // between them.
    struct Pair {
        float inner, outer, y;  // x of each ball of the pair, and their height
    };
    const Pair pairs[] = {{300, 320, 200}, {1500, 1520, 200}, {3976, 3996, 200}};
    for (const Pair &pair : pairs) {
        add_both(Vector3(pair.inner, pair.y, 0), Vector3(400, 0, 0), 0);
        add_both(Vector3(pair.outer, pair.y, 0.5f), Vector3(-400, 0, 0), 1);
        add_both(Vector3((pair.inner + pair.outer) / 2, pair.y - 20, 0), Vector3(0, 3000, 0), 2);
    }
    ASSERT_TRUE(step_and_compare_snapshots(300));
    add_scattered(&seq, 12, Vector3(200, 50, -10), Vector3(240, 90, 10), 50);
    ASSERT_TRUE(step_and_compare_snapshots(300));
    // A crowd at the grids' reach flying fast every way: a ball whose step would end beyond the
    // reach leaves both worlds before its path is searched, in the same step, and the others
    // go on as a full scan has them.
    add_scattered(&seq, 40, Vector3(3960, 150, -10), Vector3(3996, 250, 10), 8000);
    ASSERT_TRUE(step_and_compare_snapshots(40));
    EXPECT_LT(world->get_num_balls(), 60 + 20 + 9 + 12 + 40) << "balls left beyond the reach";
}

TEST_F(BroadPhaseTest, FloodsOfFastAndFarFlungBallsMatchTheFullScan) {
    // Hundreds of balls out of the grids, which queries look up in the sweep index rather than
    // one by one: fast ones among the pins and above them in every direction, a block flying
    // up side by side, and balls flung far off the board, some of them far out in depth in
    // line with the pins, which reach there. The index is made again as they come and go.
    build_both();
    Sequence seq{47};
    add_above_board(&seq, 40, 0, 30, 30);
    add_scattered(&seq, 150, Vector3(-45, 20, -8), Vector3(45, 180, 8), 6000);
    for (int i = 0; i < 100; i++) {
        add_both(Vector3(-60 + 6.0f * (i % 20), 300 + 6.0f * (i / 20), 0), Vector3(0, 20000, 0),
                 i % NUM_BALL_MATERIALS);
    }
    add_scattered(&seq, 60, Vector3(600, -200, -300), Vector3(900, 400, 300), 300);
    add_scattered(&seq, 40, Vector3(-40, 0, 400), Vector3(40, 100, 500), 50);
    ASSERT_TRUE(step_and_compare_snapshots(120));
}

TEST_F(BroadPhaseTest, CoincidentAndOverlappingBallsMatchTheFullScan) {
    // Heaps at one point among the pins and on the floor, pairs overlapping beside a pin, a
    // pane and a deflector, and a crowd falling onto them: the pushes apart, the solids left
    // after each and the candidates taken afresh once a ball has been pushed off its path.
    build_both();
    for (int i = 0; i < 60; i++) {
        add_both(Vector3(7, 60, 0.1f), Vector3(3, -5, 0), i % NUM_BALL_MATERIALS);
        add_both(Vector3(-30, -17, 4), Vector3(0, 0, 0), i % NUM_BALL_MATERIALS);
    }
    const Vector3 pairs[][2] = {
        {{3.5f, 81, 0}, {4.5f, 81.5f, 0.5f}},
        {{-20, 40, 7.5f}, {-20.5f, 40, 6}},
        {{-44, 100, 0}, {-43, 101, 0}},
    };
    for (const auto &pair : pairs) {
        add_both(pair[0], Vector3(0, 0, 0), 0);
        add_both(pair[1], Vector3(0, 0, 0), 2);
    }
    Sequence seq{9};
    add_above_board(&seq, 60, 0, 30, 30);
    ASSERT_TRUE(step_and_compare(400));
}

}  // namespace
