// A peer that floods the other side with thousands of valid balls at once, the world stepped
// as the program's frame steps it (advance_world, on a thread standing in for the main thread):
// the flooded side reads the flood and keeps answering, takes a ball and answers pings while a
// step of its world is held (its receive thread waits for no step), hands back a ball beyond the
// middle within the frames right after, keeps its frames to a few steps, and greets the next
// client while a step is held. Nothing here is timed, since a busy machine slows everything:
// steps and frames are counted, and a wait lasts at most long enough to tell a hang. The time a
// flood costs is the benchmark's (bench/sim, BM_BoundFlood).
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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
#include "tests/net/hold.h"
#include "tests/net/net_fixture.h"
#include "tests/net/raw_peer.h"

namespace {

// Thousands, within a full world (the probe ball is still taken), and at most ten layers.
constexpr int FLOOD_BALLS = std::min(3900, FULL_WORLD_BALLS - 100);
constexpr uint32_t STEP_COST_MS = 20;
// The most steps a frame may take: it stops once it has spent MAX_STEPPING_MS, and each step
// costs STEP_COST_MS at least.
constexpr int STEPS_A_FRAME = static_cast<int>(MAX_STEPPING_MS / STEP_COST_MS) + 1;
// Frames in which the probe ball comes back once the side's steps go on: the one that let go
// of the step hands it over, unless this thread is slow to read it.
constexpr int PROBE_BACK_WITHIN_FRAMES = 10;
// Only against a hang: how long a wait for the other side lasts at most.
constexpr int HANG_MS = 30000;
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
// one ball it watches. It can also hold a step until it is let go, for as long as a test needs
// to see what the other threads do meanwhile.
class Slowdown : public SimStaticObj {
public:
    explicit Slowdown(const SimBall *watched) : watched_(watched) {}
    bool collide(SimBall *, Contact *) override { return false; }
    bool touch(SimBall *ball, Contact *) override {
        if (ball == watched_) {
            sleep_msec(STEP_COST_MS);
            step_.wait_here();
        }
        return false;
    }
    void draw(const Vector4 &) override {}

    // Holds the next step: true once a step waits.
    bool hold() { return step_.hold(HANG_MS); }
    void let_go() { step_.let_go(); }

private:
    const SimBall *watched_;
    Hold step_;
};

// A step held for as long as it lives.
class HeldStep {
public:
    explicit HeldStep(Slowdown *slowdown) : slowdown_(slowdown), held_(slowdown->hold()) {}
    ~HeldStep() { slowdown_->let_go(); }
    HeldStep(const HeldStep &) = delete;
    HeldStep &operator=(const HeldStep &) = delete;
    bool held() const { return held_; }

private:
    Slowdown *slowdown_;
    bool held_;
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
// and keeps the most steps one took.
class FrameLoop {
public:
    FrameLoop() {
        start_running_time();
        thread_ = std::thread([this] {
            while (!quit_) {
                const double began = world->get_sim_time();
                advance_world(world, running_time());
                const double steps = (world->get_sim_time() - began) / world->get_timestep();
                most_steps_ = std::max(most_steps_.load(), static_cast<int>(std::lround(steps)));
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
    int most_steps_a_frame() const { return most_steps_; }
    int frames() const { return frames_; }

private:
    std::atomic<bool> quit_{false};
    std::atomic<int> most_steps_{0};
    std::atomic<int> frames_{0};
    std::thread thread_;
};

// What the flooding peer saw of the other side.
struct FloodSeen {
    int pings_sent = 0;
    int alives = 0;
    bool held = false;  // a step waited while the probe and the pings after the flood went
    bool probe_back = false;
    int probe_back_frames = 0;  // frames the other side's world took after letting go
};

// Sends the flood with a PING; once that is answered (the flood has been read), holds a step
// of the other side's world and sends the probe ball, then a PING every PING_EVERY_MS for
// PINGING_MS. The sends go from a thread of their own (the other side may stop reading) while
// this thread reads the answers; once every PING is answered, the step is let go. Each PING is
// followed by an ALIVE, which answers the other side's pings and makes it handle the PING at
// once (a message without payload is handled when the next data arrives).
FloodSeen flood_and_ping(RawSocket *peer, const Bytes &flood_bytes, const Bytes &probe,
                         Slowdown *slowdown, const FrameLoop &frames) {
    timeval send_timeout = {HANG_MS / 1000, 0};  // a side that stops reading fails the test
    setsockopt(peer->fd(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    const Bytes ping = concat({message(PING), message(ALIVE)});
    std::atomic<int> pings{0};
    std::atomic<int> alives{0};
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        pings = 1;
        peer->send_bytes(concat({flood_bytes, ping}));
        if (eventually([&] { return alives == 1; }, HANG_MS) && slowdown->hold()) {
            held = true;
            peer->send_bytes(probe);
            for (uint32_t i = 0; i < PINGING_MS / PING_EVERY_MS + 1; i++) {
                pings++;
                peer->send_bytes(ping);
                sleep_msec(PING_EVERY_MS);
            }
        }
        done = true;
    });

    FloodSeen seen;
    int let_go_at = -1;  // the frames when the step was let go
    const uint32_t start = get_time_msec();
    while (get_time_msec() - start < static_cast<uint32_t>(HANG_MS) && !seen.probe_back) {
        if (let_go_at < 0 && done && alives == pings) {
            slowdown->let_go();
            let_go_at = frames.frames();
        }
        RawMessage m;
        if (!peer->read_message(&m, 100)) {
            continue;
        }
        if (m.type == ALIVE && alives < pings) {
            alives++;
        } else if (m.type == PASS_BALL && let_go_at >= 0) {
            // Its x and material: it may have fallen a step's worth before it went.
            Bytes sent(probe.begin() + MSG_HEADER_SIZE, probe.end());
            seen.probe_back = m.payload.size() == sent.size() &&
                              std::equal(sent.begin(), sent.begin() + 4, m.payload.begin()) &&
                              m.payload.back() == sent.back();
            seen.probe_back_frames = frames.frames() - let_go_at;
        }
    }
    if (!done) {
        shutdown(peer->fd(), SHUT_RDWR);  // ends a send the other side no longer reads
    }
    sender.join();
    slowdown->let_go();
    seen.held = held;
    seen.pings_sent = pings;
    seen.alives = alives;
    return seen;
}

void expect_answered(const FloodSeen &seen, const FrameLoop &frames) {
    SCOPED_TRACE(testing::Message()
                 << frames.frames() << " frames, at most " << frames.most_steps_a_frame()
                 << " steps in one; ALIVEs " << seen.alives << " of " << seen.pings_sent
                 << "; probe back " << seen.probe_back_frames << " frames after the step went on");
    EXPECT_TRUE(seen.held);
    EXPECT_EQ(seen.pings_sent, static_cast<int>(PINGING_MS / PING_EVERY_MS + 2));
    EXPECT_EQ(seen.alives, seen.pings_sent) << "answered while a step waits";
    EXPECT_TRUE(seen.probe_back);
    EXPECT_LE(seen.probe_back_frames, PROBE_BACK_WITHIN_FRAMES);
    // Several frames a second, as the window needs: a frame stops stepping in time.
    EXPECT_LE(frames.most_steps_a_frame(), STEPS_A_FRAME);
}

// After a heap at one point, with the frames stopped: the world kept a handful besides the
// slowdown's ball, and takes five balls sent next, spread at height y.
void expect_next_balls_taken(RawSocket *peer, float y, FrameLoop *frames) {
    frames->stop();
    const int before = balls_in_world();
    EXPECT_LE(before, PILE_NEAR_BALLS + 1);
    peer->send_bytes(next_balls(5, y));
    EXPECT_TRUE(eventually([&] { return balls_in_world() == before + 5; }, HANG_MS));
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
        seen = flood_and_ping(&flooder, flood(125), probe, &slowdown, frames);
        EXPECT_EQ(balls_in_world(), FLOOD_BALLS + 1);
    }
    RawMessage m;
    {
        HeldStep step(&slowdown);
        ASSERT_TRUE(step.held());
        RawSocket next = connect_raw(port);
        EXPECT_TRUE(next.read_message(&m, HANG_MS));
        EXPECT_EQ(m.type, HELLO) << "greeted while a step waits";
    }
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
        seen =
            flood_and_ping(&flooder, one_point(Vector3(0.3f, 140, 0.1f)), probe, &slowdown, frames);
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
        seen = flood_and_ping(&server_end, flood(2), probe, &slowdown, frames);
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
        seen = flood_and_ping(&server_end, one_point(Vector3(0.3f, 30, 0.1f)), probe, &slowdown,
                              frames);
        expect_next_balls_taken(&server_end, 40, &frames);
    }
    EXPECT_NE(err.text().find("piled into the balls already there"), std::string::npos)
        << err.text();
    expect_answered(seen, frames);
    disconnect(&server_end);
}

}  // namespace
