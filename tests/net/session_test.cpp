// The hand-over of balls to the peer when it does not go through, and hostile balls from it.
#include "src/proto/session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "src/board/colliders.h"
#include "src/board/spawn.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"
#include "tests/net/net_fixture.h"
#include "tests/net/raw_peer.h"

namespace {

// A ball taken out for the peer and not handed over: back into the world when its send failed
// or when the limits now hold it, else gone; a collected ball's copy stays collected.
TEST_F(NetFixture, UnsentBallsReturnOnlyWhenTheyBelong) {
    world->set_limits(-40, 60);
    struct Case {
        float y;
        HandOver result;
        int returned;
    } cases[] = {
        {50, HandOver::not_sent, 1},    {61, HandOver::not_sent, 0}, {-41, HandOver::not_sent, 0},
        {61, HandOver::send_failed, 1}, {50, HandOver::sent, 0},     {-41, HandOver::sent, 0},
    };
    for (const Case &c : cases) {
        int before = balls_in_world();
        SimBall *ball = new SimBall(Vector3(1, c.y, 2), 2.0, 0.3, 0.4);
        ball->vel = Vector3(3, 4, 5);
        ball->material = 2;
        finish_hand_over(ball, c.result);
        delete ball;
        EXPECT_EQ(balls_in_world() - before, c.returned) << c.y;
    }
    world->update_vis();
    EXPECT_EQ(xyz(world->vis[0].pos), xyz(Vector3(1, 50, 2)));
    EXPECT_EQ(world->vis[0].material, 2);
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

// A peer may send finite but huge numbers: coordinates of 1e30 overflow to NaN in the
// collision tests, and a velocity of -3e38 overflows in the first bounce. Neither may reach the
// world, where every ball they met would turn NaN and the counts would freeze.
TEST_F(NetFixture, HugeBallsFromThePeerAreRefusedAndTheBoardStillCounts) {
    ASSERT_TRUE(create_board_colliders(world, collect_ball));
    world->set_gravity(Vector3(0, -980, 0));
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    RawSocket peer(fds[1]);
    peer.send_bytes(concat({
        message(PASS_BALL, pass_ball_payload(1e30f, 20, 0, 0, 0, 0, 0)),
        message(PASS_BALL, pass_ball_payload(1e30f, 25, 0, 0, -1, 0, 1)),
        message(PASS_BALL, pass_ball_payload(0, 40, 0, 0, -3e38f, 0, 2)),
        message(PASS_BALL, pass_ball_payload(0, 40, -1e6f, 0, 1e6f, 0, 2)),  // the edge: taken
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
    EXPECT_EQ(drops, 3u) << err;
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
    free_board_colliders();
}

}  // namespace
