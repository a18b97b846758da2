// The world and statistics the network code works on, for the tests of the server, the client
// and the spawning.
#ifndef TESTS_NET_NET_FIXTURE_H_
#define TESTS_NET_NET_FIXTURE_H_

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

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

#endif  // TESTS_NET_NET_FIXTURE_H_
