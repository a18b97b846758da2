// The hand-over of balls to the peer when it does not go through.
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"
#include "tests/net/net_fixture.h"
#include "tests/net/raw_peer.h"

namespace {

// A ball taken out for the peer and not handed over: back into the world when it was kept (a ball
// counted here), when its send failed or when the limits now hold it, else gone; a collected
// ball's copy stays collected.
TEST_F(NetFixture, UnsentBallsReturnOnlyWhenTheyBelong) {
    world->set_limits(-40, 60);
    struct Case {
        float y;
        HandOver result;
        int returned;
    } cases[] = {
        {50, HandOver::not_sent, 1},    {61, HandOver::not_sent, 0}, {-41, HandOver::not_sent, 0},
        {61, HandOver::send_failed, 1}, {50, HandOver::sent, 0},     {-41, HandOver::sent, 0},
        {61, HandOver::kept, 1},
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

}  // namespace
