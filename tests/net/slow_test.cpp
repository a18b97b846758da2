// The time-outs of the peer protocol, each several seconds long: the ping time-out on both
// sides, sends to a peer that never reads, a greeting that never comes, a connection attempt
// that is never answered, and a stop while a client is served.
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "src/net/client.h"
#include "src/net/server.h"
#include "src/portability/clock.h"
#include "src/proto/protocol.h"
#include "src/proto/session.h"
#include "tests/net/net_fixture.h"
#include "tests/net/raw_peer.h"

namespace {

// True while a loopback connection from the port waits out its close there (TIME_WAIT): until
// it ends, only a socket that allows reuse can bind the port.
bool waits_out_a_close(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "06" && std::stoi(local.substr(local.find(':') + 1), nullptr, 16) == port) {
            return true;
        }
    }
    return false;
}

class SlowServerTest : public ServerFixture {};

TEST_F(SlowServerTest, DropsAClientThatLeavesItsPingUnanswered) {
    OutputWatch out(1);
    RawSocket silent = connect_raw(port);
    read_greeting(&silent);
    RawMessage m;
    ASSERT_TRUE(silent.read_message(&m));
    EXPECT_EQ(m.type, PING);
    uint32_t pinged = get_time_msec();

    EXPECT_TRUE(silent.closed_by_peer(PING_TIMEOUT_MS + RECV_TIMEOUT_MS + 1000));
    uint32_t dropped = get_time_msec() - pinged;
    EXPECT_GE(dropped, PING_TIMEOUT_MS - 100);
    EXPECT_TRUE(out.wait_for("ping timeout...\n", 100));

    RawSocket next = connect_raw(port);
    read_greeting(&next);
}

// The client's receive buffer is tiny and it never reads: the sends stall, time out and end the
// connection, and no single call holds the main thread much longer than the send time-out.
TEST_F(SlowServerTest, APeerThatNeverReadsCannotFreezeTheSender) {
    RawSocket deaf = connect_raw(port, 4096);
    ASSERT_TRUE(eventually([] { return server_send_spawn(); }));
    uint32_t longest = 0;
    uint32_t start = get_time_msec();
    bool sent = true;
    while (sent && get_time_msec() - start < 60000) {
        uint32_t before = get_time_msec();
        sent = server_send_spawn();
        longest = std::max(longest, get_time_msec() - before);
    }
    EXPECT_FALSE(sent) << "the sends never failed";
    EXPECT_LE(longest, SEND_TIMEOUT_MS + 1000);
    EXPECT_FALSE(server_send_spawn()) << "a failed connection fails fast";

    RawSocket next = connect_raw(port);
    read_greeting(&next);
}

TEST_F(SlowServerTest, StopEndsTheConnectionBeingServed) {
    RawSocket silent = connect_raw(port);
    read_greeting(&silent);
    uint32_t start = get_time_msec();
    server_stop();
    EXPECT_LT(get_time_msec() - start, 2 * RECV_TIMEOUT_MS + 1000);
    EXPECT_TRUE(silent.closed_by_peer(100));
}

// The server closes its end first, so that end waits out its close on the port: a server
// started again at once gets the port all the same and greets the next client.
TEST_F(SlowServerTest, StoppedWhileServingItStartsAgainAtOnceOnItsPort) {
    RawSocket served = connect_raw(port);
    read_greeting(&served);
    server_stop();
    EXPECT_TRUE(served.closed_by_peer());
    served.close();
    ASSERT_TRUE(eventually([&] { return waits_out_a_close(port); }));

    ASSERT_TRUE(server_start(port));
    RawSocket next = connect_raw(port);
    read_greeting(&next);
}

class SlowClientTest : public ClientFixture {};

// The server stops answering: the client gives it up 8 s after its PING, reconnects, closes
// the old connection and takes the counts of the new greeting.
TEST_F(SlowClientTest, ReconnectsAfterThePingTimeOut) {
    OutputWatch out(1);
    RawSocket first = connected_client();
    uint32_t pinged = get_time_msec();

    RawSocket second = listener.accept_peer(PING_TIMEOUT_MS + RECV_TIMEOUT_MS + 1000);
    ASSERT_TRUE(second.valid());
    EXPECT_GE(get_time_msec() - pinged, PING_TIMEOUT_MS - 100);
    EXPECT_TRUE(out.wait_for("ping timeout...\n", 100));
    second.send_bytes(greeting("TUMBRA/1.0", 6, 2, {0, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(eventually([] { return read_counts().spawned == 6; }));
    EXPECT_EQ(read_counts(), (Counts{6, 2, {0, 2, 0, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(first.closed_by_peer(1000)) << "the old connection is closed";

    disconnect(&second);
}

TEST_F(SlowClientTest, GivesUpOnAGreetingThatNeverComes) {
    OutputWatch err(2);
    std::future<bool> connected = connect_in_background();
    RawSocket mute = listener.accept_peer();
    uint32_t start = get_time_msec();
    EXPECT_FALSE(connected.get());
    EXPECT_GE(get_time_msec() - start, RECV_TIMEOUT_MS - 100);
    EXPECT_EQ(err.text(), "timed out while waiting for a greeting from the server\n");
}

// A listener whose backlog is full lets further connection attempts go unanswered.
TEST_F(SlowClientTest, GivesUpOnAConnectionThatIsNeverAnswered) {
    RawListener full(0);
    std::vector<RawSocket> queued;
    for (int i = 0; i < 4; i++) {
        queued.push_back(start_connect(full.port()));
    }
    OutputWatch err(2);
    uint32_t start = get_time_msec();
    EXPECT_FALSE(client_connect("127.0.0.1", full.port()));
    uint32_t spent = get_time_msec() - start;
    EXPECT_GE(spent, CONNECT_TIMEOUT_MS - 100);
    EXPECT_LT(spent, CONNECT_TIMEOUT_MS + 1000);
    EXPECT_EQ(err.text(), "failed to connect to: 127.0.0.1: Connection timed out\n");
}

}  // namespace
