// Whole-board runs on the default board: symmetry, determinism, accounting, restitution,
// energy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/settings/collection.h"
#include "src/sim/step.h"
#include "tests/board/board_fixture.h"

namespace {

struct Drop {
    Vector3 pos;
    Vector3 vel;
    int material;
};

// Balls spread over the spawn slab above the pins, none touching another, from a fixed
// sequence so that every run drops the same balls.
std::vector<Drop> spawn_slab(int count, unsigned seed) {
    std::vector<Drop> drops;
    unsigned state = seed;
    auto next = [&state](float range) {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xffff) / 65535.0f * range - range / 2;
    };
    while (static_cast<int>(drops.size()) < count) {
        Vector3 pos(next(88.5f), 132 + next(15), next(16));
        Vector3 vel(next(20), next(20), next(20));
        bool free = true;
        for (const Drop &d : drops) {
            free = free && (d.pos - pos).length() > 4.01f;
        }
        if (free) {
            drops.push_back({pos, vel, static_cast<int>(drops.size()) % 3});
        }
    }
    return drops;
}

SimBall *make_ball(const Drop &d) {
    SimBall *ball = new SimBall(Vector3(0, 0, 0), 1.0, 1.0, 1.0);
    ball->radius = ball_rad;
    ball->mass = ball_mass[d.material];
    ball->elasticity = ball_elasticity[d.material];
    ball->material = d.material;
    ball->pos = d.pos;
    ball->vel = d.vel;
    return ball;
}

struct BallState {
    Vector3 pos, vel;
};

struct RunResult {
    std::vector<BallState> balls;
    std::vector<int> slots;
};

// Drops the balls, runs whole steps for the given simulated time and returns the state.
RunResult run_board(SimWorld *world, const std::vector<Drop> &drops, double seconds) {
    std::vector<SimBall *> balls;
    for (const Drop &d : drops) {
        balls.push_back(make_ball(d));
        world->add_ball(balls.back());
    }
    world->advance(world->get_sim_time() + seconds + 1e-9);
    RunResult result;
    for (SimBall *ball : balls) {
        result.balls.push_back({ball->pos, ball->vel});
    }
    result.slots.assign(stats.exits, stats.exits + stats.num_exits);
    return result;
}

Drop mirrored(const Drop &d) {
    return {Vector3(-d.pos.x, d.pos.y, d.pos.z), Vector3(-d.vel.x, d.vel.y, d.vel.z), d.material};
}

class WholeBoardTest : public BoardTest {
public:
    // A board on one worker, whose exit slots count with collect.
    bool build_for_run(ContactCallback collect) { return build(1, collect); }

protected:
    RunResult run(int threads, const std::vector<Drop> &drops, double seconds) {
        EXPECT_TRUE(build(threads));
        RunResult result = run_board(world.get(), drops, seconds);
        world.reset();
        free_board_colliders();
        return result;
    }
};

TEST_F(WholeBoardTest, MirroredDropsGiveMirroredRuns) {
    std::vector<Drop> drops = spawn_slab(20, 7);
    std::vector<Drop> mirror;
    for (const Drop &d : drops) {
        mirror.push_back(mirrored(d));
    }
    RunResult a = run(2, drops, 2.5);
    RunResult b = run(2, mirror, 2.5);
    ASSERT_EQ(a.balls.size(), b.balls.size());
    for (size_t i = 0; i < a.balls.size(); i++) {
        SCOPED_TRACE(i);
        // Equal as floats: bit for bit up to the sign of a zero.
        EXPECT_EQ(b.balls[i].pos.x, -a.balls[i].pos.x);
        EXPECT_EQ(b.balls[i].pos.y, a.balls[i].pos.y);
        EXPECT_EQ(b.balls[i].pos.z, a.balls[i].pos.z);
        EXPECT_EQ(b.balls[i].vel.x, -a.balls[i].vel.x);
        EXPECT_EQ(b.balls[i].vel.y, a.balls[i].vel.y);
    }
    ASSERT_EQ(a.slots.size(), 8u);
    int crossings = 0;
    for (int count : a.slots) {
        crossings += count;
    }
    EXPECT_GT(crossings, 5);  // the run reached the slots
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(a.slots[i], b.slots[7 - i]) << "slot " << i;
    }
}

TEST_F(WholeBoardTest, SameRunWithOneFourAndEightWorkers) {
    std::vector<Drop> drops = spawn_slab(24, 11);
    RunResult first = run(1, drops, 1.5);
    for (int threads : {4, 8}) {
        SCOPED_TRACE(threads);
        RunResult again = run(threads, drops, 1.5);
        ASSERT_EQ(again.balls.size(), first.balls.size());
        EXPECT_EQ(0, memcmp(again.balls.data(), first.balls.data(),
                            first.balls.size() * sizeof(BallState)));
        EXPECT_EQ(again.slots, first.slots);
    }
}

TEST_F(WholeBoardTest, EveryBallIsInTheWorldOrHasLeftAndEveryCrossingCountsInItsSlot) {
    // Balls leave just below the slots, before they could bounce back up through one.
    ASSERT_TRUE(build(4));
    int left = 0;
    world->set_limits(-17, 1e9);
    world->set_exit_callback([](SimBall *, void *data) { ++*static_cast<int *>(data); }, &left);
    std::vector<Drop> drops = spawn_slab(30, 3);
    for (const Drop &d : drops) {
        world->add_ball(make_ball(d));
    }
    for (int frame = 1; frame <= 150; frame++) {
        world->advance(0.0025 + frame * 0.02);
        world->remove_escaped();
        ASSERT_EQ(world->get_num_balls() + left, 30);
        int in_slots = 0;
        for (int i = 0; i < stats.num_exits; i++) {
            in_slots += stats.exits[i];
        }
        ASSERT_EQ(in_slots, stats.collected);
    }
    // Some balls fly off over the side or stay on the pins; most get through.
    EXPECT_GT(left, 10);
    EXPECT_GT(stats.collected, 10);
}

TEST_F(WholeBoardTest, ReboundHeightIsAboutESquaredTimesTheDrop) {
    // Beside the board, where nothing but the floor is in the way.
    const double drop = 50;
    for (int material = 0; material < 3; material++) {
        SCOPED_TRACE(material);
        ASSERT_TRUE(build(1));
        SimBall *ball =
            make_ball({Vector3(70, static_cast<float>(-18 + drop), 0), Vector3(0, 0, 0), material});
        world->add_ball(ball);
        double t = world->get_sim_time();
        bool bounced = false;
        float apex = -1e9f;
        for (int i = 0; i < 2000; i++) {
            t += 0.0025;
            world->advance(t);
            if (ball->vel.y > 0) {
                bounced = true;
            }
            if (bounced) {
                apex = std::max(apex, ball->pos.y);
                if (ball->vel.y < 0) {
                    break;
                }
            }
        }
        ASSERT_TRUE(bounced);
        double e = ball_elasticity[material];
        EXPECT_NEAR(apex + 18, e * e * drop, 0.02 * drop);
        world.reset();
        free_board_colliders();
    }
}

TEST_F(WholeBoardTest, EnergyNeverRisesAndNothingTurnsNaN) {
    ASSERT_TRUE(build(2));
    std::vector<SimBall *> balls;
    for (const Drop &d : spawn_slab(24, 5)) {
        balls.push_back(make_ball(d));
        world->add_ball(balls.back());
    }
    auto energy = [&balls]() {
        double sum = 0;
        for (SimBall *b : balls) {
            double v2 = static_cast<double>(b->vel.x) * b->vel.x +
                        static_cast<double>(b->vel.y) * b->vel.y +
                        static_cast<double>(b->vel.z) * b->vel.z;
            sum += b->mass * (0.5 * v2 + 980.0 * b->pos.y);
        }
        return sum;
    };
    // The one source of energy in the rules: a ball touching the floor has its weight
    // carried for that step, also while it moves up. No step may add more than that.
    const double start = energy();
    double before = start;
    for (int i = 0; i < 1000; i++) {
        double floor_bound = 0;
        for (SimBall *b : balls) {
            floor_bound += b->mass * 980.0 * std::fabs(b->vel.y) * 0.0025;
        }
        world->step(0.0025);
        double now = energy();
        ASSERT_TRUE(std::isfinite(now)) << "step " << i;
        ASSERT_LE(now - before, floor_bound + 1e-6 * start) << "step " << i;
        before = now;
    }
    EXPECT_LT(before, 0.5 * start);
}

TEST_F(WholeBoardTest, NoBallEverEndsAStepInsideAPinAPaneOrTheFloor) {
    // Under the written rules about two thirds of a crowd sank into some pin.
    ASSERT_TRUE(build(2));
    std::vector<SimBall *> balls;
    for (const Drop &d : spawn_slab(100, 13)) {
        balls.push_back(make_ball(d));
        world->add_ball(balls.back());
    }
    std::vector<const SimCylinder *> pins;
    for (SimStaticObj *obj : world->get_statics()) {
        if (const SimCylinder *pin = dynamic_cast<const SimCylinder *>(obj)) {
            pins.push_back(pin);
        }
    }
    const float slack = 1e-3f;
    const float floor_y = floor_quad->corners[0].y;
    const float pane_z = board_params.pin_length / 2;
    // Balls that leave the board below the panes or roll off the floor's edge are free to go
    // anywhere: each check holds for a ball that was on the board's side of the surface at the
    // end of the step before.
    auto within_panes = [&](const Vector3 &p) {
        return std::fabs(p.x) <= board_params.width / 2 && p.y >= -ball_rad &&
               std::fabs(p.z) < pane_z;
    };
    auto over_floor = [](const Vector3 &p) {
        return std::fabs(p.x) <= 100 && std::fabs(p.z) <= 100;
    };
    std::vector<Vector3> before;
    for (const SimBall *b : balls) {
        before.push_back(b->pos);
    }
    for (int step = 0; step < 1200; step++) {
        world->step(0.0025);
        for (size_t i = 0; i < balls.size(); i++) {
            const SimBall *b = balls[i];
            const float r = static_cast<float>(b->radius);
            SCOPED_TRACE(testing::Message() << "step " << step << ", ball " << i);
            for (const SimCylinder *pin : pins) {
                float dx = b->pos.x - pin->centre.x, dy = b->pos.y - pin->centre.y;
                ASSERT_GE(std::sqrt(dx * dx + dy * dy), pin->radius + r - slack);
            }
            if (over_floor(b->pos) && before[i].y > floor_y) {
                ASSERT_GE(b->pos.y, floor_y + r - slack);
            }
            if (within_panes(before[i]) && std::fabs(b->pos.x) <= board_params.width / 2 &&
                b->pos.y >= -ball_rad) {
                ASSERT_LE(std::fabs(b->pos.z), pane_z - r + slack);
            }
            before[i] = b->pos;
        }
    }
}

// Counts like the program's exit slots: each ball once, however often it crosses them.
bool collect_once(SimStaticObj *, SimBall *ball, Contact *, void *data) {
    count_collected_ball(ball, static_cast<int *>(data));
    return false;
}

// What became of the balls of three presses.
struct PressesRun {
    int dropped = 0;
    int collected = 0;  // counted in a slot, once each
    int on_board = 0;   // not counted, and still between the panes, above the slots
};

// Balls of the last run still in the world, told to the exit callback at its end.
int balls_on_board;

// The settings of the motion a run takes, the defaults unless changed.
struct Motion {
    double step = game_keys::timestep.default_value;
    double drag = 0;
    float elasticity[NUM_BALL_MATERIALS] = {game_keys::e_rubber.default_value,
                                            game_keys::e_wood.default_value,
                                            game_keys::e_steel.default_value};
};

// Three presses of 100 balls a second apart, as a player drops them, on the default board with
// the given motion (set once the board is built: the board refuses elasticities above 1),
// stepped as the program steps: slices of 20 ms with the balls below the world removed after
// each, for long enough that every ball that stays on the board at the default settings reaches
// the slots.
PressesRun drop_three_presses(WholeBoardTest *test, std::unique_ptr<SimWorld> *world_ptr,
                              const Motion &motion) {
    const int presses = 3;
    std::vector<std::vector<Drop>> drops;
    for (int press = 0; press < presses; press++) {
        drops.push_back(spawn_slab(100, 1 + press));
    }
    forget_collected_balls();  // the last run's balls are gone; their addresses come back
    stats.collected = 0;
    EXPECT_TRUE(test->build_for_run(collect_once));
    SimWorld *world = world_ptr->get();
    EXPECT_TRUE(world->set_timestep(motion.step));
    world->set_drag(motion.drag);
    std::copy(motion.elasticity, motion.elasticity + NUM_BALL_MATERIALS, ball_elasticity);
    const double start = world->get_sim_time();
    for (int slice = 0; slice < 600; slice++) {
        if (slice % 50 == 0 && slice / 50 < presses) {
            for (const Drop &d : drops[slice / 50]) {
                SimBall *ball = make_ball(d);
                new_ball_made(ball);
                world->add_ball(ball);
            }
        }
        world->advance(start + (slice + 1) * 0.02);
        world->remove_escaped();
    }
    // Every ball left goes out through the top of the world, past the exit callback.
    balls_on_board = 0;
    world->set_exit_callback(
        [](SimBall *ball, void *) {
            const BoardParams &p = board_params;
            const Vector3 &pos = ball->pos;
            balls_on_board += !was_collected(ball) && std::fabs(pos.x) <= p.width / 2 &&
                              std::fabs(pos.z) <= p.pin_length / 2 && pos.y >= -ball_rad &&
                              pos.y <= p.height + PANE_HEADROOM;
        },
        nullptr);
    world->set_limits(1e9, 2e9);
    world->remove_escaped();
    world_ptr->reset();
    free_board_colliders();
    PressesRun run;
    run.dropped = 100 * presses;
    run.collected = stats.collected;
    run.on_board = balls_on_board;
    reset_board_settings();
    return run;
}

// A few balls in a hundred, over three presses.
constexpr int FEW = 3 * 3;

TEST_F(WholeBoardTest, TheLongestStepKeepsTheBallsAsTheDefaultDoesAndALongerOneLosesThem) {
    // The longer the step, the more balls go through the deflectors and panes or pass a slot on
    // a path no test saw, and are never counted.
    auto lost_at = [&](double step) {
        SCOPED_TRACE(step);
        Motion motion;
        motion.step = step;
        const PressesRun run = drop_three_presses(this, &world, motion);
        return run.dropped - run.collected;
    };
    const int lost_by_default = lost_at(game_keys::timestep.default_value);
    EXPECT_LE(lost_by_default, FEW);
    EXPECT_LE(lost_at(MAX_TIMESTEP), lost_by_default + FEW);
    EXPECT_GE(lost_at(0.05), lost_by_default + 5 * FEW);
}

// Lost: neither counted nor still on the board. A drag slows the balls, so that many are still
// on their way down at the end; a ball turned non-finite, or flown beyond the world's reach, has
// left the world.
int lost_in(const PressesRun &run) {
    return run.dropped - run.collected - run.on_board;
}

TEST_F(WholeBoardTest, TheLargestDragKeepsTheBallsAsNoDragDoesAndALargerOneLosesThem) {
    // The largest drag start-up takes turns the lightest balls' velocity round each step, less
    // each time; a larger one turns it round harder each step.
    auto lost_at = [&](double step, double drag_step) {
        SCOPED_TRACE(testing::Message() << "step " << step << ", drag * step / mass " << drag_step);
        Motion motion;
        motion.step = step;
        motion.drag = drag_step * ball_mass[BALL_RUBBER] / step;
        return lost_in(drop_three_presses(this, &world, motion));
    };
    const double step = game_keys::timestep.default_value;
    const int lost_without_drag = lost_at(step, 0);
    EXPECT_LE(lost_without_drag, FEW);
    EXPECT_LE(lost_at(step, MAX_DRAG_STEP), lost_without_drag + FEW);
    EXPECT_LE(lost_at(MAX_TIMESTEP, MAX_DRAG_STEP), lost_without_drag + FEW);
    EXPECT_GE(lost_at(step, MAX_DRAG_STEP + 0.1), lost_without_drag + 5 * FEW);
}

TEST_F(WholeBoardTest, ElasticitiesOfOneKeepTheBallsAsTheDefaultsDoAndLargerOnesLoseThem) {
    // Above 1 each bounce adds energy, and the balls fly off the board.
    auto lost_at = [&](const Motion &motion) {
        SCOPED_TRACE(testing::Message() << "elasticities " << motion.elasticity[0] << ", "
                                        << motion.elasticity[1] << ", " << motion.elasticity[2]);
        return lost_in(drop_three_presses(this, &world, motion));
    };
    const Motion defaults;
    const int lost_by_default = lost_at(defaults);
    EXPECT_LE(lost_by_default, FEW);
    for (int m = 0; m < NUM_BALL_MATERIALS; m++) {
        Motion one_at_most;
        one_at_most.elasticity[m] = MAX_ELASTICITY;
        EXPECT_LE(lost_at(one_at_most), lost_by_default + FEW);
    }
    // All three at 1 lose more, but still a few in a hundred.
    Motion all_at_most, all_beyond;
    for (int m = 0; m < NUM_BALL_MATERIALS; m++) {
        all_at_most.elasticity[m] = MAX_ELASTICITY;
        all_beyond.elasticity[m] = MAX_ELASTICITY + 0.05f;
    }
    EXPECT_LE(lost_at(all_at_most), lost_by_default + 2 * FEW);
    EXPECT_GE(lost_at(all_beyond), lost_by_default + 5 * FEW);
}

}  // namespace
