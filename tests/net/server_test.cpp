// The real server against a scripted raw client on a loopback port the system picks.
#include <netinet/in.h>
#include <sys/socket.h>

#include <climits>
#include <limits>

#include "src/net/server.h"
#include "src/portability/clock.h"
#include "src/proto/protocol.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"
#include "tests/net/net_fixture.h"
#include "tests/net/raw_peer.h"

namespace {

const Counts zero_counts = {0, 0, std::vector<int>(8)};

class ServerTest : public ServerFixture {};

TEST_F(ServerTest, GreetsWithHelloThenSyncThenPings) {
    set_counts({5, 3, {0, 1, 2, 3, 4, 5, 6, 7}});
    RawSocket c = connect_raw(port);
    Bytes hello = {0x00, 0x0A, 'T', 'U', 'M', 'B', 'R', 'A', '/', '1', '.', '0'};
    Bytes sync = concat({{0x01, 0x2C}, word_bytes(5), word_bytes(3), word_bytes(8)});
    for (int i = 0; i < 8; i++) {
        sync = concat({sync, word_bytes(i)});
    }
    EXPECT_EQ(c.read_exact(hello.size()), hello);
    EXPECT_EQ(c.read_exact(sync.size()), sync);
    EXPECT_EQ(c.read_exact(2), Bytes({0x02, 0x00}));
}

// Every message from the client is followed by a COLLECT of slot 0, the probe: once the probe
// is counted, the message before it has been handled and the stream is still framed.
TEST_F(ServerTest, CountsGoodMessagesAndDropsHostileOnes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        Bytes bytes;
        int collected;
        int slot3;
        int balls;
        const char *complaint;  // on standard error, or null
    } cases[] = {
        {"collect", message(COLLECT, {3}), 1, 1, 0, nullptr},
        {"slot past the board", message(COLLECT, {8}), 0, 0, 0,
         "invalid exit slot in COLLECT message: 8"},
        {"slot 255", message(COLLECT, {255}), 0, 0, 0, "invalid exit slot in COLLECT message: 255"},
        {"collect too long", message(COLLECT, {3, 3}), 0, 0, 0, "dropped COLLECT"},
        {"collect empty", message(COLLECT), 0, 0, 0, "dropped COLLECT"},
        {"ball", message(PASS_BALL, pass_ball_payload(1, 61, 0, 0, 2, 0, 2)), 0, 0, 1, nullptr},
        {"ball of material 3", message(PASS_BALL, pass_ball_payload(1, 61, 0, 0, 2, 0, 3)), 0, 0, 0,
         "dropped PASS_BALL"},
        {"ball at NaN", message(PASS_BALL, pass_ball_payload(nan, 61, 0, 0, 2, 0, 0)), 0, 0, 0,
         "dropped PASS_BALL"},
        {"ball at infinite speed", message(PASS_BALL, pass_ball_payload(1, 61, 0, 0, inf, 0, 0)), 0,
         0, 0, "dropped PASS_BALL"},
        {"ball cut short", message(PASS_BALL, Bytes(24)), 0, 0, 0, "dropped PASS_BALL"},
        {"unknown type, longest payload", message(200, Bytes(255, 0xAA)), 0, 0, 0,
         "unexpected message: <invalid message>"},
        {"hello", message(HELLO, {'T'}), 0, 0, 0, "unexpected message: HELLO"},
        {"sync", message(SYNC, sync_payload(9, 9, std::vector<int>(8, 9))), 0, 0, 0,
         "unexpected message: SYNC"},
        {"spawn", message(SPAWN), 0, 0, 0, "unexpected message: SPAWN"},
    };
    RawSocket c = greeted_client();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Counts before = read_counts();
        int balls = balls_in_world();
        testing::internal::CaptureStderr();
        c.send_bytes(concat({k.bytes, message(COLLECT, {0})}));
        bool probed = eventually([&] { return read_counts().exits[0] == before.exits[0] + 1; });
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(probed);
        Counts after = read_counts();
        EXPECT_EQ(after.collected - before.collected, k.collected + 1);
        EXPECT_EQ(after.exits[3] - before.exits[3], k.slot3);
        EXPECT_EQ(balls_in_world() - balls, k.balls);
        if (k.complaint) {
            EXPECT_NE(err.find(k.complaint), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(ServerTest, CountersStopAtIntMax) {
    std::vector<int> slots(8);
    slots[3] = INT_MAX;
    set_counts({INT_MAX, INT_MAX, slots});
    RawSocket c = greeted_client();
    c.send_bytes(concat({message(COLLECT, {3}), message(COLLECT, {0})}));
    ASSERT_TRUE(eventually([] { return read_counts().exits[0] == 1; }));
    EXPECT_EQ(read_counts().collected, INT_MAX);
    EXPECT_EQ(read_counts().exits[3], INT_MAX);
}

TEST_F(ServerTest, AnswersPingAndPingsAgainAfterAlive) {
    RawSocket c = greeted_client();
    // A message without payload is handled once the next data arrives.
    c.send_bytes(concat({message(PING), message(COLLECT, {0})}));
    RawMessage m;
    ASSERT_TRUE(c.read_message(&m));
    EXPECT_EQ(m.type, ALIVE);
    c.send_bytes(concat({message(ALIVE), message(COLLECT, {0})}));
    ASSERT_TRUE(c.read_message(&m));
    EXPECT_EQ(m.type, PING);
}

TEST_F(ServerTest, ByeEndsTheConnectionRestoresTheLimitsAndTheNextClientIsServed) {
    world->set_limits(-40, 500);
    RawSocket first = greeted_client();
    ASSERT_TRUE(eventually([&] { return serving(); }));

    first.send_bytes(concat({message(BYE), message(PING)}));
    EXPECT_TRUE(first.closed_by_peer());
    double lower, upper;
    world->get_limits(&lower, &upper);
    EXPECT_EQ(lower, -40);
    EXPECT_EQ(upper, 500);
    EXPECT_FALSE(server_send_spawn());

    RawSocket second = greeted_client();
    EXPECT_TRUE(eventually([&] { return serving(); }));
}

TEST_F(ServerTest, OneClientAtATime) {
    RawSocket first = greeted_client();
    RawSocket second = connect_raw(port);
    EXPECT_EQ(second.read_exact(1, 300), Bytes()) << "no greeting while the first is served";
    first.close();
    RawMessage m;
    ASSERT_TRUE(second.read_message(&m));
    EXPECT_EQ(m.type, HELLO);
}

// A stream that breaks off ends its connection at once: no waiting for the ping time-out,
// no spinning on a dead socket.
TEST_F(ServerTest, BrokenStreamsEndTheirConnectionPromptly) {
    struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"closed", {}},
        {"half a header", {COLLECT}},
        {"payload cut short", {PASS_BALL, 25, 1, 2, 3}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        RawSocket c = greeted_client();
        ASSERT_TRUE(eventually([&] { return serving(); }));
        uint32_t start = get_time_msec();
        if (!k.bytes.empty()) {
            c.send_bytes(k.bytes);
        }
        shutdown(c.fd(), SHUT_WR);
        EXPECT_TRUE(c.closed_by_peer(2000));
        EXPECT_TRUE(eventually([&] { return !serving(); }, 2000));
        EXPECT_LT(get_time_msec() - start, 2000u);
    }
    EXPECT_EQ(read_counts(), zero_counts);
}

TEST_F(ServerTest, SpawnsAndBallsGoOutOnlyToAGreetedClient) {
    EXPECT_FALSE(server_send_spawn());
    RawSocket c = connect_raw(port);
    // Announce as soon as the connection is published: the greeting still comes first.
    ASSERT_TRUE(eventually([] { return server_send_spawn(); }));
    read_greeting(&c);
    RawMessage m;
    ASSERT_TRUE(c.read_message_skipping_pings(&m));
    EXPECT_EQ(m.type, SPAWN);
}

TEST_F(ServerTest, BallsBelowTheMiddleGoToTheClient) {
    RawSocket c = greeted_client();
    ASSERT_TRUE(eventually([&] { return serving(); }));
    SimBall *at_middle = new SimBall(Vector3(0, 60, 0), 2.0, 0.1, 0.95);
    at_middle->material = 0;
    SimBall *below = new SimBall(Vector3(1, 59.5f, -2), 2.0, 0.3, 0.4);
    below->vel = Vector3(0, -1.5f, 0);
    below->material = 2;
    world->add_ball(at_middle);
    world->add_ball(below);
    testing::internal::CaptureStdout();
    world->remove_escaped();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("passing ball: [1.000, 59.500, -2.000]\n"), std::string::npos) << out;
    EXPECT_EQ(balls_in_world(), 1);

    RawMessage m;
    ASSERT_TRUE(c.read_message_skipping_pings(&m));
    EXPECT_EQ(m.type, PASS_BALL);
    EXPECT_EQ(m.payload, pass_ball_payload(1, 59.5f, -2, 0, -1.5f, 0, 2));
}

// From the counts a client is greeted with on, the client's slots count: a ball crossing a slot
// of the server meanwhile (in the frame before it is handed down) counts nowhere here, and a
// ball the server counted before the client came stays in the server's world rather than going
// down to be counted again. Once the client has gone, the server's slots count again.
TEST_F(ServerTest, WhileAClientIsServedOnlyItsSlotsCount) {
    pt::pthread_mutex_lock(&stats_lock);
    int *slot3 = &stats.exits[3];
    pt::pthread_mutex_unlock(&stats_lock);
    SimBall *counted = new SimBall(Vector3(-5, -10, 0), 2.0, 0.3, 0.4);
    counted->material = 2;
    ASSERT_EQ(count_collected_ball(counted, slot3), 3);
    world->add_ball(counted);
    const Counts before = {0, 1, {0, 0, 0, 1, 0, 0, 0, 0}};

    RawSocket c = greeted_client();
    ASSERT_TRUE(eventually([&] { return serving(); }));
    SimBall crossing(Vector3(-5, 1, 0), 2.0, 0.3, 0.4);
    EXPECT_EQ(count_collected_ball(&crossing, slot3), -1);
    EXPECT_EQ(read_counts(), before);
    testing::internal::CaptureStdout();
    world->remove_escaped();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("passing ball"), std::string::npos) << out;
    EXPECT_EQ(balls_in_world(), 1) << "the ball counted here stays";
    RawMessage m;
    EXPECT_FALSE(c.read_message_skipping_pings(&m, 300)) << "a message of type " << m.type;

    c.send_bytes(concat({message(BYE), message(PING)}));
    ASSERT_TRUE(c.closed_by_peer());
    EXPECT_EQ(count_collected_ball(&crossing, slot3), 3);
    EXPECT_EQ(read_counts(), (Counts{0, 2, {0, 0, 0, 2, 0, 0, 0, 0}}));
}

// A client's ball flying up and away leaves the server's world, which has no upper limit, once
// its step would take it beyond the world's reach: gone for good, handed to nobody, never
// counted, so it shows as missing.
TEST_F(ServerTest, ABallFlyingBeyondTheReachLeavesForGood) {
    set_counts({1, 0, std::vector<int>(8)});
    RawSocket c = greeted_client();
    ASSERT_TRUE(eventually([&] { return serving(); }));
    c.send_bytes(message(PASS_BALL, pass_ball_payload(0, 3800, 0, 0, 1e5f, 0, 1)));
    ASSERT_TRUE(eventually([] { return balls_in_world() == 1; }));
    for (int i = 0; i < 40; i++) {
        world->step(0.0025);
        world->remove_escaped();
    }
    EXPECT_EQ(balls_in_world(), 0);
    RawMessage m;
    EXPECT_FALSE(c.read_message_skipping_pings(&m, 300)) << "a message of type " << m.type;
    EXPECT_EQ(read_counts(), (Counts{1, 0, std::vector<int>(8)}));
}

TEST(ServerStart, PortInUseIsRefused) {
    RawListener taken;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(server_start(taken.port()));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "cannot bind socket to port: " + std::to_string(taken.port()) +
                       ": Address already in use\n");
    EXPECT_EQ(server_port(), -1);
    testing::internal::CaptureStdout();
    server_stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ServerStart, StopsPromptlyWithoutAClient) {
    ASSERT_TRUE(server_start(0));
    uint32_t start = get_time_msec();
    testing::internal::CaptureStdout();
    server_stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "waiting for server to shut down ...done\n");
    // The accept thread sees the flag after its current 2-second wait.
    EXPECT_LT(get_time_msec() - start, 4000u);
}

}  // namespace
