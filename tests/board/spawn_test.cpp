// Spawning above the board and counting the balls that reach the exit slots, with what the
// network does with both.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "src/board/colliders.h"
#include "src/board/spawn.h"
#include "src/proto/protocol.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/step.h"
#include "src/sim/world.h"
#include "tests/net/net_fixture.h"
#include "tests/net/raw_peer.h"

namespace {

// The default board's colliders in a world with the program's gravity.
class BoardTest : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        world->set_gravity(Vector3(0, -980, 0));
        ASSERT_TRUE(create_board_colliders(world, collect_ball));
    }
    void TearDown() override {
        NetFixture::TearDown();
        free_board_colliders();
    }

    // Copies of every ball in the world, which is left empty.
    static std::vector<SimBall> take_balls() {
        static std::vector<SimBall> taken;
        taken.clear();
        world->set_limits(1e9, 2e9);
        world->set_exit_callback([](SimBall *ball, void *) { taken.push_back(*ball); }, nullptr);
        world->remove_escaped();
        world->set_limits(-40, 1e30);
        world->set_exit_callback(nullptr, nullptr);
        return taken;
    }

    int *slot(int i) { return &stats.exits[i]; }

    // Steps the world for the given simulated seconds.
    static void run(double seconds) {
        for (double t = 0; t < seconds; t += world->get_timestep()) {
            world->step(world->get_timestep());
        }
    }
};

TEST(Frand, SpansZeroToMax) {
    float lowest = 15, highest = 0;
    for (int i = 0; i < 20000; i++) {
        float f = frand(15);
        lowest = std::min(lowest, f);
        highest = std::max(highest, f);
    }
    EXPECT_GE(lowest, 0);
    EXPECT_LT(lowest, 0.1);
    EXPECT_LE(highest, 15);
    EXPECT_GT(highest, 14.9);
}

TEST_F(BoardTest, SpawnedBallsLieApartInTheSlabAboveTheBoard) {
    spawn_balls(world, 60, BALL_RANDOM);
    EXPECT_EQ(read_counts().spawned, 60);
    std::vector<SimBall> balls = take_balls();
    ASSERT_EQ(balls.size(), 60u);
    int per_material[3] = {};
    for (size_t i = 0; i < balls.size(); i++) {
        const SimBall &b = balls[i];
        EXPECT_GE(b.pos.x, -44.25f);
        EXPECT_LE(b.pos.x, 44.25f);
        EXPECT_GE(b.pos.y, 124.5f);
        EXPECT_LE(b.pos.y, 139.5f);
        EXPECT_GE(b.pos.z, -8);
        EXPECT_LE(b.pos.z, 8);
        ASSERT_GE(b.material, 0);
        ASSERT_LE(b.material, 2);
        per_material[b.material]++;
        EXPECT_EQ(b.radius, ball_rad);
        EXPECT_EQ(b.mass, ball_mass[b.material]);
        EXPECT_EQ(b.elasticity, ball_elasticity[b.material]);
        EXPECT_EQ(xyz(b.vel), xyz(Vector3(0, 0, 0)));
        for (size_t j = 0; j < i; j++) {
            EXPECT_GE((b.pos - balls[j].pos).length(), 2 * ball_rad) << i << " touches " << j;
        }
    }
    for (int n : per_material) {
        EXPECT_GT(n, 0) << "each ball draws its own material";
    }
}

TEST_F(BoardTest, SpawnsRepeatFromTheSameRandomSequence) {
    srand(1);
    spawn_balls(world, 5, BALL_RANDOM);
    std::vector<SimBall> first = take_balls();
    srand(1);
    spawn_balls(world, 5, BALL_RANDOM);
    std::vector<SimBall> second = take_balls();
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(xyz(first[i].pos), xyz(second[i].pos));
        EXPECT_EQ(first[i].material, second[i].material);
    }
}

// Start-up refuses exactly the boards too thin for a ball to spawn between the panes: built all
// the same, a board it takes spawns a ball and one it refuses none.
TEST_F(BoardTest, ABallSpawnsExactlyOnTheBoardsStartUpTakes) {
    struct Case {
        float pin_length, ball_rad;
        bool taken;
    };
    const Case cases[] = {
        {1, 2, false},    {4, 2, false}, {4.0001f, 2, false}, {4.0004f, 2, true},
        {4.01f, 2, true}, {20, 2, true}, {6.0001f, 3, false}, {6.001f, 3, true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pin_length " << tc.pin_length << ", ball_rad " << tc.ball_rad);
        free_board_colliders();
        delete world;
        world = new SimWorld();
        board_params.pin_length = tc.pin_length;
        ball_rad = tc.ball_rad;
        testing::internal::CaptureStderr();
        EXPECT_EQ(check_board_params(), tc.taken);
        add_floor_collider(world);
        add_pane_colliders(world);
        add_pin_colliders(world);
        add_exit_colliders(world, collect_ball);
        srand(1);
        spawn_balls(world, 1, BALL_RUBBER);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(world->get_num_balls(), tc.taken ? 1 : 0);
    }
    board_params = BoardParams();
    ball_rad = game_keys::ball_rad.default_value;
}

TEST_F(BoardTest, NoBallsNoWords) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    spawn_balls(world, 0, BALL_WOOD);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(world->get_num_balls(), 0);
    EXPECT_EQ(read_counts().spawned, 0);
}

TEST_F(BoardTest, AFullSpawnAreaEndsTheCall) {
    testing::internal::CaptureStderr();
    spawn_balls(world, 2000, BALL_STEEL);
    std::string err = testing::internal::GetCapturedStderr();
    int placed = world->get_num_balls();
    EXPECT_GT(placed, 50);
    EXPECT_LT(placed, 2000);
    EXPECT_EQ(read_counts().spawned, placed) << "skipped balls are not counted";
    EXPECT_EQ(err, "no free spot above the board: " + std::to_string(2000 - placed) +
                       " balls not spawned\n");
}

TEST_F(BoardTest, CollectCountsTheBallInItsSlotOnce) {
    SimBall a(Vector3(0, 0, 0), 2, 1, 1), b(Vector3(0, 0, 0), 2, 1, 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(collect_ball(nullptr, &a, nullptr, slot(3)));
    EXPECT_FALSE(collect_ball(nullptr, &a, nullptr, slot(3)));
    EXPECT_FALSE(collect_ball(nullptr, &a, nullptr, slot(5)));
    EXPECT_FALSE(collect_ball(nullptr, &b, nullptr, slot(7)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no client, nothing sent";
    Counts c = read_counts();
    EXPECT_EQ(c.collected, 2);
    EXPECT_EQ(c.exits, std::vector<int>({0, 0, 0, 1, 0, 0, 0, 1}));
}

// A counted ball that the world frees silently (it rolled off the floor) may leave its address
// to the next ball made: that one is still counted when it reaches a slot.
TEST_F(BoardTest, ANewBallAtAFreedBallsAddressIsCounted) {
    SimBall *gone = new SimBall(Vector3(0, 0, 0), 2, 1, 1);
    collect_ball(nullptr, gone, nullptr, slot(1));
    delete gone;
    spawn_balls(world, 1, BALL_WOOD);  // most likely at the same address
    world->set_limits(1e9, 2e9);
    world->set_exit_callback(
        [](SimBall *ball, void *data) {
            collect_ball(nullptr, ball, nullptr, static_cast<int *>(data));
        },
        slot(1));
    world->remove_escaped();
    EXPECT_EQ(read_counts().collected, 2);
    EXPECT_EQ(read_counts().exits[1], 2);
}

TEST_F(BoardTest, CountersStopAtIntMax) {
    stats.spawned = INT_MAX;
    stats.collected = INT_MAX;
    stats.exits[2] = INT_MAX;
    SimBall a(Vector3(0, 0, 0), 2, 1, 1);
    collect_ball(nullptr, &a, nullptr, slot(2));
    spawn_balls(world, 1, BALL_RUBBER);
    Counts c = read_counts();
    EXPECT_EQ(c.spawned, INT_MAX);
    EXPECT_EQ(c.collected, INT_MAX);
    EXPECT_EQ(c.exits[2], INT_MAX);
}

TEST_F(BoardTest, WorkersCountConcurrently) {
    constexpr int THREADS = 4, BALLS = 400;
    std::vector<SimBall> balls(THREADS * BALLS, SimBall(Vector3(0, 0, 0), 2, 1, 1));
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; t++) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < BALLS; i++) {
                collect_ball(nullptr, &balls[t * BALLS + i], nullptr, slot(i % 8));
                read_counts();
            }
        });
    }
    for (std::thread &w : workers) {
        w.join();
    }
    Counts c = read_counts();
    EXPECT_EQ(c.collected, THREADS * BALLS);
    EXPECT_EQ(c.exits, std::vector<int>(8, THREADS * BALLS / 8));
}

// Rubber thrown down through slot 3 bounces off the floor back up through the slot and falls
// through it again: one ball, one count.
TEST_F(BoardTest, ABallBouncingBackThroughItsSlotCountsOnce) {
    SimBall *ball = new SimBall(Vector3(-5, -1, 0), ball_rad, ball_mass[0], ball_elasticity[0]);
    ball->material = BALL_RUBBER;
    ball->vel = Vector3(0, -400, 0);
    world->add_ball(ball);
    float highest_after_count = -1e9;
    for (int i = 0; i < 1600; i++) {
        world->step(world->get_timestep());
        if (read_counts().collected > 0) {
            highest_after_count = std::max(highest_after_count, ball->pos.y);
        }
    }
    EXPECT_GT(highest_after_count, -ball_rad) << "the ball came back up through the slot";
    Counts c = read_counts();
    EXPECT_EQ(c.collected, 1);
    EXPECT_EQ(c.exits, std::vector<int>({0, 0, 0, 1, 0, 0, 0, 0}));
}

// Alone, every spawned ball ends in a slot, counted once: the slots add up to the collected,
// which is what was spawned.
TEST_F(BoardTest, SpawnedBallsAllEndUpCounted) {
    srand(1);  // the sequence of a fresh process, whatever ran before
    spawn_balls(world, 12, BALL_STEEL);
    run(6);
    Counts c = read_counts();
    EXPECT_EQ(c.spawned, 12);
    EXPECT_EQ(c.collected, 12);
    int sum = 0;
    for (int e : c.exits) {
        sum += e;
    }
    EXPECT_EQ(sum, 12);
    // Counting takes no ball out of the world: they lie on the floor, or rolled off its edge
    // and fell (some fall still, some fell beyond the world's reach and left it).
    world->update_vis();
    const float floor_y = floor_quad->corners[0].y;
    int on_floor = 0;
    for (int i = 0; i < world->num_vis; i++) {
        EXPECT_LT(world->vis[i].pos.y, floor_y + ball_rad + 0.01f);
        on_floor += world->vis[i].pos.y > floor_y;
    }
    EXPECT_GT(on_floor, 0);
}

class ServerTest : public ServerFixture {};

// A peer may send finite but huge numbers: coordinates of 1e30 overflow to NaN in the
// collision tests, and a velocity of -3e38 overflows in the first bounce. Neither may reach the
// world, where every ball they met would turn NaN and the counts would freeze.
TEST_F(BoardTest, HugeBallsFromThePeerAreRefusedAndTheBoardStillCounts) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    RawSocket peer(fds[1]);
    peer.send_bytes(concat({
        message(PASS_BALL, pass_ball_payload(1e30f, 20, 0, 0, 0, 0, 0)),
        message(PASS_BALL, pass_ball_payload(1e30f, 25, 0, 0, -1, 0, 1)),
        message(PASS_BALL, pass_ball_payload(0, 40, 0, 0, -3e38f, 0, 2)),
        // The edges: a ball at the grids' reach, as fast as a ball may be, is taken (and flies
        // off beyond the reach in its first step); one just beyond the reach is not.
        message(PASS_BALL, pass_ball_payload(0, 40, -MAX_REACH, 0, 1e6f, 0, 2)),
        message(PASS_BALL, pass_ball_payload(0, 40, -MAX_REACH - 1, 0, 0, 0, 2)),
    }));
    shutdown(peer.fd(), SHUT_WR);  // the loop ends at the end of the bytes
    std::atomic<bool> quit{false};
    pt::pthread_mutex_t send_lock = nullptr;
    const PeerSide side = {&quit, &send_lock, false, nullptr,
                           [](const MsgHeader &, const char *) { return true; }};
    testing::internal::CaptureStderr();
    run_receive_loop(fds[0], side);
    std::string err = testing::internal::GetCapturedStderr();
    close(fds[0]);
    pt::pthread_mutex_destroy(&send_lock);
    size_t drops = 0;
    for (size_t at = err.find("dropped PASS_BALL"); at != std::string::npos;
         at = err.find("dropped PASS_BALL", at + 1)) {
        drops++;
    }
    EXPECT_EQ(drops, 4u) << err;
    EXPECT_NE(err.find("dropped PASS_BALL messages: 1, beyond the world's reach"),
              std::string::npos)
        << err;
    EXPECT_EQ(balls_in_world(), 1);

    // Ten balls dropped just above the slots afterwards all reach them.
    for (int i = 0; i < 10; i++) {
        SimBall *ball =
            new SimBall(Vector3(-35.0f + 10 * (i % 8), 3, i < 8 ? 0.0f : 5.0f - 10 * (i - 8)),
                        ball_rad, ball_mass[i % 3], ball_elasticity[i % 3]);
        ball->material = i % 3;
        new_ball_made(ball);
        world->add_ball(ball);
    }
    for (int i = 0; i < 200 && read_counts().collected < 10; i++) {
        world->step(0.0025);
    }
    EXPECT_EQ(read_counts().collected, 10);
}

TEST_F(ServerTest, SpawnedBallsAreAnnounced) {
    RawSocket c = greeted_client();
    spawn_balls(world, 3, BALL_STEEL);
    EXPECT_EQ(read_counts().spawned, 3);
    RawMessage m;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(c.read_message_skipping_pings(&m));
        EXPECT_EQ(m.type, SPAWN);
    }
}

TEST_F(NetFixture, ACollectedBallStaysCollectedWhenItComesBack) {
    world->set_limits(-40, 60);
    pt::pthread_mutex_lock(&stats_lock);
    int *slot = &stats.exits[0];
    pt::pthread_mutex_unlock(&stats_lock);
    SimBall *ball = new SimBall(Vector3(0, 50, 0), 2.0, 0.1, 0.95);
    collect_ball(nullptr, ball, nullptr, slot);
    finish_hand_over(ball, HandOver::not_sent);  // its copy takes its place
    delete ball;

    // Every ball in the world crosses a slot as it leaves: the copy is not counted again.
    world->set_limits(100, 200);
    world->set_exit_callback(
        [](SimBall *b, void *data) { collect_ball(nullptr, b, nullptr, static_cast<int *>(data)); },
        slot);
    world->remove_escaped();
    EXPECT_EQ(balls_in_world(), 0);
    EXPECT_EQ(read_counts().collected, 1);
}

}  // namespace
