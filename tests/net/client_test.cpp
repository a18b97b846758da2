// The real client against a scripted raw server on a loopback port the system picks.
#include <climits>
#include <future>
#include <limits>
#include <thread>

#include "src/board/colliders.h"
#include "src/board/spawn.h"
#include "src/net/client.h"
#include "src/portability/clock.h"
#include "src/proto/protocol.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"
#include "tests/net/hold.h"
#include "tests/net/net_fixture.h"
#include "tests/net/raw_peer.h"

namespace {

const std::vector<int> no_slots(8);

class ClientTest : public ClientFixture {};

TEST_F(ClientTest, TakesTheServersCountsAndPings) {
    Counts server_counts = {7, 2, {0, 1, 0, 0, 1, 0, 0, 0}};
    testing::internal::CaptureStdout();
    RawSocket s = connected_client(server_counts);
    EXPECT_TRUE(eventually([&] { return read_counts() == server_counts; })) << read_counts();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("connected, server greeting: TUMBRA/1.0\n"), 0u) << out;
}

TEST_F(ClientTest, ChecksTheGreeting) {
    std::string longest = "TUMBRA" + std::string(249, '!');
    struct Case {
        const char *name;
        Bytes bytes;
        bool accepted;
        const char *complaint;
    } cases[] = {
        {"ours", message(HELLO, {'T', 'U', 'M', 'B', 'R', 'A', '/', '1', '.', '0'}), true, ""},
        {"another version", message(HELLO, {'T', 'U', 'M', 'B', 'R', 'A', '/', '2'}), true, ""},
        {"255 bytes", message(HELLO, Bytes(longest.begin(), longest.end())), true, ""},
        {"text before the name", message(HELLO, {'x', 'T', 'U', 'M', 'B', 'R', 'A'}), false,
         "protocol error, server didn't greet me properly...\n"},
        {"another name", message(HELLO, {'T', 'U', 'M'}), false,
         "protocol error, server didn't greet me properly...\n"},
        {"sync first", message(SYNC, sync_payload(0, 0, no_slots)), false,
         "protocol error, server didn't greet me properly...\n"},
        {"text cut short",
         {HELLO, 10, 'T', 'U'},
         false,
         "timed out while waiting for greeting text\n"},
        {"nothing", {}, false, "timed out while waiting for a greeting from the server\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        testing::internal::CaptureStderr();
        RawSocket s;
        // The server end closes after its lines, so a short greeting fails at once.
        std::future<bool> connected = connect_in_background();
        s = listener.accept_peer();
        ASSERT_TRUE(s.valid());
        if (!k.bytes.empty()) {
            s.send_bytes(k.bytes);
        }
        if (!k.accepted) {
            s.close();
        }
        EXPECT_EQ(connected.get(), k.accepted);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, k.complaint);
        if (k.accepted) {
            disconnect(&s);
        }
    }
}

// Every message from the server is followed by a PASS_BALL, the probe: once its ball is in the
// world, the message before it has been handled and the stream is still framed.
TEST_F(ClientTest, AppliesGoodMessagesAndDropsHostileOnes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Counts start = {10, 4, {1, 0, 0, 3, 0, 0, 0, 0}};
    struct Case {
        const char *name;
        Bytes bytes;
        Counts counts;  // after the message
        int balls;
        const char *complaint;  // on standard error, or null
    } cases[] = {
        {"spawn", message(SPAWN), {11, 4, start.exits}, 0, nullptr},
        {"sync",
         message(SYNC, sync_payload(20, 5, {0, 0, 0, 0, 0, 0, 0, 5})),
         {20, 5, {0, 0, 0, 0, 0, 0, 0, 5}},
         0,
         nullptr},
        {"sync of 9 slots", message(SYNC, sync_payload(30, 30, std::vector<int>(9, 3))), start, 0,
         "dropped SYNC message with a payload of 48 bytes instead of 44"},
        {"sync that claims 9 slots",
         message(SYNC, concat({word_bytes(30), word_bytes(30), word_bytes(9), Bytes(32)})), start,
         0, "dropped SYNC message for another number of exit slots than 8"},
        {"ball", message(PASS_BALL, pass_ball_payload(0, 59, 0, 0, -3, 0, 1)), start, 1, nullptr},
        {"ball of material 7", message(PASS_BALL, pass_ball_payload(0, 59, 0, 0, -3, 0, 7)), start,
         0, "dropped PASS_BALL"},
        {"ball at NaN", message(PASS_BALL, pass_ball_payload(0, nan, 0, 0, -3, 0, 1)), start, 0,
         "dropped PASS_BALL"},
        {"collect", message(COLLECT, {1}), start, 0, "unexpected message: COLLECT"},
        {"unknown type", message(99, Bytes(255)), start, 0,
         "unexpected message: <invalid message>"},
    };
    RawSocket s = connected_client();
    float probe_x = -40;  // a probe of its own for each case: the world piles none into another
    for (const Case &k : cases) {
        const Bytes probe = message(PASS_BALL, pass_ball_payload(probe_x, 50, 0, 0, 0, 0, 0));
        probe_x += 10;
        SCOPED_TRACE(k.name);
        s.send_bytes(message(SYNC, sync_payload(start.spawned, start.collected, start.exits)));
        int balls = balls_in_world();
        testing::internal::CaptureStderr();
        s.send_bytes(concat({k.bytes, probe}));
        bool probed = eventually([&] { return balls_in_world() == balls + k.balls + 1; });
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(probed);
        EXPECT_EQ(read_counts(), k.counts);
        if (k.complaint) {
            EXPECT_NE(err.find(k.complaint), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(ClientTest, ReceivedBallsTakeTheirMaterialsSettings) {
    RawSocket s = connected_client();
    {
        // The line comes once the ball is in the world, so it is waited for in its own right.
        OutputWatch out(1);
        s.send_bytes(message(PASS_BALL, pass_ball_payload(1, 55, -2, 3, -4, 5, 2)));
        EXPECT_TRUE(out.wait_for("got ball of type: 2\n")) << out.text();
    }
    ASSERT_EQ(balls_in_world(), 1);

    // Let it leave to see what was built.
    static SimBall seen(Vector3(0, 0, 0), 0, 0, 0);
    world->set_exit_callback([](SimBall *ball, void *) { seen = *ball; }, nullptr);
    world->set_limits(-40, 0);
    world->remove_escaped();
    EXPECT_EQ(xyz(seen.pos), xyz(Vector3(1, 55, -2)));
    EXPECT_EQ(xyz(seen.vel), xyz(Vector3(3, -4, 5)));
    EXPECT_EQ(seen.material, 2);
    EXPECT_EQ(seen.radius, ball_rad);
    EXPECT_EQ(seen.mass, ball_mass[2]);
    EXPECT_EQ(seen.elasticity, ball_elasticity[2]);
    disconnect(&s);
}

// A full world takes no ball from the peer: nothing is made of it, a line at most once a
// second tells how many were dropped since the last, those of a flood's last second once the
// second is up or the connection ends, and the counts show them missing (spawned, never to be
// collected), as balls that flew off the board. Each batch ends with a ball of a bad material,
// whose own line shows that the batch has been read.
TEST_F(ClientTest, AFullWorldDropsThePeersBallsWithALineASecond) {
    RawSocket s = connected_client();
    for (int i = 0; i < FULL_WORLD_BALLS - 1; i++) {
        world->add_ball(new SimBall(Vector3(0, -30, 0), ball_rad, 1, 1));  // far from the peer's
    }
    const Bytes ball = message(PASS_BALL, pass_ball_payload(1, 30, 0, 0, -3, 0, 1));
    const Bytes end = message(PASS_BALL, pass_ball_payload(1, 30, 0, 0, -3, 0, 3));
    const std::string bad = "dropped PASS_BALL message with an invalid material";
    const std::string full = "the world is full (" + std::to_string(FULL_WORLD_BALLS) + " balls)";
    auto count = [](const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            n++;
        }
        return n;
    };

    OutputWatch err(2);
    s.send_bytes(concat({message(SPAWN), ball, message(SPAWN), ball, message(SPAWN), ball, end}));
    ASSERT_TRUE(err.wait_for(bad)) << err.text();
    EXPECT_EQ(balls_in_world(), FULL_WORLD_BALLS) << "the first ball filled it";
    EXPECT_EQ(read_counts(), (Counts{3, 0, no_slots})) << "three balls missing";
    EXPECT_EQ(count(err.text(), "dropped PASS_BALL messages: 1, " + full), 1) << err.text();
    EXPECT_EQ(count(err.text(), full), 1) << "one line for the second drop as well";

    // The third ball is told of once the second is up, without another drop.
    sleep_msec(FULL_WORLD_LINE_MS + 100);
    s.send_bytes(end);
    ASSERT_TRUE(eventually([&] { return count(err.text(), full) == 2; })) << err.text();
    EXPECT_EQ(count(err.text(), "dropped PASS_BALL messages: 1, " + full), 2) << err.text();

    // Dropped within the second after that line, told of when the connection ends.
    s.send_bytes(concat({ball, ball, end}));
    ASSERT_TRUE(eventually([&] { return count(err.text(), bad) == 3; })) << err.text();
    EXPECT_EQ(count(err.text(), full), 2) << err.text();
    s.close();
    ASSERT_TRUE(eventually([&] { return count(err.text(), full) == 3; })) << err.text();
    EXPECT_EQ(count(err.text(), "dropped PASS_BALL messages: 2, " + full), 1) << err.text();
    EXPECT_EQ(balls_in_world(), FULL_WORLD_BALLS);
}

TEST_F(ClientTest, SpawnCounterStopsAtIntMax) {
    RawSocket s = connected_client(Counts{INT_MAX, 0, no_slots});
    s.send_bytes(
        concat({message(SPAWN), message(PASS_BALL, pass_ball_payload(0, 0, 0, 0, 0, 0, 0))}));
    ASSERT_TRUE(eventually([] { return balls_in_world() == 1; }));
    EXPECT_EQ(read_counts().spawned, INT_MAX);
}

TEST_F(ClientTest, ReportsCollectedBallsOnlyWhenConnected) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(client_send_collect(3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    RawSocket s = connected_client();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(client_send_collect(3));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sending collect msg, slot: 3\n"), std::string::npos) << out;
    EXPECT_EQ(s.read_exact(3), Bytes({COLLECT, 1, 3}));
}

TEST_F(ClientTest, BallsAboveTheMiddleGoToTheServer) {
    RawSocket s = connected_client();
    double lower, upper;
    ASSERT_TRUE(eventually([&] {
        world->get_limits(&lower, &upper);
        return upper == 60;
    }));
    SimBall *at_middle = new SimBall(Vector3(0, 60, 0), 2.0, 0.1, 0.95);
    at_middle->material = 0;
    SimBall *above = new SimBall(Vector3(-3, 60.25f, 1), 2.0, 0.15, 0.75);
    above->vel = Vector3(0.5f, 9, 0);
    above->material = 1;
    SimBall *below = new SimBall(Vector3(0, -41, 0), 2.0, 0.1, 0.95);
    below->material = 0;
    for (SimBall *b : {at_middle, above, below}) {
        world->add_ball(b);
    }
    testing::internal::CaptureStdout();
    world->remove_escaped();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("passing ball: [-3.000, 60.250, 1.000]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("passing ball"), out.rfind("passing ball")) << out;
    EXPECT_EQ(balls_in_world(), 1);
    RawMessage m;
    ASSERT_TRUE(s.read_message_skipping_pings(&m));
    EXPECT_EQ(m.type, PASS_BALL);
    EXPECT_EQ(m.payload, pass_ball_payload(-3, 60.25f, 1, 0.5f, 9, 0, 1));
}

// A ball that arrives beneath the exit slots crossed one in the server's world, whose slots do
// not count while the client holds them: it is counted into the slot above it and reported, as
// the client's own slot would have. One still above the slots, beside them or outside the panes
// is not.
TEST_F(ClientTest, ABallArrivingBeneathTheSlotsIsCountedInTheSlotAboveIt) {
    struct Case {
        const char *name;
        Vector3 pos;
        int slot;  // -1: not counted
    } cases[] = {
        {"beneath slot 3", Vector3(-5, -1, 0), 3},
        {"at the left end", Vector3(-40, -15, 9), 0},
        {"near the right end", Vector3(39.5f, -8, -9), 7},
        {"the slot still ahead", Vector3(-5, 1, 0), -1},
        {"beside the slots", Vector3(-41, -5, 0), -1},
        {"behind the back pane", Vector3(-5, -5, -10.5f), -1},
    };
    RawSocket s = connected_client();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Counts expected = read_counts();
        const int balls = balls_in_world();
        s.send_bytes(
            message(PASS_BALL, pass_ball_payload(k.pos.x, k.pos.y, k.pos.z, 0, -100, 0, 1)));
        ASSERT_TRUE(eventually([&] { return balls_in_world() == balls + 1; }));
        if (k.slot >= 0) {
            expected.collected++;
            expected.exits[k.slot]++;
            RawMessage m;
            ASSERT_TRUE(s.read_message_skipping_pings(&m));
            EXPECT_EQ(m.type, COLLECT);
            EXPECT_EQ(m.payload, Bytes({static_cast<uint8_t>(k.slot)}));
        }
        EXPECT_EQ(read_counts(), expected);
    }
    RawMessage m;
    EXPECT_FALSE(s.read_message_skipping_pings(&m, 300)) << "a message of type " << m.type;
}

TEST_F(ClientTest, DisconnectSaysByeAndEndsTheThread) {
    testing::internal::CaptureStdout();
    client_disconnect();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "never connected: nothing";

    world->set_limits(-40, 500);
    RawSocket s = connected_client();
    disconnect(&s);
    double lower, upper;
    world->get_limits(&lower, &upper);
    EXPECT_EQ(upper, 500) << "the world is whole again";
}

TEST_F(ClientTest, NoServerFailsTheConnect) {
    int free_port = listener.port();
    listener.close();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(client_connect("127.0.0.1", free_port));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "failed to connect to: 127.0.0.1: Connection refused\n");
}

// The server goes away: the client reconnects at once, takes the new counts, and when no server
// is left it waits 1, 2, ... seconds between attempts; a disconnect ends the waiting promptly.
TEST_F(ClientTest, ReconnectsAndWaitsBetweenAttempts) {
    world->set_limits(-40, 500);
    RawSocket first = connected_client({3, 0, no_slots});
    ASSERT_TRUE(eventually([] { return read_counts().spawned == 3; }));
    first.close();

    RawSocket second = listener.accept_peer();
    ASSERT_TRUE(second.valid());
    second.send_bytes(greeting("TUMBRA/1.0", 9, 1, {0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(eventually([] { return read_counts().spawned == 9; }));
    EXPECT_EQ(read_counts().exits[5], 1);
    RawMessage m;
    ASSERT_TRUE(second.read_message(&m));
    EXPECT_EQ(m.type, PING);

    OutputWatch err(2);
    listener.close();
    second.close();
    EXPECT_TRUE(err.wait_for("will try again in: 1 sec\n")) << err.text();
    EXPECT_TRUE(err.wait_for("will try again in: 2 sec\n")) << err.text();
    double lower, upper;
    world->get_limits(&lower, &upper);
    EXPECT_EQ(upper, 500) << "no middle while no server takes the balls";

    uint32_t start = get_time_msec();
    client_disconnect();
    EXPECT_LT(get_time_msec() - start, 1000u);
}

// The names of the messages that arrive within the time, the pings left out.
std::vector<std::string> messages_within(RawSocket *s, int ms) {
    std::vector<std::string> names;
    const uint32_t start = get_time_msec();
    RawMessage m;
    for (int left = ms; left > 0; left = ms - static_cast<int>(get_time_msec() - start)) {
        if (s->read_message(&m, left) && m.type != PING) {
            names.push_back(msg_name(m.type));
        }
    }
    return names;
}

// Holds the step in which it is asked for the resting contacts of the ball it watches.
class StepHolder : public SimStaticObj {
public:
    bool collide(SimBall *, Contact *) override { return false; }
    bool touch(SimBall *ball, Contact *) override {
        if (ball == watched) {
            hold.wait_here();
        }
        return false;
    }
    void draw(const Vector4 &) override {}

    const SimBall *watched = nullptr;
    Hold hold;
};

// The world's exit callback while a walk is to be held: waits, then hands the ball over as the
// client does.
void held_pass_ball(SimBall *ball, void *hold) {
    static_cast<Hold *>(hold)->wait_here();
    client_pass_ball(ball, nullptr);
}

class ClientWithSlotsTest : public ClientFixture {
protected:
    void TearDown() override {
        ClientFixture::TearDown();
        free_board_colliders();  // once the world is gone
    }
};

// The server goes away while a step or a walk of the client's world is under way, and the
// client connects again at once. A ball of the lost connection that crosses a slot in that step,
// or rises above the middle in that walk, is told to the lost connection or to nobody: the next
// server hears of no ball it did not send, and the client's world starts empty.
TEST_F(ClientWithSlotsTest, NoBallOfALostConnectionReachesTheNext) {
    add_exit_colliders(world, collect_ball);
    StepHolder holder;
    world->add_static(&holder);
    const std::vector<int> next_slots = {0, 0, 1, 0, 0, 0, 0, 0};
    RawSocket server = connected_client();
    for (bool in_step : {true, false}) {
        SCOPED_TRACE(in_step ? "a step held" : "a walk held");
        double lower, upper;
        ASSERT_TRUE(eventually([&] {
            world->get_limits(&lower, &upper);
            return upper == 60;
        }));
        Hold walk;
        Hold *held = in_step ? &holder.hold : &walk;
        held->arm();  // before the thread starts, which must not pass the hold first
        std::thread stepper;
        if (in_step) {
            // Just above slot 3, fast enough to cross it in the held step.
            SimBall *ball = new SimBall(Vector3(-5, 1, 0), 2.0, 0.1, 0.95);
            ball->vel = Vector3(0, -800, 0);
            ball->material = 0;
            holder.watched = ball;
            world->add_ball(ball);
            stepper = std::thread([] { world->step(0.0025); });
        } else {
            SimBall *ball = new SimBall(Vector3(0, 70, 0), 2.0, 0.1, 0.95);
            ball->material = 0;
            world->add_ball(ball);
            world->set_exit_callback(held_pass_ball, held);
            stepper = std::thread([] { world->remove_escaped(); });
        }
        EXPECT_TRUE(held->waiting(30000));

        server.close();
        RawSocket next = listener.accept_peer();
        EXPECT_TRUE(next.valid());
        next.send_bytes(greeting("TUMBRA/1.0", 5, 1, next_slots));
        // Long enough for a connection that did not wait for the step or walk to start sending.
        const std::vector<std::string> while_held = messages_within(&next, 1000);
        held->let_go();
        stepper.join();
        const std::vector<std::string> after = messages_within(&next, 1000);
        EXPECT_EQ(while_held, std::vector<std::string>());
        EXPECT_EQ(after, std::vector<std::string>());
        EXPECT_TRUE(eventually([] { return balls_in_world() == 0; })) << balls_in_world();
        EXPECT_TRUE(eventually([&] {
            return read_counts() == Counts{5, 1, next_slots};
        })) << read_counts();
        server = std::move(next);
    }
}

}  // namespace
