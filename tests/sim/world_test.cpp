// The world: job sizing, advancing, the response rules, limits and exits, the snapshot,
// and the operations other threads call while the main thread steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/settings/settings.h"
#include "src/sim/step.h"
#include "src/sim/world.h"

namespace {

std::unique_ptr<SimWorld> make_world(int threads) {
    game_config.set_float("threads", static_cast<float>(threads));
    return std::make_unique<SimWorld>();
}

SimBall *new_ball(const Vector3 &pos, const Vector3 &vel = Vector3(0, 0, 0)) {
    SimBall *ball = new SimBall(pos, 1.0, 1.0, 1.0);
    ball->vel = vel;
    return ball;
}

uint32_t total_tasks(SimWorld &world) {
    uint32_t sum = 0;
    for (int i = 0; i < world.pool.get_num_threads(); i++) {
        sum += world.pool.get_stats(i)->tasks;
    }
    return sum;
}

TEST(JobSizingTest, Table) {
    struct Case {
        int balls, threads, size, jobs;
    };
    const Case cases[] = {
        {30, 4, 7, 5}, {100, 4, 10, 10}, {3, 4, 1, 3},   {0, 4, 1, 0},
        {5, 1, 5, 1},  {10, 1, 10, 1},   {25, 1, 10, 3},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.balls << " balls, " << tc.threads << " threads");
        JobSizing sizing = job_sizing(tc.balls, tc.threads);
        EXPECT_EQ(sizing.size, tc.size);
        EXPECT_EQ(sizing.jobs, tc.jobs);
    }
}

TEST(AdvanceTest, RunsWholeStepsOfTheCallersClock) {
    // One ball and one worker: each step is one predict and one resolve task.
    struct Case {
        const char *name;
        double time_scale;
        double t;
        uint32_t steps;
        double sim_time;
    };
    const Case cases[] = {
        {"less than a step", 1.0, 0.0049, 0, 0.0025},
        {"before sim_time", 1.0, -3.0, 0, 0.0025},
        {"exactly one step", 1.0, 0.0025 + 0.0025, 1, 0.005},
        {"three steps and a rest", 1.0, 0.011, 3, 0.01},
        {"slow motion", 0.1, 1.003, 400, 1.0025},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto world = make_world(1);
        SimBall *ball = new_ball(Vector3(0, 0, 0));
        world->add_ball(ball);
        world->set_time_scale(tc.time_scale);
        world->advance(tc.t);
        EXPECT_EQ(total_tasks(*world), 2 * tc.steps);
        EXPECT_NEAR(world->get_sim_time(), tc.sim_time, 1e-9);
        // Each step simulates timestep * time_scale under the default gravity of 9.8.
        EXPECT_NEAR(ball->vel.y, -9.8 * 0.0025 * tc.time_scale * tc.steps, 1e-4);
    }
}

TEST(AdvanceTest, RefusesStepsThatWouldNeverEnd) {
    auto world = make_world(1);
    struct Case {
        double step;
        const char *message;
    };
    const Case bad[] = {
        {0.0, "positive"},
        {-0.0025, "positive"},
        {std::nan(""), "positive"},
        {std::numeric_limits<double>::infinity(), "positive"},
        // Subtracting 1e-20 no longer changes the time left: advance would spin for ever.
        {1e-20, "at least 0.0001 seconds"},
        {1e-7, "at least 0.0001 seconds"},
        {0.0000999, "at least 0.0001 seconds"},
    };
    for (const Case &tc : bad) {
        SCOPED_TRACE(tc.step);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(world->set_timestep(tc.step));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("timestep"), std::string::npos) << err;
        EXPECT_NE(err.find(tc.message), std::string::npos) << err;
        EXPECT_EQ(world->get_timestep(), 0.0025);
    }
    EXPECT_TRUE(world->set_timestep(0.0001));
    EXPECT_TRUE(world->set_timestep(0.0001f));  // as game.cfg's 0.0001 is read
    EXPECT_TRUE(world->set_timestep(0.005));
    EXPECT_EQ(world->get_sim_time(), 0.0025);  // a new step length does not move the clock
    world->advance(0.0125);
    EXPECT_NEAR(world->get_sim_time(), 0.0125, 1e-12);
}

// Start-up also refuses a step longer than the board keeps its balls at, compared as the float
// the setting is read as; the world itself still takes one.
TEST(AdvanceTest, StartUpRefusesStepsAboveTheLongest) {
    struct Case {
        double step;
        const char *line;  // nullptr: taken
    };
    const Case cases[] = {
        {0.0025, nullptr},
        {0.01f, nullptr},  // as game.cfg's 0.01 is read
        {0.01, nullptr},   // the same float
        {std::nextafter(0.01f, 1.0f),
         "timestep 0.01 refused: a step must be at most 0.01 seconds\n"},
        {0.0101f, "timestep 0.0101 refused: a step must be at most 0.01 seconds\n"},
        {0.05, "timestep 0.05 refused: a step must be at most 0.01 seconds\n"},
        {1e300, "timestep 1e+300 refused: a step must be at most 0.01 seconds\n"},  // no float
        {0.0000999, "timestep 9.99e-05 refused: a step must be at least 0.0001 seconds\n"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.step);
        testing::internal::CaptureStderr();
        EXPECT_EQ(SimWorld::check_timestep(tc.step), tc.line == nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, tc.line ? tc.line : "");
    }
    auto world = make_world(1);
    EXPECT_TRUE(world->set_timestep(0.05));  // advance still ends
}

// A negative drag speeds every ball up without end; NaN would spread to every ball; a drag
// above MAX_DRAG_STEP times the lightest mass over the step turns the velocity round harder each
// step. The line names the settings game.cfg changes: those at their default are not at fault.
TEST(AdvanceTest, RefusesDragBelowZeroNotANumberOrBeyondWhatTheStepCarries) {
    struct Case {
        float drag, timestep, mass;
        const char *game_cfg;  // the keys game.cfg sets, with the values above
        const char *line;      // nullptr: taken
    };
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0, 0.0025f, 0.1f, "", nullptr},
        {-0.0f, 0.0025f, 0.1f, "drag", nullptr},
        {0.5f, 0.0025f, 0.1f, "drag", nullptr},
        {-50, 0.0025f, 0.1f, "drag",
         "drag -50 refused: a drag coefficient must be a number of at least 0\n"},
        {-1e-6f, 0.0025f, 0.1f, "drag", "drag -1e-06 refused: a drag coefficient"},
        {nan, 0.0025f, 0.1f, "drag", "drag nan refused: a drag coefficient"},
        {inf, 0.0025f, 0.1f, "drag", "drag inf refused: a drag coefficient"},
        // 2 * 0.1 / 0.0025, compared in the floats the settings are read as.
        {80, 0.0025f, 0.1f, "drag", nullptr},
        {80.01f, 0.0025f, 0.1f, "drag",
         "drag 80.01 refused: a step of 0.0025 seconds carries a drag of at most 80 with the "
         "lightest balls' mass of 0.1 (2 times the mass over the step): a larger one turns "
         "their velocity round harder each step, until they leave the board\n"},
        {1000, 0.0025f, 0.1f, "drag", "drag 1000 refused: a step of 0.0025 seconds"},
        {1e9f, 0.0025f, 0.1f, "drag", "drag 1e+09 refused: a step of 0.0025 seconds"},
        // The longest step, the least step, a light ball and a heavy one.
        {20, 0.01f, 0.1f, "drag timestep", nullptr},
        {20.01f, 0.01f, 0.1f, "drag timestep", "drag 20.01 with timestep 0.01 refused"},
        {2000, 0.0001f, 0.1f, "drag timestep", nullptr},
        {2001, 0.0001f, 0.1f, "drag timestep", "drag 2001 with timestep 0.0001 refused"},
        {0.8f, 0.0025f, 0.001f, "drag mass", nullptr},
        {0.81f, 0.0025f, 0.001f, "drag mass", "drag 0.81 with mass_wood 0.001 refused"},
        {8000, 0.0025f, 10, "drag mass", nullptr},
        {8001, 0.0025f, 10, "drag mass", "drag 8001 with mass_wood 10 refused"},
        // A drag that a changed step or mass makes too large: the changed ones are named.
        {40, 0.01f, 0.1f, "drag timestep", "drag 40 with timestep 0.01 refused"},
        {40, 0.0025f, 0.01f, "drag mass", "drag 40 with mass_wood 0.01 refused"},
        {40, 0.01f, 0.01f, "drag timestep mass",
         "drag 40 with timestep 0.01 and mass_wood 0.01 refused"},
        // Written out at its default, a setting is not at fault either.
        {130, 0.0025f, 0.15f, "drag timestep mass", "drag 130 refused"},
        // Not held against the drag: a step or a mass refused by its own rule.
        {1000, 0, 0.1f, "drag timestep", nullptr},
        {1000, 0.0025f, -1, "drag mass", nullptr},
        {1000, 0.0025f, nan, "drag mass", nullptr},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << "drag " << tc.drag << ", timestep " << tc.timestep
                                        << ", mass " << tc.mass << ", set: " << tc.game_cfg);
        game_config = morva::config();
        const std::string set = tc.game_cfg;
        if (set.find("drag") != std::string::npos) {
            game_config.set_float("drag", tc.drag);
        }
        if (set.find("timestep") != std::string::npos) {
            game_config.set_float("timestep", tc.timestep);
        }
        if (set.find("mass") != std::string::npos) {
            game_config.set_float("mass_wood", tc.mass);
        }
        // The wood as the lightest balls, which default to 0.15.
        const SettingValue mass(game_keys::mass_wood, tc.mass);
        testing::internal::CaptureStderr();
        const bool taken = SimWorld::check_drag({game_keys::drag, tc.drag},
                                                {game_keys::timestep, tc.timestep}, mass);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(taken, tc.line == nullptr) << err;
        if (tc.line == nullptr) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.rfind(tc.line, 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
    game_config = morva::config();
}

TEST(AdvanceTest, RefusesMoreWorkersThanTheLimit) {
    for (int threads : {-3, 0, 1, MAX_WORKERS}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(SimWorld::check_threads(threads));
    }
    for (int threads : {MAX_WORKERS + 1, 100000}) {
        SCOPED_TRACE(threads);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(SimWorld::check_threads(threads));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "threads " + std::to_string(threads) + " refused: at most " +
                           std::to_string(MAX_WORKERS) + " worker threads are allowed\n");
    }
}

TEST(ResponseTest, StaticAndBallResponses) {
    // Static: the normal part comes back reversed and scaled, whatever its sign.
    SimBall ball(Vector3(0, 0, 0), 1.0, 1.0, 0.5);
    ball.vel = Vector3(3, -4, 0);
    Contact c;
    c.normal = Vector3(0, 1, 0);
    collision_response(&ball, nullptr, &c);
    EXPECT_FLOAT_EQ(ball.vel.x, 3);
    EXPECT_FLOAT_EQ(ball.vel.y, 2);
    collision_response(&ball, nullptr, &c);  // moving away: still applied
    EXPECT_FLOAT_EQ(ball.vel.y, -1);

    // Balls: a one-dimensional exchange along the normal scaled by both elasticities, the
    // tangential parts kept at 95 per cent; answered once per pair and step.
    SimBall a(Vector3(-1, 0, 0), 1.0, 1.0, 0.95);
    SimBall b(Vector3(1, 0, 0), 1.0, 3.0, 0.75);
    a.vel = Vector3(100, 40, 0);
    b.vel = Vector3(0, 0, 10);
    c.normal = Vector3(-1, 0, 0);
    c.a = &a;
    c.b = &b;
    collision_response(&a, &b, &c);
    const float e = static_cast<float>(0.95 * 0.75);
    EXPECT_FLOAT_EQ(a.vel.x, -50 * e);
    EXPECT_FLOAT_EQ(a.vel.y, 38);
    EXPECT_FLOAT_EQ(b.vel.x, 50 * e);
    EXPECT_FLOAT_EQ(b.vel.z, 9.5f);
    EXPECT_TRUE(already_collided(&a, &b));
    EXPECT_TRUE(already_collided(&b, &a));
    Vector3 after = a.vel;
    collision_response(&b, &a, &c);
    EXPECT_EQ(a.vel.x, after.x);
    // A third ball becomes a's latest partner: a and b are answered again.
    SimBall third(Vector3(-3, 0, 0), 1.0, 1.0, 1.0);
    collision_response(&a, &third, &c);
    EXPECT_TRUE(already_collided(&third, &a));
    EXPECT_FALSE(already_collided(&a, &b));
    EXPECT_TRUE(already_collided(&b, &a));
    collided_pairs.clear();
}

TEST(StepTest, HeadOnBallsAreAnsweredOncePerStep) {
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        auto world = make_world(threads);
        world->set_gravity(Vector3(0, 0, 0));
        // Not meeting exactly at a step's end: balls left touching would be answered again
        // in every step they touch.
        SimBall *a = new_ball(Vector3(-3.1f, 0, 0), Vector3(100, 0, 0));
        SimBall *b = new_ball(Vector3(3, 0, 0), Vector3(-100, 0, 0));
        world->add_ball(a);
        world->add_ball(b);
        for (int i = 0; i < 20; i++) {
            world->step(0.0025);
            EXPECT_TRUE(collided_pairs.empty());
        }
        // A second answer in the same step would swap the velocities back.
        EXPECT_FLOAT_EQ(a->vel.x, -100);
        EXPECT_FLOAT_EQ(b->vel.x, 100);
        EXPECT_LT(a->pos.x + 1, b->pos.x - 1);
    }
}

TEST(StepTest, RestingAndSlowBallsAgainstAQuad) {
    SimQuad ground(Vector3(-10, 0, -10), Vector3(-10, 0, 10), Vector3(10, 0, 10),
                   Vector3(10, 0, -10));
    auto world = make_world(1);
    world->add_static(&ground);
    world->set_gravity(Vector3(0, 0, 0));
    world->set_trace_collisions(true);

    // Slower than 0.001 per step and sunk into the quad, sinking further: no contact, so
    // no response turns it round.
    SimBall *slow = new_ball(Vector3(5, 0.5f, 0), Vector3(0.2f, -0.2f, 0));
    SimBall *faller = new_ball(Vector3(-5, 1.5f, 0), Vector3(0, -400, 0));
    world->add_ball(slow);
    world->add_ball(faller);
    world->step(0.0025);
    EXPECT_FLOAT_EQ(slow->pos.x, 5.0005f);
    EXPECT_FLOAT_EQ(slow->vel.y, -0.2f);
    EXPECT_FLOAT_EQ(faller->vel.y, 400);   // bounced with elasticity 1
    EXPECT_FLOAT_EQ(faller->pos.y, 1.5f);  // down to the quad and back up in one step

    // The faller's one collision is traced; contacts are not.
    ASSERT_EQ(world->collision_trace.size(), 1u);
    EXPECT_EQ(world->collision_trace[0].obj, &ground);
    EXPECT_EQ(world->collision_trace[0].a, faller);
    EXPECT_TRUE(world->contact_trace.empty());

    // A ball resting on the floor under full gravity stays on it: the floor's reaction
    // carries its weight. One pressed into it (by a neighbour's response) too slowly for the
    // collision search is held as well: unlike the quad above, the floor is where balls rest.
    floor_quad = &ground;
    world->set_gravity(Vector3(0, -980, 0));
    SimBall *rest = new_ball(Vector3(0, 1, 5));
    SimBall *pressed = new_ball(Vector3(-5, 1, -5), Vector3(0.1f, -0.3f, 0));
    world->add_ball(rest);
    world->add_ball(pressed);
    for (int i = 0; i < 400; i++) {
        world->step(0.0025);
        ASSERT_GE(pressed->pos.y, 1.0f) << "step " << i;
    }
    EXPECT_NEAR(rest->pos.y, 1.0f, 0.01);
    EXPECT_NEAR(rest->pos.x, 0.0f, 1e-6);
    floor_quad = nullptr;
    world.reset();
}

// The predict pass alone, for a ball resting on the floor: the floor's reaction cancels the
// weight and adds a push of 1 along its normal, so the ball starts the step rising at 1 / m.
// Without a floor set the same contact is an ordinary quad, and the ball falls freely.
TEST(StepTest, PredictGivesTheFloorsReactionExactly) {
    SimQuad ground(Vector3(-10, 0, -10), Vector3(-10, 0, 10), Vector3(10, 0, 10),
                   Vector3(10, 0, -10));
    auto world = make_world(1);
    world->add_static(&ground);
    world->set_gravity(Vector3(0, -980, 0));
    const struct {
        SimQuad *floor;
        float mass;
        float force_y;  // the force the pass leaves on the ball
        float vel_y;    // after one step of 0.0025 from rest
    } cases[] = {
        {&ground, 1.0f, 981, 0.0025f},
        {&ground, 0.5f, 491, 0.005f},
        {nullptr, 1.0f, 0, -2.45f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "floor " << (c.floor != nullptr) << " mass " << c.mass);
        floor_quad = c.floor;
        SimBall ball(Vector3(2, 1, 3), 1.0, c.mass, 1.0);  // resting on the quad
        Job job;
        job.dt = 0.0025;
        job.world = world.get();
        job.balls = {&ball};
        predict_job(&job);
        EXPECT_FLOAT_EQ(ball.force.x, 0);
        EXPECT_FLOAT_EQ(ball.force.y, c.force_y);
        EXPECT_FLOAT_EQ(ball.force.z, 0);
        EXPECT_FLOAT_EQ(ball.start_vel.y, 0);
        EXPECT_FLOAT_EQ(ball.vel.x, 0);
        EXPECT_FLOAT_EQ(ball.vel.y, c.vel_y);
        EXPECT_FLOAT_EQ(ball.vel.z, 0);
        EXPECT_FLOAT_EQ(ball.end_pos.y, 1 + c.vel_y * 0.0025f);
    }
    floor_quad = nullptr;
}

TEST(StepTest, PinThenFloorInOneStepAnsweredInTimeOrder) {
    // The floor is found first but hit later: the responses follow t, not discovery.
    SimQuad ground(Vector3(-10, 0, -10), Vector3(-10, 0, 10), Vector3(10, 0, 10),
                   Vector3(10, 0, -10));
    SimCylinder pin(Vector2(0.6f, 0.5f), 0.5);
    auto world = make_world(1);
    world->add_static(&ground);
    world->add_static(&pin);
    world->set_gravity(Vector3(0, -10, 0));
    SimBall *ball = new SimBall(Vector3(0, 3, 0), 1.0, 1.0, 0.5);
    ball->vel = Vector3(0, -40, 0);
    world->add_ball(ball);
    const double dt = 0.1;
    world->step(dt);

    // Worked in double: the step's path is -4.1 in y (velocity after gravity).
    const double e = 0.5, path = 4.1;
    const double t_pin = (2.5 - std::sqrt(1.5 * 1.5 - 0.6 * 0.6)) / path;
    const double t_floor = 2 / path;
    double nx = -0.6, ny = 3 - path * t_pin - 0.5;
    const double len = std::sqrt(nx * nx + ny * ny);
    nx /= len;
    ny /= len;
    double vx = 0, vy = -41;
    const double s = (vx * nx + vy * ny) * (1 + e);
    vx -= s * nx;
    vy -= s * ny;
    vy -= vy * (1 + e);  // the floor, whatever the direction
    // The start velocity up to the floor, the answered one for the rest of the step.
    const double rem = (1 - t_floor) * dt;
    double py = 3 - 40 * t_floor * dt;
    vy -= 10 * rem;
    py += vy * rem;
    const double px = vx * rem;
    // That leaves the ball 0.25 inside the floor and moving down (py 0.75, vy -5.84): the
    // guard after the resolution puts it back to touching and takes the downward part away.
    ASSERT_LT(py, 1);
    ASSERT_LT(vy, 0);
    EXPECT_NEAR(ball->vel.x, vx, 1e-3);
    EXPECT_EQ(ball->vel.y, 0);
    EXPECT_NEAR(ball->pos.x, px, 1e-4);
    EXPECT_EQ(ball->pos.y, 1);
}

TEST(StepTest, CoincidentBallsStayFinite) {
    auto world = make_world(2);
    world->set_gravity(Vector3(0, -980, 0));
    world->add_ball(new_ball(Vector3(1, 2, 3), Vector3(5, 0, 0)));
    world->add_ball(new_ball(Vector3(1, 2, 3), Vector3(-5, 0, 0)));
    world->add_ball(new_ball(Vector3(1, 2, 3)));
    for (int i = 0; i < 50; i++) {
        world->step(0.0025);
    }
    world->update_vis();
    ASSERT_EQ(world->num_vis, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(std::isfinite(world->vis[i].pos.x));
        EXPECT_TRUE(std::isfinite(world->vis[i].pos.y));
        EXPECT_TRUE(std::isfinite(world->vis[i].pos.z));
    }
}

// Steps balls of radius 2 placed overlapping, moving together along z (so that each is stepped
// while nothing but the separation changes them in x and y), beside a pin at the origin and
// above a plain quad at y = -10: after every step none is inside either, and after three
// every pair is apart.
void step_apart(const std::vector<Vector3> &placed) {
    SimCylinder pin(Vector2(0, 0), 1.25);
    SimQuad ground(Vector3(-10, -10, -10), Vector3(-10, -10, 10), Vector3(10, -10, 10),
                   Vector3(10, -10, -10));
    auto world = make_world(1);
    world->add_static(&pin);
    world->add_static(&ground);
    world->set_gravity(Vector3(0, 0, 0));
    std::vector<SimBall *> balls;
    for (const Vector3 &pos : placed) {
        SimBall *ball = new SimBall(pos, 2.0, 1.0, 0.5);
        ball->vel = Vector3(0, 0, 20);
        balls.push_back(ball);
        world->add_ball(ball);
    }
    for (int step = 0; step < 3; step++) {
        world->step(0.0025);
        for (const SimBall *b : balls) {
            SCOPED_TRACE(testing::Message() << "step " << step << ", ball at " << b->pos);
            ASSERT_TRUE(std::isfinite(b->pos.x + b->pos.y + b->pos.z));
            ASSERT_GE(std::hypot(b->pos.x, b->pos.y), 3.25f - 1e-4f);
            ASSERT_GE(b->pos.y, -8.0f - 1e-4f);
        }
    }
    for (size_t i = 0; i < balls.size(); i++) {
        for (size_t j = i + 1; j < balls.size(); j++) {
            EXPECT_GE((balls[i]->pos - balls[j]->pos).length(), 4 - BALL_OVERLAP_TOLERANCE)
                << "balls " << i << " and " << j;
        }
    }
}

TEST(StepTest, BallsThatOverlapMoveApart) {
    struct Case {
        const char *name;
        std::vector<Vector3> balls;
    };
    const Case cases[] = {
        {"three at one point", {{1, 6, 3}, {1, 6, 3}, {1, 6, 3}}},
        {"deep pair", {{-5, 5, 0}, {-5.5f, 5.2f, 0.1f}}},
        // The first is pushed towards the pin, and ends touching it.
        {"pair beside a pin", {{3.3f, 0.2f, 0}, {4.8f, 0.3f, 0}}},
        // Three press the lowest towards the floor in one round.
        {"heap on the floor",
         {{6, -8, 0}, {6, -7.5f, 0}, {6.3f, -7.4f, 0.2f}, {5.7f, -7.6f, -0.2f}}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        step_apart(tc.balls);
    }
}

void counting_exit(SimBall *, void *data) {
    ++*static_cast<std::atomic<int> *>(data);
}

TEST(StepTest, BallsSettlingOnAPinNeverSink) {
    // Slow bounces on a pin's top: under the written rules a steel ball sank into the pin
    // and then through it.
    for (double e : {0.95, 0.75, 0.4}) {
        for (float x : {0.0f, 0.3f}) {
            SCOPED_TRACE(testing::Message() << "elasticity " << e << ", x " << x);
            SimCylinder pin(Vector2(0, 40), 1.25);
            auto world = make_world(1);
            world->add_static(&pin);
            world->set_gravity(Vector3(0, -980, 0));
            SimBall *ball = new SimBall(Vector3(x, 50, 0), 2.0, 0.3, e);
            world->add_ball(ball);
            float lowest = 1e9f;
            for (int i = 0; i < 1200 && ball->pos.y > 30; i++) {
                world->step(0.0025);
                float dx = ball->pos.x, dy = ball->pos.y - 40;
                ASSERT_GE(std::sqrt(dx * dx + dy * dy), 3.25f - 1e-4f) << "step " << i;
                lowest = std::min(lowest, ball->pos.y);
            }
            if (x == 0) {
                EXPECT_GE(lowest, 43.25f - 1e-4f);  // bouncing on top, or at rest there
            } else {
                EXPECT_GT(std::fabs(ball->pos.x), 3.0f);  // rolled off the side
            }
        }
    }
}

bool let_through(SimStaticObj *, SimBall *, Contact *, void *) {
    return false;
}

TEST(StepTest, ObjectsWithACallbackAreNotPushedOutOf) {
    // An exit slot lets balls pass: one sinking through it stays where it got to.
    SimQuad slot(Vector3(-10, 0, -10), Vector3(-10, 0, 10), Vector3(10, 0, 10),
                 Vector3(10, 0, -10));
    slot.set_callback(let_through, nullptr);
    auto world = make_world(1);
    world->add_static(&slot);
    world->set_gravity(Vector3(0, 0, 0));
    SimBall *ball = new_ball(Vector3(0, 0.5f, 0), Vector3(0, -1, 0));
    world->add_ball(ball);
    world->step(0.0025);
    EXPECT_FLOAT_EQ(ball->pos.y, 0.4975f);
    EXPECT_FLOAT_EQ(ball->vel.y, -1);
}

TEST(StepTest, ABallThatTurnsNonFiniteOrFliesBeyondTheReachLeavesTheWorld) {
    // A finite but huge velocity would overflow in the first bounce, and a ball at NaN would
    // turn every ball it meets NaN: neither may stay, nor go to an exit callback. The fast
    // one leaves before its step is searched, as its step ends beyond the grids' reach.
    struct Case {
        const char *name;
        Vector3 pos, vel;
        const char *line;  // on standard error
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"huge velocity", Vector3(0, 40, 0), Vector3(0, -3e38f, 0), ""},
        {"not a number", Vector3(0, nan, 0), Vector3(0, -1, 0),
         "ball removed from the world: its position or velocity is not finite\n"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        SimQuad ground(Vector3(-10, 0, -10), Vector3(-10, 0, 10), Vector3(10, 0, 10),
                       Vector3(10, 0, -10));
        auto world = make_world(1);
        world->add_static(&ground);
        world->set_gravity(Vector3(0, -980, 0));
        world->set_limits(-1e9, 1e9);
        std::atomic<int> left{0};
        world->set_exit_callback(counting_exit, &left);
        world->add_ball(new_ball(tc.pos, tc.vel));
        SimBall *other = new_ball(Vector3(20, 40, 0));
        world->add_ball(other);
        testing::internal::CaptureStderr();
        for (int i = 0; i < 10; i++) {
            world->step(0.0025);
            world->remove_escaped();
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, tc.line);
        EXPECT_EQ(world->get_num_balls(), 1);
        EXPECT_EQ(left, 0);
        EXPECT_TRUE(std::isfinite(other->pos.y));
    }
}

struct ExitLog {
    SimWorld *world;
    std::vector<float> heights;
    double lower = 0, upper = 0;
};

void log_exit(SimBall *ball, void *data) {
    ExitLog *log = static_cast<ExitLog *>(data);
    log->heights.push_back(ball->pos.y);               // the ball is still alive here
    log->world->get_limits(&log->lower, &log->upper);  // allowed from the callback
}

TEST(RemoveEscapedTest, StrictLimitsOrderAndCallback) {
    const float ys[] = {0, 10, 10.001f, -10, -10.5f, -11, 5};
    for (bool with_callback : {true, false}) {
        SCOPED_TRACE(with_callback ? "with callback" : "without callback");
        auto world = make_world(1);
        ExitLog log{world.get(), {}};
        if (with_callback) {
            world->set_exit_callback(log_exit, &log);
        }
        world->set_limits(-10, 10);
        double lower, upper;
        world->get_limits(&lower, &upper);
        EXPECT_EQ(lower, -10);
        EXPECT_EQ(upper, 10);
        for (int i = 0; i < 7; i++) {
            SimBall *ball = new_ball(Vector3(static_cast<float>(i), ys[i], 0));
            world->add_ball(ball);
        }
        world->remove_escaped();
        EXPECT_EQ(world->get_num_balls(), 4);
        world->update_vis();
        const float kept_x[] = {0, 1, 3, 6};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(world->vis[i].pos.x, kept_x[i]);
        }
        if (with_callback) {
            EXPECT_EQ(log.heights, (std::vector<float>{10.001f, -10.5f, -11}));
            EXPECT_EQ(log.upper, 10);
        }
    }
}

TEST(SnapshotTest, GrowsOnDemandAndFollowsTheSteps) {
    auto world = make_world(1);
    ASSERT_EQ(world->vis.size(), 50u);
    EXPECT_EQ(world->vis[0].material, BALL_VIS_EMPTY);
    for (int i = 0; i < 51; i++) {
        SimBall *ball = new_ball(Vector3(i * 3.0f, 0, 0));
        ball->material = i % 3;
        world->add_ball(ball);
    }
    world->step(0.0025);
    EXPECT_EQ(world->vis.size(), 102u);
    EXPECT_EQ(world->num_vis, 51);
    EXPECT_EQ(world->vis[50].material, 2);
    EXPECT_EQ(world->vis[51].material, BALL_VIS_EMPTY);

    // Added while paused: not in the snapshot until the next step.
    for (int i = 0; i < 60; i++) {
        world->add_ball(new_ball(Vector3(i * 3.0f, 10, 0)));
    }
    EXPECT_EQ(world->num_vis, 51);
    world->step(0.0025);
    EXPECT_EQ(world->num_vis, 111);
    EXPECT_EQ(world->vis.size(), 222u);
}

TEST(ThreadedWorldTest, BallsAndLimitsFromAnotherThreadDuringAdvance) {
    // The network threads add balls and move the limits while the main thread steps.
    auto world = make_world(4);
    world->set_gravity(Vector3(0, -980, 0));
    std::atomic<int> left{0};
    world->set_exit_callback(counting_exit, &left);
    for (int i = 0; i < 10; i++) {
        world->add_ball(new_ball(Vector3(i * 3.0f, 0, 0)));
    }
    const int added_by_peer = 40;
    std::atomic<bool> peer_done{false};
    std::thread peer([&] {
        for (int i = 0; i < added_by_peer; i++) {
            // Every other one offered, as the network's balls are: the snapshot it reads for
            // the pile rule is written by the step meanwhile.
            SimBall *ball = new_ball(Vector3(i * 3.0f, 20, 5));
            if (i % 2 == 0) {
                world->add_ball(ball);
            } else {
                EXPECT_EQ(world->offer_ball(ball, 1000), Offer::taken);
            }
            world->set_limits(i % 2 ? -40.0 : -5.0, 1e9);
            double lower, upper;
            world->get_limits(&lower, &upper);
            EXPECT_TRUE(lower == -40.0 || lower == -5.0);
            world->set_exit_callback(counting_exit, &left);
            std::this_thread::yield();
        }
        peer_done = true;
    });
    double t = 0.0025;
    while (!peer_done || t < 0.5) {
        t += 0.01;
        world->advance(t);
        world->remove_escaped();
    }
    peer.join();
    world->set_limits(-1e9, 1e9);
    world->remove_escaped();
    EXPECT_EQ(world->get_num_balls() + left, 10 + added_by_peer);
}

// A peer's balls (offer_ball, radius 1): at most PILE_NEAR_BALLS at one point, whether the
// balls there are handed over, joined the list since the last step, or in the snapshot; at
// most PILE_ARRIVING_BALLS offered since the last step, and PILE_AROUND_BALLS in all, within
// PILE_AROUND_RADII; none beyond the reach. A step of no time moves nothing: it only takes
// the balls into the list and the snapshot.
TEST(OfferTest, PilesAndBallsBeyondTheReachAreRefused) {
    enum Stage { handed_over, joined, in_snapshot };
    struct Case {
        const char *name;
        Stage stage;  // of the balls offered first
        std::vector<Vector3> first;
        std::vector<Vector3> later;  // handed over after that stage, as spawned balls are
        Vector3 then;                // the ball offered last
        Offer expected;
    };
    const Vector3 at(1, 2, 3);
    // n spots within PILE_AROUND_RADII of `at`, each more than PILE_NEAR_RADII from the rest: a
    // cube of them 0.8 apart.
    auto around = [&](int n) {
        const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n))));
        std::vector<Vector3> spots;
        for (int i = 0; static_cast<int>(spots.size()) < n; i++) {
            const Vector3 step(static_cast<float>(i % side), static_cast<float>(i / side % side),
                               static_cast<float>(i / side / side));
            spots.push_back(at + (step - Vector3(side / 2.0f, side / 2.0f, side / 2.0f)) * 0.8f);
        }
        return spots;
    };
    const std::vector<Vector3> one_point(PILE_NEAR_BALLS, at);
    const std::vector<Vector3> near_short(PILE_NEAR_BALLS - 1, at);
    const Vector3 beside = at + Vector3(0.55f, 0.55f, 0.55f);  // among them, none at one point
    // Those spots, and eight more beyond PILE_AROUND_RADII of `beside` but as near as the
    // corners of the box that holds the spots within it.
    auto around_and_beyond = [&](int n) {
        std::vector<Vector3> spots = around(n);
        const float d = static_cast<float>(PILE_AROUND_RADII) - 0.1f;
        for (int i = 0; i < 8; i++) {
            spots.push_back(beside + Vector3(i & 1 ? d : -d, i & 2 ? d : -d, i & 4 ? d : -d));
        }
        return spots;
    };
    const Case cases[] = {
        {"one point, handed over", handed_over, one_point, {}, at, Offer::piled},
        {"one point, joined", joined, one_point, {}, at, Offer::piled},
        {"one point, in the snapshot", in_snapshot, one_point, {}, at, Offer::piled},
        {"one point, one short", handed_over, near_short, {}, at, Offer::taken},
        {"arriving around", handed_over, around(PILE_ARRIVING_BALLS), {}, beside, Offer::piled},
        {"arriving around, one short",
         joined,
         around(PILE_ARRIVING_BALLS - 1),
         {},
         beside,
         Offer::taken},
        {"arrived around, stepped",
         in_snapshot,
         around(PILE_ARRIVING_BALLS),
         {},
         beside,
         Offer::taken},
        {"around in all", in_snapshot, around(PILE_AROUND_BALLS), {}, beside, Offer::piled},
        {"around in all, one short",
         in_snapshot,
         around(PILE_AROUND_BALLS - 1),
         {},
         beside,
         Offer::taken},
        // Handed over since the step: counted as arriving, and with the snapshot around.
        {"arriving around after a step",
         in_snapshot,
         {},
         around(PILE_ARRIVING_BALLS),
         beside,
         Offer::piled},
        {"around in all, some arriving", in_snapshot,
         around(PILE_AROUND_BALLS - PILE_ARRIVING_BALLS + 1), around(PILE_ARRIVING_BALLS - 1),
         beside, Offer::piled},
        {"arrived around, stepped, and arriving around, one short", in_snapshot,
         around(PILE_ARRIVING_BALLS), around_and_beyond(PILE_ARRIVING_BALLS - 1), beside,
         Offer::taken},
        {"at the reach", handed_over, {}, {}, Vector3(0, -MAX_REACH, MAX_REACH), Offer::taken},
        {"beyond the reach",
         handed_over,
         {},
         {},
         Vector3(0, 0, MAX_REACH + 0.5f),
         Offer::beyond_reach},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto world = make_world(1);
        world->set_gravity(Vector3(0, 0, 0));
        // In steps of its own, so that the rule that counts the balls offered since the last
        // step lets the later ones in.
        for (size_t i = 0; i < tc.first.size(); i++) {
            ASSERT_EQ(world->offer_ball(new_ball(tc.first[i]), 1000), Offer::taken) << i;
            if (tc.stage == in_snapshot && i % 32 == 31) {
                world->step(0);
            }
        }
        ContactList contacts;
        SimBall probe(Vector3(100, 100, 100), 1.0, 1.0, 1.0);
        if (tc.stage == joined) {
            world->find_contacts(&probe, &contacts, false);  // takes the list, as spawning does
        } else if (tc.stage == in_snapshot) {
            world->step(0);
        }
        for (const Vector3 &at : tc.later) {
            world->add_ball(new_ball(at));
        }
        SimBall *last = new_ball(tc.then);
        const Offer got = world->offer_ball(last, 1000);
        EXPECT_EQ(got, tc.expected);
        if (got != Offer::taken) {
            delete last;
        }
        EXPECT_EQ(world->get_num_balls(), static_cast<int>(tc.first.size() + tc.later.size()) +
                                              (got == Offer::taken ? 1 : 0));
    }
}

// A full world takes a peer's ball only when a ball below the level out of play gives way:
// the one longest in the world, at the next step. Until it is full, nothing gives way.
TEST(OfferTest, BallsOutOfPlayGiveWayOldestFirst) {
    auto world = make_world(1);
    world->set_gravity(Vector3(0, 0, 0));
    world->set_out_of_play_below(0);
    const float below[] = {-10, -11, -12, -13};  // in the order they came
    for (float y : below) {
        world->add_ball(new_ball(Vector3(y, y, 0)));
    }
    world->add_ball(new_ball(Vector3(0, 10, 0)));
    world->add_ball(new_ball(Vector3(5, 10, 0)));
    world->step(0);

    // Room for two before the bound of 8: taken with nobody giving way.
    EXPECT_EQ(world->offer_ball(new_ball(Vector3(10, 20, 0)), 8), Offer::taken);
    EXPECT_EQ(world->offer_ball(new_ball(Vector3(15, 20, 0)), 8), Offer::taken);
    // Full: two of the four out of play give way, then no more are taken.
    EXPECT_EQ(world->offer_ball(new_ball(Vector3(20, 20, 0)), 8), Offer::taken);
    EXPECT_EQ(world->offer_ball(new_ball(Vector3(25, 20, 0)), 8), Offer::taken);
    world->step(0);
    EXPECT_EQ(world->get_num_balls(), 8);
    std::vector<float> left_below;
    for (int i = 0; i < world->num_vis; i++) {
        if (world->vis[i].pos.y < 0) {
            left_below.push_back(world->vis[i].pos.y);
        }
    }
    EXPECT_EQ(left_below, (std::vector<float>{-12, -13})) << "the oldest gave way";
    EXPECT_EQ(world->offer_ball(new_ball(Vector3(30, 20, 0)), 8), Offer::taken);
    EXPECT_EQ(world->offer_ball(new_ball(Vector3(35, 20, 0)), 8), Offer::taken);
    SimBall *refused = new_ball(Vector3(40, 20, 0));
    EXPECT_EQ(world->offer_ball(refused, 8), Offer::full);
    delete refused;
    world->step(0);
    EXPECT_EQ(world->get_num_balls(), 8);
}

// A walk between steps (the frame's remove_escaped after each slice) lets the claimed balls
// give way; the next offer must not claim one of them again, or the step after it finds none
// to free and the world ends above its bound.
TEST(OfferTest, ABallThatGaveWayInAWalkIsNotClaimedAgain) {
    auto world = make_world(1);
    world->set_gravity(Vector3(0, 0, 0));
    world->set_out_of_play_below(0);
    world->add_ball(new_ball(Vector3(0, -10, 0)));  // the one ball out of play
    for (int i = 0; i < 3; i++) {
        world->add_ball(new_ball(Vector3(10.0f * i, 10, 0)));
    }
    world->step(0);

    EXPECT_EQ(world->offer_ball(new_ball(Vector3(0, 20, 0)), 4), Offer::taken);
    world->remove_escaped();
    EXPECT_EQ(world->get_num_balls(), 4);
    SimBall *again = new_ball(Vector3(10, 20, 0));
    const Offer got = world->offer_ball(again, 4);
    EXPECT_EQ(got, Offer::full);
    if (got != Offer::taken) {
        delete again;
    }
    world->step(0);
    EXPECT_EQ(world->get_num_balls(), 4);
}

}  // namespace
