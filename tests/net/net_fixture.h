// The world and statistics the network code works on, and the server and the client set up
// against scripted raw peers, for the tests of the network and the spawning.
#ifndef TESTS_NET_NET_FIXTURE_H_
#define TESTS_NET_NET_FIXTURE_H_

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <vector>

#include "tests/net/raw_peer.h"

struct Counts {
    int spawned;
    int collected;
    std::vector<int> exits;
    bool operator==(const Counts &o) const {
        return spawned == o.spawned && collected == o.collected && exits == o.exits;
    }
};
Counts read_counts();
int balls_in_world();
std::ostream &operator<<(std::ostream &out, const Counts &c);

// A world with the default board's statistics (8 slots) for the network code, without the
// board's colliders; the balls it is given stay where they are unless a test steps it.
class NetFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void set_counts(const Counts &c);
};

// The real server listening on a port the system picks.
class ServerFixture : public NetFixture {
protected:
    void SetUp() override;
    // Reads HELLO and SYNC.
    static void read_greeting(RawSocket *c);
    // A client that has read the greeting and the first PING.
    RawSocket greeted_client();
    // True while a client is served: the world ends at the middle of the board.
    bool serving();

    int port = 0;
};

// The real client, with a raw listener standing in for the server.
class ClientFixture : public NetFixture {
protected:
    // No server to come back to: a thread left running reconnects in vain and quits promptly.
    void TearDown() override;
    // client_connect to the raw server, left running while the test plays the server.
    std::future<bool> connect_in_background();
    // Connects the client while the raw server answers with `greet`; the client's result.
    bool connect_with(const Bytes &greet, RawSocket *server_end);
    // A connected client whose first PING has been read.
    RawSocket connected_client(const Counts &counts = {0, 0, std::vector<int>(8)});
    // Disconnects the way a server that hangs up on BYE sees it, so that the receive thread
    // ends at once.
    void disconnect(RawSocket *server_end);

    RawListener listener;
};

#endif  // TESTS_NET_NET_FIXTURE_H_
