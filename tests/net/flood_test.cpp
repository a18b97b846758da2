// A peer that floods the other side with thousands of valid balls at once, the world stepped
// as the program's frame steps it (advance_world, on a thread standing in for the main thread):
// the flooded side keeps answering pings, hands back a ball beyond the middle within one frame
// or two, keeps its frames coming, and greets the next client at once.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "src/app/run_time.h"
#include "src/board/colliders.h"
#include "src/portability/clock.h"
#include "src/proto/protocol.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"
#include "tests/net/net_fixture.h"
#include "tests/net/raw_peer.h"

namespace {

// Thousands, within a full world (the probe ball is still taken), and at most ten layers.
constexpr int FLOOD_BALLS = std::min(3900, FULL_WORLD_BALLS - 100);
constexpr uint32_t STEP_COST_MS = 20;
constexpr uint32_t ALIVE_WITHIN_MS = 1000;
constexpr uint32_t PROBE_BACK_WITHIN_MS = 500;
constexpr uint32_t PING_EVERY_MS = 100;
constexpr uint32_t PINGING_MS = 1500;

// The flood's balls, at rest on a grid 4.5 apart (none overlapping), 130 across and 3 deep,
// from height y0 up: 3900 balls stand 40.5 high, within a half of the board. They spread far
// beyond the board's sides, as balls from a peer may.
Bytes flood(float y0) {
    std::vector<Bytes> balls;
    for (int i = 0; i < FLOOD_BALLS; i++) {
        float x = -290 + 4.5f * (i % 130);
        float z = -5 + 5.0f * (i / 130 % 3);
        float y = y0 + 4.5f * (i / 390);
        balls.push_back(message(PASS_BALL, pass_ball_payload(x, y, z, 0, 0, 0, i % 3)));
    }
    return concat(balls);
}

// The flood's balls all at one point, at rest.
Bytes one_point(const Vector3 &at) {
    const Bytes ball = message(PASS_BALL, pass_ball_payload(at.x, at.y, at.z, 0, 0, 0, 1));
    return concat(std::vector<Bytes>(FLOOD_BALLS, ball));
}

// Balls spread wide, at rest, after a flood.
Bytes next_balls(int n, float y) {
    std::vector<Bytes> balls;
    for (int i = 0; i < n; i++) {
        balls.push_back(message(PASS_BALL, pass_ball_payload(-60 + 30.0f * i, y, 0, 0, 0, 0, 2)));
    }
    return concat(balls);
}

// Makes every step of the world cost at least STEP_COST_MS, as the steps of a full world do on
// a slow machine: its resting test, asked in each step for each ball, takes that long for the
// one ball it watches.
class Slowdown : public SimStaticObj {
public:
    explicit Slowdown(const SimBall *watched) : watched_(watched) {}
    bool collide(SimBall *, Contact *) override { return false; }
    bool touch(SimBall *ball, Contact *) override {
        if (ball == watched_) {
            sleep_msec(STEP_COST_MS);
        }
        return false;
    }
    void draw(const Vector4 &) override {}

private:
    const SimBall *watched_;
};

// The board's floor, panes and pins and a slowdown in the fixture's world, which keeps the
// default gravity: the flood falls slowly and stays on its side of the middle for the test's
// few seconds.
template <class Fixture>
class WithBoard : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        add_floor_collider(world);
        add_pane_colliders(world);
        add_pin_colliders(world);
        world->add_static(&slowdown);
    }
    void TearDown() override {
        Fixture::TearDown();
        free_board_colliders();  // once the world is gone
    }

    // In the side's half of the board, clear of the pins and the flood.
    explicit WithBoard(float watched_y)
        : watched(new SimBall(Vector3(0, watched_y, 0), ball_rad, 1, 1)), slowdown(watched.get()) {}

    // The watched ball goes into the world once connected: a client lets the balls it held go
    // as it connects.
    void add_watched() { world->add_ball(watched.release()); }

    std::unique_ptr<SimBall> watched;  // the world's from add_watched on
    Slowdown slowdown;
};

// Steps the program's world as the frame does, to the running time and at most for the
// frame's time by the clock, with a millisecond for drawing between frames; counts the frames
// and keeps the longest.
class FrameLoop {
public:
    FrameLoop() {
        start_running_time();
        thread_ = std::thread([this] {
            while (!quit_) {
                uint32_t began = get_time_msec();
                advance_world(world, running_time());
                longest_ = std::max(longest_.load(), get_time_msec() - began);
                frames_++;
                sleep_msec(1);
            }
        });
    }
    ~FrameLoop() { stop(); }
    void stop() {
        quit_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    uint32_t longest_frame_ms() const { return longest_; }
    int frames() const { return frames_; }

private:
    std::atomic<bool> quit_{false};
    std::atomic<uint32_t> longest_{0};
    std::atomic<int> frames_{0};
    std::thread thread_;
};

// What the flooding peer saw of the other side.
struct FloodSeen {
    int pings_sent = 0;
    int alives = 0;
    uint32_t slowest_alive_ms = 0;
    bool probe_back = false;
    uint32_t probe_back_ms = 0;
};

// Sends the flood, then the probe ball, then a PING every PING_EVERY_MS for PINGING_MS, on a
// thread of its own (the other side may stop reading), while this thread reads the answers.
// Each PING is followed by an ALIVE, which answers the other side's pings and makes it handle
// the PING at once (a message without payload is handled when the next data arrives).
FloodSeen flood_and_ping(RawSocket *peer, const Bytes &flood_bytes, const Bytes &probe) {
    timeval send_timeout = {2, 0};  // a side that stops reading fails the test, not hangs it
    setsockopt(peer->fd(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    std::vector<std::atomic<uint32_t>> ping_sent_at(PINGING_MS / PING_EVERY_MS + 1);
    std::atomic<int> pings{0};
    std::atomic<uint32_t> probe_sent_at{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        peer->send_bytes(flood_bytes);
        peer->send_bytes(probe);
        probe_sent_at = get_time_msec();
        for (size_t i = 0; i < ping_sent_at.size(); i++) {
            ping_sent_at[i] = get_time_msec();
            pings = static_cast<int>(i + 1);
            peer->send_bytes(concat({message(PING), message(ALIVE)}));
            sleep_msec(PING_EVERY_MS);
        }
        done = true;
    });

    FloodSeen seen;
    uint32_t last_news = get_time_msec();
    while (get_time_msec() - last_news < ALIVE_WITHIN_MS + 500 &&
           !(done && seen.alives == pings && seen.probe_back)) {
        RawMessage m;
        if (!peer->read_message(&m, 1000)) {
            continue;
        }
        uint32_t now = get_time_msec();
        last_news = now;
        if (m.type == ALIVE && seen.alives < pings) {
            seen.slowest_alive_ms =
                std::max(seen.slowest_alive_ms, now - ping_sent_at[seen.alives]);
            seen.alives++;
        } else if (m.type == PASS_BALL && !seen.probe_back) {
            // Its x and material: it may have fallen a step's worth before it went.
            Bytes sent(probe.begin() + MSG_HEADER_SIZE, probe.end());
            seen.probe_back = m.payload.size() == sent.size() &&
                              std::equal(sent.begin(), sent.begin() + 4, m.payload.begin()) &&
                              m.payload.back() == sent.back();
            seen.probe_back_ms = now - probe_sent_at;
        }
    }
    if (!done) {
        shutdown(peer->fd(), SHUT_RDWR);  // ends a send the other side no longer reads
    }
    sender.join();
    seen.pings_sent = pings;
    return seen;
}

void expect_answered(const FloodSeen &seen, const FrameLoop &frames) {
    SCOPED_TRACE(testing::Message()
                 << frames.frames() << " frames, the longest " << frames.longest_frame_ms()
                 << " ms; ALIVEs " << seen.alives << " of " << seen.pings_sent << ", the slowest "
                 << seen.slowest_alive_ms << " ms; probe back in " << seen.probe_back_ms << " ms");
    EXPECT_EQ(seen.pings_sent, static_cast<int>(PINGING_MS / PING_EVERY_MS + 1));
    EXPECT_EQ(seen.alives, seen.pings_sent);
    EXPECT_LT(seen.slowest_alive_ms, ALIVE_WITHIN_MS);
    EXPECT_TRUE(seen.probe_back);
    EXPECT_LT(seen.probe_back_ms, PROBE_BACK_WITHIN_MS);
    // Several frames a second, as the window needs.
    EXPECT_LT(frames.longest_frame_ms(), 4 * MAX_STEPPING_MS);
}

// After a heap at one point, with the frames stopped: the world kept a handful besides the
// slowdown's ball, and takes five balls sent next, spread at height y.
void expect_next_balls_taken(RawSocket *peer, float y, FrameLoop *frames) {
    frames->stop();
    const int before = balls_in_world();
    EXPECT_LE(before, PILE_NEAR_BALLS + 1);
    peer->send_bytes(next_balls(5, y));
    EXPECT_TRUE(eventually([&] { return balls_in_world() == before + 5; }, 1000));
}

// The flood above the pins; the slowdown's ball just under it, above the top row of pins.
class FloodServerTest : public WithBoard<ServerFixture> {
protected:
    FloodServerTest() : WithBoard(118) {}
    void SetUp() override {
        WithBoard::SetUp();
        add_watched();
    }
};

TEST_F(FloodServerTest, AFloodingClientIsAnsweredAtOnceAndTheNextIsGreetedAtOnce) {
    FrameLoop frames;
    FloodSeen seen;
    {
        OutputWatch out(1);  // a line per message received
        RawSocket flooder = greeted_client();
        ASSERT_TRUE(eventually([&] { return serving(); }));
        // The flood above the pins; the probe far below the middle, which goes straight back.
        Bytes probe = message(PASS_BALL, pass_ball_payload(7.25f, -30, 1, 0, 0, 0, 2));
        seen = flood_and_ping(&flooder, flood(125), probe);
        EXPECT_EQ(balls_in_world(), FLOOD_BALLS + 1);
    }
    uint32_t left = get_time_msec();
    RawSocket next = connect_raw(port);
    RawMessage m;
    ASSERT_TRUE(next.read_message(&m));
    EXPECT_EQ(m.type, HELLO);
    EXPECT_LT(get_time_msec() - left, PROBE_BACK_WITHIN_MS) << "greeted at once";
    frames.stop();
    expect_answered(seen, frames);
}

// A heap sent to one point: the world takes a handful and drops the rest in a line or two, still
// answers at once, and takes the balls sent after it.
TEST_F(FloodServerTest, AHeapAtOnePointIsDroppedAndTheNextBallsAreTaken) {
    FrameLoop frames;
    OutputWatch err(2);
    FloodSeen seen;
    {
        OutputWatch out(1);
        RawSocket flooder = greeted_client();
        ASSERT_TRUE(eventually([&] { return serving(); }));
        Bytes probe = message(PASS_BALL, pass_ball_payload(7.25f, -30, 1, 0, 0, 0, 2));
        seen = flood_and_ping(&flooder, one_point(Vector3(0.3f, 140, 0.1f)), probe);
        expect_next_balls_taken(&flooder, 300, &frames);
    }
    EXPECT_NE(err.text().find("piled into the balls already there"), std::string::npos)
        << err.text();
    expect_answered(seen, frames);
}

// The flood among the pins; the slowdown's ball on the floor.
class FloodClientTest : public WithBoard<ClientFixture> {
protected:
    FloodClientTest() : WithBoard(-17.9f) {}

    // A connected client whose world ends at the middle of the board.
    RawSocket connected_to_the_middle() {
        RawSocket server_end = connected_client();
        EXPECT_TRUE(eventually([&] {
            double lower, upper;
            world->get_limits(&lower, &upper);
            return upper == board_middle();
        }));
        add_watched();
        return server_end;
    }
};

TEST_F(FloodClientTest, AFloodingServerIsAnsweredAtOnce) {
    RawSocket server_end = connected_to_the_middle();
    FrameLoop frames;
    FloodSeen seen;
    {
        OutputWatch out(1);  // a line per message and per ball received
        // The flood in the client's half, the probe far above the middle.
        Bytes probe = message(PASS_BALL, pass_ball_payload(-7.25f, 150, 1, 0, 0, 0, 1));
        seen = flood_and_ping(&server_end, flood(2), probe);
    }
    frames.stop();
    EXPECT_EQ(balls_in_world(), FLOOD_BALLS + 1);
    expect_answered(seen, frames);
    disconnect(&server_end);
}

TEST_F(FloodClientTest, AHeapAtOnePointIsDroppedAndTheNextBallsAreTaken) {
    RawSocket server_end = connected_to_the_middle();
    FrameLoop frames;
    OutputWatch err(2);
    FloodSeen seen;
    {
        OutputWatch out(1);
        Bytes probe = message(PASS_BALL, pass_ball_payload(-7.25f, 150, 1, 0, 0, 0, 1));
        seen = flood_and_ping(&server_end, one_point(Vector3(0.3f, 30, 0.1f)), probe);
        expect_next_balls_taken(&server_end, 40, &frames);
    }
    EXPECT_NE(err.text().find("piled into the balls already there"), std::string::npos)
        << err.text();
    expect_answered(seen, frames);
    disconnect(&server_end);
}

}  // namespace
