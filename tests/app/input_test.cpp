// The keys and the mouse on a real world: what each key switches, and how the buttons, the
// wheel and the drags move the camera. No window: the GL and window calls do nothing here.
#include <gtest/gtest.h>

#include <memory>

#include "src/app/input.h"
#include "src/app/run_time.h"
#include "src/board/colliders.h"
#include "src/board/spawn.h"
#include "src/portability/clock.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"
#include "tests/app/fake_clock.h"

namespace {

// Each test starts from a fresh one-worker world with the board's colliders, in server mode, with
// the input state reset and the running time started on the fake clock.
class InputTest : public testing::Test {
protected:
    // The config is reset before read_board_params so the board uses the defaults plus threads =
    // 1. app_clock is swapped before start_running_time so that the running time is measured from
    // fake_now.
    void SetUp() override {
        game_config = morva::config();
        game_config.set_float("threads", 1);
        read_board_params();
        test_world = std::make_unique<SimWorld>();
        ASSERT_TRUE(create_board_colliders(test_world.get(), collect_ball));
        world = test_world.get();
        stats.spawned = stats.collected = 0;
        server_mode = true;
        reset_input_state();
        app_clock = read_fake_clock;
        start_running_time();
    }
    // The world global is cleared before test_world is destroyed, so it never points at a freed
    // world. The real clock is restored for the tests that follow.
    void TearDown() override {
        world = nullptr;
        test_world.reset();
        forget_collected_balls();
        free_board_colliders();
        app_clock = get_time_msec;
    }

    std::unique_ptr<SimWorld> test_world;
};

TEST_F(InputTest, SpawnKeysDropBallsPerPressOnTheServerOnly) {
    struct Case {
        bool server;
        const char *presses;  // keys before the spawn key
        unsigned char spawn_key;
        int balls;
    };
    // Per press starts at 1; each '=' adds one, so "===" gives 4. A '-' from 1 gives 0, and a
    // second '-' keeps it at 0. Keys 8 and 127 both spawn.
    const Case cases[] = {
        {true, "", 8, 1},    {true, "===", 127, 4},
        {true, "-", 8, 0},    // 0 per press spawns nothing
        {true, "--", 8, 0},   // and stays at 0
        {false, "==", 8, 0},  // a client never spawns
        {false, "", 127, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message()
                     << tc.server << " '" << tc.presses << "' " << +tc.spawn_key);
        // Each case rebuilds the fixture because balls_per_press, server_mode and the spawned
        // count would otherwise carry over from the case before.
        TearDown();
        SetUp();
        server_mode = tc.server;
        for (const char *k = tc.presses; *k; k++) {
            keyboard(*k, 0, 0);
        }
        keyboard(tc.spawn_key, 0, 0);
        EXPECT_EQ(world->get_num_balls(), tc.balls);
        EXPECT_EQ(stats.spawned, tc.balls);
    }
}

TEST_F(InputTest, BallsPerPressStopsAtAHundred) {
    // 150 presses would overshoot, but the count stops at the maximum; the single '-' after it
    // shows the clamp still lets the count step down.
    for (int i = 0; i < 150; i++) {
        keyboard('=', 0, 0);
    }
    EXPECT_EQ(balls_per_press, MAX_BALLS_PER_PRESS);
    keyboard('-', 0, 0);
    EXPECT_EQ(balls_per_press, MAX_BALLS_PER_PRESS - 1);
}

TEST_F(InputTest, MaterialKeys) {
    const struct {
        unsigned char key;
        int material;
    } cases[] = {{'1', BALL_RUBBER}, {'2', BALL_WOOD}, {'3', BALL_STEEL}, {'4', BALL_RANDOM}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.key);
        keyboard(tc.key, 0, 0);
        EXPECT_EQ(spawn_material, tc.material);
    }
    // An unbound digit leaves the material as '4' set it.
    keyboard('5', 0, 0);  // no such material
    EXPECT_EQ(spawn_material, BALL_RANDOM);
}

TEST_F(InputTest, ModeKeysSwitchTheWorldAndBack) {
    keyboard(' ', 0, 0);
    EXPECT_TRUE(slow_motion);
    EXPECT_EQ(world->get_time_scale(), 0.1f);
    keyboard(' ', 0, 0);
    EXPECT_EQ(world->get_time_scale(), 1.0);

    // Lowercase 'w' and uppercase 'W' are separate toggles. Wind adds 1000 to gravity's x and
    // keeps its y at -980.
    keyboard('w', 0, 0);  // wind, not wire-frame
    EXPECT_TRUE(wind);
    EXPECT_FALSE(wireframe);
    EXPECT_EQ(world->get_gravity().x, 1000);
    EXPECT_EQ(world->get_gravity().y, -980);
    keyboard('w', 0, 0);
    EXPECT_EQ(world->get_gravity().x, 0);

    keyboard('W', 0, 0);  // wire-frame, not wind
    EXPECT_TRUE(wireframe);
    EXPECT_FALSE(wind);

    keyboard('c', 0, 0);
    keyboard('u', 0, 0);
    EXPECT_TRUE(show_colliders);
    EXPECT_TRUE(show_graphs);

    // Turning a trace off empties it.
    keyboard('[', 0, 0);
    keyboard(']', 0, 0);
    EXPECT_TRUE(trace_collisions);
    EXPECT_TRUE(trace_contacts);
    // The traces are filled by hand so that switching a trace off can be seen emptying only its
    // own trace.
    world->collision_trace.resize(3);
    world->contact_trace.resize(2);
    keyboard('[', 0, 0);
    EXPECT_TRUE(world->collision_trace.empty());
    EXPECT_EQ(world->contact_trace.size(), 2u);
    keyboard(']', 0, 0);
    EXPECT_TRUE(world->contact_trace.empty());

    // Unbound keys change nothing.
    keyboard('q', 0, 0);
    keyboard('S', 0, 0);
    EXPECT_FALSE(is_paused());
}

// 300 ms count before the pause and the 10000 ms while paused do not, so 50 ms after resuming the
// running time reads 350.
TEST_F(InputTest, PauseKeyStopsTheRunningTime) {
    fake_now += 300;
    keyboard('s', 0, 0);
    EXPECT_TRUE(is_paused());
    fake_now += 10000;
    EXPECT_EQ(running_time(), 300u);
    keyboard('s', 0, 0);
    EXPECT_FALSE(is_paused());
    fake_now += 50;
    EXPECT_EQ(running_time(), 350u);
}

TEST_F(InputTest, QuitKeysExitWithStatusZero) {
    // The threadsafe style runs the death test in a freshly started process instead of forking
    // while the world's worker threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the world's workers run
    EXPECT_EXIT(keyboard('x', 0, 0), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(keyboard(27, 0, 0), testing::ExitedWithCode(0), "");
}

// From 10, the inward notch stops at 0 rather than going past the board. The outward notch then
// leaves the distance at 20.
TEST_F(InputTest, WheelMovesTheCameraButNotPastTheBoard) {
    cam_dist = 10;
    mouse(3, 0, 5, 5);
    EXPECT_EQ(cam_dist, 0);
    mouse(3, 1, 5, 5);
    mouse(4, 0, 5, 5);
    EXPECT_EQ(cam_dist, 20);
    EXPECT_EQ(last_x, -1);  // the wheel is no drag
}

TEST_F(InputTest, DragsTurnPanAndMoveTheCamera) {
    // A left drag of dy 400 would add 200 to a pitch of 5, but the pitch stops at 90. A dx of 40
    // turns the yaw by 20, half the drag.
    mouse(0, 0, 100, 100);  // left: turn
    motion(100, 500);
    EXPECT_EQ(cam_pitch, 90);  // 5 + 200 stops at 90
    motion(140, 500);
    EXPECT_EQ(cam_yaw, 20);
    mouse(0, 1, 140, 500);
    EXPECT_EQ(last_x, -1);

    mouse(1, 0, 0, 0);  // middle: pan
    motion(10, -20);
    EXPECT_EQ(cam_pan_x, -5);
    EXPECT_EQ(cam_height, 70);
    mouse(1, 1, 10, -20);

    // A right-button drag moves the camera distance with no clamp, so unlike the wheel it can pass
    // below 0.
    mouse(2, 0, 0, 0);  // right: distance, unclamped
    motion(0, -300);
    EXPECT_EQ(cam_dist, -100);
}

// Releasing button 2 resets last_x to -1 even though button 0 is still held. The next motion to 51
// therefore gives dx 52, and half of that is a yaw of 26.
TEST_F(InputTest, ReleasingOneButtonWhileAnotherIsHeldMeasuresFromMinusOne) {
    mouse(0, 0, 50, 50);
    mouse(2, 0, 50, 50);
    mouse(2, 1, 50, 50);
    EXPECT_EQ(button_down[0], 1);
    motion(51, 50);  // dx = 51 - (-1)
    EXPECT_EQ(cam_yaw, 26);
}

TEST_F(InputTest, ButtonsOutsideTheTableAreIgnored) {
    // Out-of-range buttons neither start a drag nor touch button_down; the last valid index still
    // registers.
    for (int button : {-1, NUM_MOUSE_BUTTONS, 1000}) {
        SCOPED_TRACE(button);
        mouse(button, 0, 7, 8);
        EXPECT_EQ(last_x, -1);
        mouse(button, 1, 7, 8);
    }
    mouse(NUM_MOUSE_BUTTONS - 1, 0, 7, 8);
    EXPECT_EQ(button_down[NUM_MOUSE_BUTTONS - 1], 1);
}

}  // namespace
