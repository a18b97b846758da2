// The wire forms of the messages, both ways over a socket pair, and the timed receive.
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <limits>
#include <thread>

#include "src/portability/clock.h"
#include "src/proto/protocol.h"
#include "src/settings/board_params.h"
#include "src/sim/ball.h"
#include "tests/net/raw_peer.h"

namespace {

// Two connected stream sockets: `product` for the code under test, `raw` for the test.
struct SocketPair : public ::testing::Test {
    // `product` is handed to the code under test as a bare descriptor through fd(). `raw` is read
    // and written by the test through RawSocket's helpers. Both close when the fixture is
    // destroyed.
    RawSocket product, raw;
    void SetUp() override {
        int fds[2];
        // A local stream pair stands in for a network connection: the protocol calls only see
        // descriptors, so no port or listener is needed.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        product = RawSocket(fds[0]);
        raw = RawSocket(fds[1]);
    }
};

// The wire carries only position, velocity and material. The constructor's 1.0 values, including
// the radius, stay as they are unless decoding wrongly touches them.
SimBall make_ball(Vector3 pos, Vector3 vel, int material) {
    SimBall ball(pos, 1.0, 1.0, 1.0);
    ball.vel = vel;
    ball.material = material;
    return ball;
}

// The eight known codes 0 to 7 map to their names in wire order. Every other int, including both
// extremes, gets the same placeholder text.
TEST(MsgName, NamesTheEightTypesAndNothingElse) {
    const char *names[] = {"HELLO", "SYNC",    "PING",      "ALIVE",
                           "SPAWN", "COLLECT", "PASS_BALL", "BYE"};
    for (int t = 0; t < 8; t++) {
        EXPECT_STREQ(msg_name(t), names[t]);
    }
    for (int t : {-1, 8, 255, INT_MIN, INT_MAX}) {
        EXPECT_STREQ(msg_name(t), "<invalid message>") << t;
    }
}

TEST_F(SocketPair, SentMessagesHaveTheirByteLayout) {
    // The last slot's value has four distinct bytes, so the expected SYNC shows the byte order: it
    // ends 1, 2, 3, 4, most significant first.
    int exits[8] = {1, 0, 2, 0, 0, 0, 0, 0x01020304};
    Stats counts = {5, 3, exits, 8};
    // Null exits with zero slots is still a valid SYNC: 12 bytes holding spawned, collected and
    // the slot count 0, and no slot words.
    Stats negative = {-1, INT_MIN, nullptr, 0};
    SimBall ball = make_ball(Vector3(1, 2, 3), Vector3(0, -1.5f, 0), 2);
    // Type 200 and length 255 match no known message, but each fits in one byte, and send_header
    // writes them as given.
    MsgHeader spawn = {SPAWN, 0}, bye = {BYE, 0}, longest = {200, 255};
    // Each case pairs a sender with the exact bytes it must put on the wire: a type byte, a length
    // byte, then the payload. PASS_BALL's 25 bytes are six 4-byte floats and one material byte.
    // SYNC's 44 bytes are three words plus eight 4-byte slots.
    struct Case {
        const char *name;
        std::function<bool(int)> send;
        Bytes bytes;
    } cases[] = {
        {"ping", send_ping, {0x02, 0x00}},
        {"alive", send_alive, {0x03, 0x00}},
        {"spawn", [&](int s) { return send_header(s, &spawn); }, {0x04, 0x00}},
        {"bye", [&](int s) { return send_header(s, &bye); }, {0x07, 0x00}},
        {"length 255", [&](int s) { return send_header(s, &longest); }, {0xC8, 0xFF}},
        {"pass ball",
         [&](int s) { return send_pass_ball(s, &ball); },
         {0x06, 0x19, 0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0xBF, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}},
        {"sync", [&](int s) { return send_sync(s, &counts); },
         concat({{0x01, 0x2C},
                 {0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 8},
                 {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}})},
        {"sync of negative counts and no slots",
         [&](int s) { return send_sync(s, &negative); },
         {0x01, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Each case is read back before the next is sent, so a sender that writes too few or too many
    // bytes breaks its own comparison or a later one.
    for (const Case &c : cases) {
        EXPECT_TRUE(c.send(product.fd())) << c.name;
        EXPECT_EQ(raw.read_exact(c.bytes.size(), 1000), c.bytes) << c.name;
    }
    // A short wait for one more byte proves no sender wrote past its message.
    EXPECT_EQ(raw.read_exact(1, 50), Bytes()) << "nothing more";
}

TEST_F(SocketPair, UnsendableMessagesSendNothing) {
    // 61 slots would need 12 + 61*4 = 256 payload bytes, one more than the length byte can hold.
    // The 60 slots sent below need 252 and are accepted.
    std::vector<int> many(61);
    Stats too_many = {0, 0, many.data(), 61};
    Stats negative_slots = {0, 0, nullptr, -1};
    // Lengths outside 0 to 255 cannot go into the one length byte.
    MsgHeader too_long = {PING, 256}, negative = {PING, -1};
    EXPECT_FALSE(send_sync(product.fd(), &too_many));
    EXPECT_FALSE(send_sync(product.fd(), &negative_slots));
    EXPECT_FALSE(send_header(product.fd(), &too_long));
    EXPECT_FALSE(send_header(product.fd(), &negative));
    // All four refusals must leave the stream empty, or the accepted SYNC below would be read out
    // of frame.
    EXPECT_EQ(raw.read_exact(1, 50), Bytes());

    Stats sixty = {0, 0, many.data(), 60};
    EXPECT_TRUE(send_sync(product.fd(), &sixty));
    EXPECT_EQ(raw.read_exact(2, 1000), Bytes({0x01, 252}));
}

TEST_F(SocketPair, ReceivedBytesDecodeToTheirMessages) {
    int exits[8] = {};
    Stats counts = {0, 0, exits, 8};
    // Three messages go out in one write, so the receiver must find the boundaries itself. The
    // last is a bare header of type 0xFF and length 0xFE with no payload behind it.
    raw.send_bytes(concat({message(PASS_BALL, pass_ball_payload(-1, 2.5f, 3, 0, -1.5f, 7, 1)),
                           message(SYNC, sync_payload(-2, INT_MAX, {9, 8, 7, 6, 5, 4, 3, INT_MIN})),
                           {0xFF, 0xFE}}));

    MsgHeader h;
    char buf[DATA_BUF_SIZE];
    ASSERT_TRUE(recv_header(product.fd(), &h, 1000));
    EXPECT_EQ(h.type, PASS_BALL);
    ASSERT_EQ(h.len, 25);
    ASSERT_EQ(recv_data(product.fd(), buf, h.len, 1000), 25);
    // The ball starts with values unlike the incoming ones, so each field checked below proves
    // read_pass_ball wrote it.
    SimBall ball = make_ball(Vector3(9, 9, 9), Vector3(9, 9, 9), 0);
    ASSERT_TRUE(read_pass_ball(buf, &ball));
    EXPECT_EQ(xyz(ball.pos), xyz(Vector3(-1, 2.5f, 3)));
    EXPECT_EQ(xyz(ball.vel), xyz(Vector3(0, -1.5f, 7)));
    EXPECT_EQ(ball.material, 1);
    // The radius is not on the wire, so decoding must keep the ball's own value.
    EXPECT_EQ(ball.radius, 1.0);

    ASSERT_TRUE(recv_header(product.fd(), &h, 1000));
    EXPECT_EQ(h.type, SYNC);
    ASSERT_EQ(h.len, sync_payload_size(8));
    ASSERT_EQ(recv_data(product.fd(), buf, h.len, 1000), h.len);
    // read_sync writes the slots into the array the Stats points at, so the check reads exits
    // directly.
    ASSERT_TRUE(read_sync(buf, &counts));
    EXPECT_EQ(counts.spawned, -2);
    EXPECT_EQ(counts.collected, INT_MAX);
    EXPECT_EQ(std::vector<int>(exits, exits + 8), std::vector<int>({9, 8, 7, 6, 5, 4, 3, INT_MIN}));

    // Header bytes are unsigned.
    ASSERT_TRUE(recv_header(product.fd(), &h, 1000));
    EXPECT_EQ(h.type, 255);
    EXPECT_EQ(h.len, 254);
}

TEST(Decoders, RefuseBadBallsAndForeignSlotCounts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Bytes good = pass_ball_payload(1, 2, 3, 4, 5, 6, 2);
    // Material 2 is accepted below, while materials 3 and 255 must be refused.
    std::vector<Bytes> bad = {pass_ball_payload(1, 2, 3, 4, 5, 6, 3),
                              pass_ball_payload(1, 2, 3, 4, 5, 6, 255)};
    // Each of the six floats in turn gets NaN, +inf and -inf, giving 18 payloads. In each one the
    // other five floats are finite, so every field must be checked on its own.
    for (int field = 0; field < 6; field++) {
        for (float v : {nan, inf, -inf}) {
            float f[6] = {1, 2, 3, 4, 5, 6};
            f[field] = v;
            bad.push_back(pass_ball_payload(f[0], f[1], f[2], f[3], f[4], f[5], 0));
        }
    }
    // A refused payload must leave the ball exactly as it was, with no field half-updated.
    for (const Bytes &payload : bad) {
        SimBall ball = make_ball(Vector3(7, 8, 9), Vector3(1, 1, 1), 1);
        EXPECT_FALSE(read_pass_ball(reinterpret_cast<const char *>(payload.data()), &ball));
        EXPECT_EQ(xyz(ball.pos), xyz(Vector3(7, 8, 9)));
        EXPECT_EQ(xyz(ball.vel), xyz(Vector3(1, 1, 1)));
        EXPECT_EQ(ball.material, 1);
    }
    SimBall ball = make_ball(Vector3(7, 8, 9), Vector3(1, 1, 1), 1);
    EXPECT_TRUE(read_pass_ball(reinterpret_cast<const char *>(good.data()), &ball));

    int exits[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    Stats counts = {4, 3, exits, 8};
    // Nine slots against a Stats of eight is refused without touching spawned, collected or any
    // slot.
    Bytes nine = sync_payload(100, 100, {2, 2, 2, 2, 2, 2, 2, 2, 2});
    EXPECT_FALSE(read_sync(reinterpret_cast<const char *>(nine.data()), &counts));
    EXPECT_EQ(counts.spawned, 4);
    EXPECT_EQ(counts.collected, 3);
    EXPECT_EQ(exits[7], 1);
}

TEST_F(SocketPair, HeaderSplitAcrossSegmentsIsOneHeader) {
    // The header's first byte arrives alone and its second 50 ms later. recv_header must keep
    // waiting within its time-out and join the two.
    raw.send_bytes({0x05});
    std::thread later([&] {
        sleep_msec(50);
        raw.send_bytes({0x01});
    });
    MsgHeader h;
    // Starts true, so the check below proves recv_header cleared it.
    bool closed = true;
    EXPECT_TRUE(recv_header(product.fd(), &h, 2000, &closed));
    later.join();
    EXPECT_FALSE(closed);
    EXPECT_EQ(h.type, COLLECT);
    EXPECT_EQ(h.len, 1);
}

TEST_F(SocketPair, ClosedPeerEndsReceivesAtOnce) {
    // A PASS_BALL header announcing 25 bytes, followed by only 3 of them, then the close.
    raw.send_bytes({0x06, 0x19, 1, 2, 3});
    raw.close();
    char buf[DATA_BUF_SIZE];
    MsgHeader h;
    bool closed = false;
    uint32_t start = get_time_msec();
    ASSERT_TRUE(recv_header(product.fd(), &h, 5000));
    // recv_data returns the 3 bytes that came and sets closed, instead of waiting out the 5 s for
    // the other 22.
    EXPECT_EQ(recv_data(product.fd(), buf, h.len, 5000, &closed), 3);
    EXPECT_TRUE(closed);
    EXPECT_EQ(recv_data(product.fd(), buf, 10, 5000, &closed), 0);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(recv_header(product.fd(), &h, 5000, &closed));
    EXPECT_TRUE(closed);
    // Any one call that waited would take 5 s, so less than 5 s in total shows none did.
    EXPECT_LT(get_time_msec() - start, 5000u) << "no call waited for its time-out";
}

TEST_F(SocketPair, HalfAHeaderBreaksTheStream) {
    // This is one byte of a two-byte header and no more. After 100 ms recv_header fails and
    // reports the stream as closed, since the framing is lost.
    raw.send_bytes({0x05});
    MsgHeader h;
    bool closed = false;
    EXPECT_FALSE(recv_header(product.fd(), &h, 100, &closed));
    EXPECT_TRUE(closed);
}

TEST_F(SocketPair, EmptyReceiveWaitsForDataOrTheTimeOut) {
    char buf[1];
    bool closed = true;
    uint32_t start = get_time_msec();
    // Asked for zero bytes, recv_data only waits: with nothing arriving it returns 0 after the
    // full 200 ms and clears closed.
    EXPECT_EQ(recv_data(product.fd(), buf, 0, 200, &closed), 0);
    EXPECT_GE(get_time_msec() - start, 190u);
    EXPECT_FALSE(closed);

    raw.send_bytes({0x02, 0x00});
    start = get_time_msec();
    // Data is now waiting, so the same zero-length call returns at once without consuming it.
    EXPECT_EQ(recv_data(product.fd(), buf, 0, 5000), 0);
    EXPECT_LT(get_time_msec() - start, 5000u) << "the waiting message ended the wait";
    MsgHeader h;
    ASSERT_TRUE(recv_header(product.fd(), &h, 100)) << "the waiting message stays unread";
    EXPECT_EQ(h.type, PING);
}

TEST_F(SocketPair, SendingToAClosedPeerFailsWithoutASignal) {
    // With the peer gone every send must fail, and the test process must keep running rather than
    // be ended by SIGPIPE.
    raw.close();
    SimBall ball = make_ball(Vector3(0, 0, 0), Vector3(0, 0, 0), 0);
    EXPECT_FALSE(send_ping(product.fd()));
    EXPECT_FALSE(send_pass_ball(product.fd(), &ball));
}

}  // namespace
