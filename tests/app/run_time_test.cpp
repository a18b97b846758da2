// The running time and the world's stepping, on an injected clock: pauses leave no jump, a
// long frame is stepped in slices so that the hand-over to the peer comes before the exit
// slots, and a frame whose steps cost more than they simulate stays bounded, by running time
// and by the clock, with the rest written off.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "src/app/run_time.h"
#include "src/board/colliders.h"
#include "src/portability/clock.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"
#include "tests/app/fake_clock.h"

namespace {

class RunTimeTest : public testing::Test {
protected:
    void SetUp() override {
        app_clock = read_fake_clock;
        game_config = morva::config();
        game_config.set_float("threads", 1);
        read_board_params();
    }
    void TearDown() override {
        test_world.reset();
        free_board_colliders();
        app_clock = get_time_msec;
    }

    SimWorld *make_world() {
        test_world = std::make_unique<SimWorld>();
        test_world->set_gravity(Vector3(0, -980, 0));
        return test_world.get();
    }

    std::unique_ptr<SimWorld> test_world;
};

TEST_F(RunTimeTest, PauseStopsTheRunningTimeWithoutAJump) {
    fake_now = 1000;
    start_running_time();
    fake_now = 1500;
    EXPECT_EQ(running_time(), 500u);
    EXPECT_TRUE(toggle_pause());
    EXPECT_TRUE(is_paused());
    fake_now = 11500;
    EXPECT_EQ(running_time(), 500u);
    EXPECT_FALSE(toggle_pause());
    EXPECT_FALSE(is_paused());
    EXPECT_EQ(running_time(), 500u);
    fake_now = 11600;
    EXPECT_EQ(running_time(), 600u);
}

TEST_F(RunTimeTest, PauseAtClockZeroStillPauses) {
    fake_now = 0xfffffff0u;  // the clock wraps to 0 while running
    start_running_time();
    fake_now = 0;
    EXPECT_EQ(running_time(), 16u);
    EXPECT_TRUE(toggle_pause());
    EXPECT_TRUE(is_paused());
    fake_now = 1000;
    EXPECT_LE(running_time(), 17u);
    EXPECT_FALSE(toggle_pause());
}

// A stall (a window dragged, the machine busy) of 5 s: the frame after it simulates at most
// its bound, and the rest is written off, so the frames after it each simulate their own
// 16 ms instead of fast-forwarding at the bound until the stall is made up.
TEST_F(RunTimeTest, ALongFrameIsWrittenOffAndTheNextFramesKeepTheirPace) {
    SimWorld *w = make_world();
    fake_now = 1000;
    start_running_time();
    const double step = w->get_timestep();
    struct Frame {
        uint32_t gap_ms;   // clock time since the frame before
        uint32_t reached;  // running time the world is then advanced to
    } frames[] = {{16, 16}, {16, 32}, {5000, 132}, {16, 148}, {16, 164}, {16, 180}, {16, 196}};
    for (const Frame &f : frames) {
        SCOPED_TRACE(testing::Message() << "a frame " << f.gap_ms << " ms after the last");
        fake_now += f.gap_ms;
        EXPECT_EQ(advance_world(w, running_time()), f.reached);
        EXPECT_EQ(running_time(), f.reached) << "the rest was written off";
        // Whole steps: the world stands within one step before the running time reached.
        EXPECT_LE(w->get_sim_time(), f.reached / 1000.0 + 1e-9);
        EXPECT_GT(w->get_sim_time(), f.reached / 1000.0 - step - 1e-9);
    }
}

// A server left running for 49.7 days: the running time passes 2^32 ms, where a 32-bit count of
// it wraps to 0 and a world stepped to that count would stand still for as long again. A pause
// (over the clock's own wrap) and a long frame (over the running time's) on the way.
TEST_F(RunTimeTest, WorldKeepsSteppingWhenTheRunningTimePasses32Bits) {
    SimWorld *w = make_world();
    const uint64_t begin_ms = (uint64_t{1} << 32) - 150;
    // The world got there in one long step of its own.
    const double step = w->get_timestep();
    ASSERT_TRUE(w->set_timestep(begin_ms / 1000.0 - w->get_sim_time()));
    w->advance(begin_ms / 1000.0);
    ASSERT_TRUE(w->set_timestep(step));
    fake_now = 0xffffff00u;
    start_running_time(begin_ms);
    struct Frame {
        const char *what;
        uint32_t gap_ms;     // clock time since the frame before
        bool toggle_pause;   // just before the frame
        uint32_t simulated;  // running time the frame adds
    } frames[] = {
        {"a frame", 16, false, 16},         {"pausing", 16, true, 16},  {"paused", 10000, false, 0},
        {"resuming", 10000, true, 0},       {"a frame", 16, false, 16}, {"a frame", 16, false, 16},
        {"a long frame", 5000, false, 100}, {"a frame", 16, false, 16}, {"a frame", 16, false, 16},
    };
    uint64_t expected_ms = begin_ms;
    for (const Frame &f : frames) {
        SCOPED_TRACE(testing::Message() << f.what << " " << f.gap_ms << " ms after the last");
        fake_now += f.gap_ms;
        if (f.toggle_pause) {
            toggle_pause();
        }
        expected_ms += f.simulated;
        // The running time a frame reaches, and the load graphs' sampling, stay 32-bit
        // intervals: right across the wrap.
        const uint32_t reached = advance_world(w, running_time());
        EXPECT_EQ(reached, static_cast<uint32_t>(expected_ms));
        EXPECT_EQ(running_time(), reached) << "the rest was written off";
        // Whole steps: the world stands within one step behind the running time reached.
        const double behind = expected_ms / 1000.0 - w->get_sim_time();
        EXPECT_GE(behind, -1e-6);
        EXPECT_LT(behind, step + 1e-6);
    }
    EXPECT_GT(expected_ms, uint64_t{1} << 32) << "the frames passed the wrap";
}

// Each simulated millisecond costs three of the clock: without a bound every frame would owe
// three times the last one, and without looking at the clock between steps each frame would
// spend 300 ms stepping its 100 ms of running time.
uint32_t slow_clock_origin = 0;
SimWorld *slow_world = nullptr;
uint32_t read_slow_clock() {
    return slow_clock_origin + static_cast<uint32_t>(slow_world->get_sim_time() * 3000);
}

TEST_F(RunTimeTest, FrameStopsSteppingAfterItsTimeByTheClockWhenStepsAreSlow) {
    slow_world = make_world();
    slow_clock_origin = 0;
    app_clock = read_slow_clock;
    start_running_time();
    slow_clock_origin = 40;  // the first frame comes 40 ms after start-up
    const double step = slow_world->get_timestep();
    const double step_cost_ms = step * 3000;
    for (int frame = 0; frame < 30; frame++) {
        SCOPED_TRACE(frame);
        uint32_t began = app_clock();
        double last = slow_world->get_sim_time();
        uint32_t t = running_time();
        uint32_t reached = advance_world(slow_world, t);
        EXPECT_LE(reached, t);
        // It steps until its time by the clock is spent, and no longer than the step that
        // crossed it; it so simulates a third of that.
        uint32_t spent = app_clock() - began;
        EXPECT_EQ(running_time(), reached + spent)
            << "what it owed and did not simulate is written off; only its own time is owed";
        EXPECT_GE(spent, MAX_STEPPING_MS);
        EXPECT_LT(spent, MAX_STEPPING_MS + step_cost_ms + 1);
        double simulated = slow_world->get_sim_time() - last;
        ASSERT_LE(simulated, MAX_FRAME_MS / 1000.0 + step + 1e-9);
        if (frame > 0) {
            EXPECT_GT(simulated, MAX_STEPPING_MS / 3000.0 - 2 * step);
        }
        slow_clock_origin += 10;  // drawing the frame
    }
}

std::vector<Vector3> handed_over;
void record_hand_over(SimBall *ball, void *) {
    handed_over.push_back(ball->pos);
}

int slot_count(int slot) {
    pt::pthread_mutex_lock(&stats_lock);
    int n = stats.exits[slot];
    pt::pthread_mutex_unlock(&stats_lock);
    return n;
}

bool count_in_slot(SimStaticObj *, SimBall *, Contact *, void *data) {
    (*static_cast<int *>(data))++;
    return false;
}

// The server's world while a client is connected: it ends at the middle of the board. A fast
// ball just above the middle would cross it and an exit slot within one 100 ms advance.
TEST_F(RunTimeTest, LongFrameHandsTheBallOverBeforeItReachesASlot) {
    SimWorld *w = make_world();
    add_exit_colliders(w, count_in_slot);
    double lower, upper;
    w->get_limits(&lower, &upper);
    w->set_limits(board_middle(), upper);
    handed_over.clear();
    w->set_exit_callback(record_hand_over, nullptr);

    fake_now = 5000;
    start_running_time();
    SimBall *ball = new SimBall(Vector3(-35, board_middle() + 2, 0), ball_rad, 1, 1);
    ball->vel = Vector3(0, -700, 0);
    w->add_ball(ball);
    fake_now += 300;
    advance_world(w, running_time());

    ASSERT_EQ(handed_over.size(), 1u);
    EXPECT_LT(handed_over[0].y, board_middle());
    EXPECT_GT(handed_over[0].y, 0);  // above the slots when it went
    EXPECT_EQ(slot_count(0), 0);
    EXPECT_EQ(w->get_num_balls(), 0);
}

}  // namespace
