/*
 * Gives each net test a fresh world and zeroed stats, and drives the program's server or client
 * against a raw socket peer. NetFixture makes the world and eight exit slots under stats_lock;
 * TearDown disconnects the client and stops the server before deleting the world. ServerFixture
 * starts a server on a port the system picks; ClientFixture connects the program's client in the
 * background while the test's listener accepts and greets it.
 */
#include "tests/net/net_fixture.h"

#include "src/net/client.h"
#include "src/net/server.h"
#include "src/proto/protocol.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

// Copies the stats under stats_lock, so spawned, collected and the exit slots all come from one
// moment.
Counts read_counts() {
    pt::pthread_mutex_lock(&stats_lock);
    Counts c = {stats.spawned, stats.collected,
                std::vector<int>(stats.exits, stats.exits + stats.num_exits)};
    pt::pthread_mutex_unlock(&stats_lock);
    return c;
}

int balls_in_world() {
    return world->get_num_balls();
}

std::ostream &operator<<(std::ostream &out, const Counts &c) {
    out << "spawned " << c.spawned << " collected " << c.collected << " slots";
    for (int e : c.exits) {
        out << ' ' << e;
    }
    return out;
}

void NetFixture::SetUp() {
    world = new SimWorld();
    pt::pthread_mutex_lock(&stats_lock);
    // Value-initialised, so all eight slots start at zero.
    stats.exits = new int[8]();
    stats.num_exits = 8;
    stats.spawned = 0;
    stats.collected = 0;
    pt::pthread_mutex_unlock(&stats_lock);
}

void NetFixture::TearDown() {
    client_disconnect();
    server_stop();
    delete world;
    world = nullptr;
    forget_collected_balls();
    pt::pthread_mutex_lock(&stats_lock);
    delete[] stats.exits;
    // Replaces the stats with a default Stats once exits is freed, so the freed pointer is not
    // kept.
    stats = Stats();
    pt::pthread_mutex_unlock(&stats_lock);
}

void NetFixture::set_counts(const Counts &c) {
    pt::pthread_mutex_lock(&stats_lock);
    stats.spawned = c.spawned;
    stats.collected = c.collected;
    // Reads c.exits up to num_exits, so c must hold at least eight entries.
    for (int i = 0; i < stats.num_exits; i++) {
        stats.exits[i] = c.exits[i];
    }
    pt::pthread_mutex_unlock(&stats_lock);
}

void ServerFixture::SetUp() {
    NetFixture::SetUp();
    // Port 0 lets the system pick a free port, which server_port then reports.
    ASSERT_TRUE(server_start(0));
    port = server_port();
    ASSERT_GT(port, 0);
}

void ServerFixture::read_greeting(RawSocket *c) {
    RawMessage m;
    EXPECT_TRUE(c->read_message(&m));
    EXPECT_EQ(m.type, HELLO);
    EXPECT_TRUE(c->read_message(&m));
    EXPECT_EQ(m.type, SYNC);
}

// Reads HELLO, SYNC and the first PING, so later reads start with what the test sends.
RawSocket ServerFixture::greeted_client() {
    RawSocket c = connect_raw(port);
    read_greeting(&c);
    RawMessage m;
    EXPECT_TRUE(c.read_message(&m));
    EXPECT_EQ(m.type, PING);
    return c;
}

// True once the world's lower limit has become the board's middle.
bool ServerFixture::serving() {
    double lower, upper;
    world->get_limits(&lower, &upper);
    return lower == board_middle();
}

void ClientFixture::TearDown() {
    listener.close();
    NetFixture::TearDown();
}

std::future<bool> ClientFixture::connect_in_background() {
    int port = listener.port();
    return std::async(std::launch::async, [port] { return client_connect("127.0.0.1", port); });
}

bool ClientFixture::connect_with(const Bytes &greet, RawSocket *server_end) {
    // The client's connect runs on another thread so this one can accept and send the greeting;
    // connected.get() then waits for its result.
    std::future<bool> connected = connect_in_background();
    *server_end = listener.accept_peer();
    EXPECT_TRUE(server_end->valid());
    if (!greet.empty()) {
        server_end->send_bytes(greet);
    }
    return connected.get();
}

RawSocket ClientFixture::connected_client(const Counts &counts) {
    RawSocket s;
    EXPECT_TRUE(
        connect_with(greeting("TUMBRA/1.0", counts.spawned, counts.collected, counts.exits), &s));
    RawMessage m;
    EXPECT_TRUE(s.read_message(&m));
    EXPECT_EQ(m.type, PING);
    return s;
}

void ClientFixture::disconnect(RawSocket *server_end) {
    // client_disconnect runs in the background while this thread reads its BYE, skipping pings;
    // the disconnect must then return within two seconds.
    std::future<void> done = std::async(std::launch::async, [] { client_disconnect(); });
    RawMessage m;
    EXPECT_TRUE(server_end->read_message_skipping_pings(&m));
    EXPECT_EQ(m.type, BYE);
    server_end->close();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(2)), std::future_status::ready);
}
