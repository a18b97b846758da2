// Two peer processes on loopback: the server spawns balls, the client collects them. At the end
// the server's counts, its slots and the client's COLLECT reports agree, and every spawned ball
// is accounted for.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/portability/clock.h"

namespace {

// One driver process with its standard input on a pipe, and its standard output and error on
// another.
class Peer {
public:
    explicit Peer(const std::vector<std::string> &args) {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[1]);
            close(out[0]);
            std::vector<char *> argv;
            std::string path = PEER_DRIVER;
            argv.push_back(path.data());
            std::vector<std::string> copy = args;
            for (std::string &a : copy) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }

    ~Peer() {
        if (to_ >= 0) {
            close(to_);
        }
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(from_);
    }

    void command(const std::string &line) {
        std::string l = line + "\n";
        ASSERT_EQ(write(to_, l.data(), l.size()), ssize_t(l.size()));
    }

    // The next output line that begins with prefix (earlier lines are kept in lines()); false
    // when none comes in time.
    bool wait_line(const std::string &prefix, std::string *line, int timeout_ms = 10000) {
        uint32_t start = get_time_msec();
        for (;;) {
            for (; seen_ < lines_.size(); seen_++) {
                if (lines_[seen_].compare(0, prefix.size(), prefix) == 0) {
                    *line = lines_[seen_++];
                    return true;
                }
            }
            int left = timeout_ms - int(get_time_msec() - start);
            if (left <= 0 || !read_more(left)) {
                return false;
            }
        }
    }

    // Ends the input, reads the rest of the output and returns the exit status.
    int finish(int timeout_ms = 20000) {
        close(to_);
        to_ = -1;
        uint32_t start = get_time_msec();
        while (read_more(std::max(1, timeout_ms - int(get_time_msec() - start)))) {
        }
        int status = -1;
        if (waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::vector<std::string> &lines() const { return lines_; }

    // The lines so far that begin with prefix.
    int count_lines(const std::string &prefix) const {
        int n = 0;
        for (const std::string &l : lines_) {
            n += l.compare(0, prefix.size(), prefix) == 0;
        }
        return n;
    }

    // Reads what has arrived so far.
    void read_pending() {
        while (read_more(0)) {
        }
    }

private:
    // Reads what arrives within the time; false at the end of the output or on time-out.
    bool read_more(int timeout_ms) {
        pollfd p = {from_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) {
            return false;
        }
        char buf[4096];
        ssize_t n = read(from_, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        partial_.append(buf, n);
        for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t seen_ = 0;
};

struct PeerStats {
    std::string line;
    int spawned = -1;
    int collected = -1;
    std::vector<int> slots;
    int balls = -1;
    int above = -1;
    int fell = -1;
    int outside = -1;
    int over = -1;  // above the middle of the board
};

PeerStats ask_stats(Peer *peer) {
    peer->command("stats");
    std::string line;
    PeerStats s;
    if (!peer->wait_line("stats: ", &line)) {
        ADD_FAILURE() << "no stats";
        return s;
    }
    s.line = line;
    std::istringstream in(line);
    std::string word;
    in >> word >> word >> s.spawned >> word >> s.collected >> word;
    while (in >> word && word != "balls") {
        s.slots.push_back(std::stoi(word));
    }
    in >> s.balls >> word >> s.above >> word >> s.fell >> word >> s.outside >> word >> s.over;
    return s;
}

int sum(const std::vector<int> &v) {
    int total = 0;
    for (int x : v) {
        total += x;
    }
    return total;
}

// A server and its client, each with the arguments given beyond its own, connected at once or
// when the test says.
struct Session {
    explicit Session(const std::vector<std::string> &extra = {}, bool join_now = true)
        : server(with({"-s", "-p", "0"}, extra)), extra(extra) {
        std::string line;
        EXPECT_TRUE(server.wait_line("listening on port: ", &line));
        port = line.substr(line.rfind(' ') + 1);
        if (join_now) {
            join();
        }
    }

    void join() {
        client = std::make_unique<Peer>(with({"-c", "127.0.0.1", "-p", port}, extra));
        std::string line;
        EXPECT_TRUE(client->wait_line("connected, server greeting: TUMBRA/1.0", &line));
        EXPECT_TRUE(client->wait_line("got message: SYNC", &line));
    }

    static std::vector<std::string> with(std::vector<std::string> args,
                                         const std::vector<std::string> &extra) {
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Until no ball is left in the server's half or above the client's slots and every report
    // is in, or a minute has passed; false then.
    bool settle(int spawned, PeerStats *on_server, PeerStats *on_client) {
        uint32_t start = get_time_msec();
        do {
            *on_server = ask_stats(&server);
            *on_client = ask_stats(client.get());
            if (on_server->over == 0 && on_client->above == 0 && on_client->spawned == spawned &&
                on_server->collected == on_client->collected) {
                return true;
            }
            sleep_msec(50);
        } while (get_time_msec() - start < 60000);
        return false;
    }

    // Both quit; their output is printed when the test failed.
    void finish() {
        client->command("quit");
        EXPECT_EQ(client->finish(), 0);
        std::string line;
        EXPECT_TRUE(server.wait_line("got message: BYE", &line));
        server.command("quit");
        EXPECT_EQ(server.finish(), 0);
        if (testing::Test::HasFailure()) {
            for (const Peer *peer : {&server, client.get()}) {
                printf("---- %s output\n", peer == &server ? "server" : "client");
                for (const std::string &l : peer->lines()) {
                    printf("%s\n", l.c_str());
                }
            }
        }
    }

    Peer server;
    std::unique_ptr<Peer> client;
    std::vector<std::string> extra;
    std::string port;
};

// The COLLECT reports the client sent, by slot.
std::vector<int> reported_slots(const Peer &client, size_t slots) {
    std::vector<int> reported(slots);
    for (const std::string &l : client.lines()) {
        int slot;
        if (sscanf(l.c_str(), "sending collect msg, slot: %d", &slot) == 1 && slot >= 0 &&
            slot < static_cast<int>(slots)) {
            reported[slot]++;
        }
    }
    return reported;
}

void expect_same_counts(const PeerStats &on_server, const PeerStats &on_client) {
    EXPECT_EQ(on_client.spawned, on_server.spawned);
    EXPECT_EQ(on_client.collected, on_server.collected);
    EXPECT_EQ(on_client.slots, on_server.slots);
    EXPECT_EQ(sum(on_server.slots), on_server.collected);
}

TEST(TwoPeers, TheClientCollectsWhatTheServerSpawns) {
    constexpr int BALLS = 20;
    Peer server({"-s", "-p", "0"});
    std::string line;
    ASSERT_TRUE(server.wait_line("listening on port: ", &line));
    std::string port = line.substr(line.rfind(' ') + 1);

    Peer client({"-c", "127.0.0.1", "-p", port});
    ASSERT_TRUE(client.wait_line("connected, server greeting: TUMBRA/1.0", &line));
    ASSERT_TRUE(client.wait_line("got message: SYNC", &line));

    // Until every ball has gone through the slots and every report has arrived.
    server.command("spawn " + std::to_string(BALLS));
    PeerStats on_server, on_client;
    uint32_t start = get_time_msec();
    do {
        on_server = ask_stats(&server);
        on_client = ask_stats(&client);
    } while ((on_server.balls != 0 || on_client.above != 0 || on_client.spawned < BALLS ||
              on_server.collected != on_client.collected) &&
             get_time_msec() - start < 90000);
    SCOPED_TRACE("server " + on_server.line + ", client " + on_client.line);
    printf("server %s\nclient %s\n", on_server.line.c_str(), on_client.line.c_str());

    EXPECT_EQ(on_server.spawned, BALLS);
    EXPECT_EQ(on_server.balls, 0) << "the server handed every ball down";
    EXPECT_EQ(on_client.balls + on_client.fell, BALLS) << "no ball lost between the worlds";
    EXPECT_EQ(sum(on_server.slots), on_server.collected);
    EXPECT_LE(on_server.collected, BALLS) << "each ball counted once";
    // A ball that leaves the board through a pane misses the slots (the physics lets a few
    // through in a crowd): it must have fallen off the client's world, or lie off the board.
    EXPECT_LE(BALLS - on_server.collected, on_client.fell + on_client.outside);
    EXPECT_EQ(on_client.spawned, BALLS) << "one SPAWN per ball";
    EXPECT_EQ(on_client.collected, on_server.collected);
    EXPECT_EQ(on_client.slots, on_server.slots);

    client.command("quit");
    EXPECT_EQ(client.finish(), 0);
    ASSERT_TRUE(server.wait_line("got message: BYE", &line));
    server.command("quit");
    EXPECT_EQ(server.finish(), 0);

    if (testing::Test::HasFailure()) {
        for (const Peer *peer : {&server, &client}) {
            printf("---- %s output\n", peer == &server ? "server" : "client");
            for (const std::string &l : peer->lines()) {
                printf("%s\n", l.c_str());
            }
        }
    }

    // The server's slots are exactly the client's COLLECT reports.
    EXPECT_EQ(reported_slots(client, on_server.slots.size()), on_server.slots);
    int passed = 0, received = 0;
    for (const std::string &l : server.lines()) {
        passed += l.rfind("passing ball: ", 0) == 0;
    }
    for (const std::string &l : client.lines()) {
        received += l == "got ball of type: 2";
    }
    EXPECT_GE(passed, BALLS);
    EXPECT_EQ(received, passed) << "every ball handed down arrived";
}

// A session of more balls than the client's world may hold: the balls collected long ago lie
// on the floor beneath the slots and give way, the oldest first, to the balls the server sends
// down round after round. None is dropped, and both sides keep the same counts.
TEST(TwoPeers, ASessionOfMoreBallsThanTheBoundDropsNone) {
    constexpr int BOUND = 100, HEAP = 80, ROUNDS = 3, PER_ROUND = 30;
    Session session({"-f", std::to_string(BOUND)});
    session.client->command("heap " + std::to_string(HEAP));
    for (int round = 0; round < ROUNDS; round++) {
        // The next round once nearly all of this one lies beneath the slots, whatever the
        // machine's speed: never much more than a round in play.
        session.server.command("spawn " + std::to_string(PER_ROUND) + " 3");
        uint32_t start = get_time_msec();
        while ((ask_stats(&session.server).balls + ask_stats(session.client.get()).above >
                PER_ROUND / 10) &&
               get_time_msec() - start < 30000) {
            sleep_msec(50);
        }
    }
    PeerStats on_server, on_client;
    ASSERT_TRUE(session.settle(ROUNDS * PER_ROUND, &on_server, &on_client))
        << "server " << on_server.line << ", client " << on_client.line;
    printf("server %s\nclient %s\n", on_server.line.c_str(), on_client.line.c_str());
    EXPECT_EQ(on_server.spawned, ROUNDS * PER_ROUND);
    expect_same_counts(on_server, on_client);
    session.client->read_pending();
    EXPECT_EQ(session.client->count_lines("dropped PASS_BALL"), 0);
    // The balls that came in and are neither in the world, nor went back up, nor fell off it
    // gave way beneath the slots.
    const int gave_way = HEAP + session.client->count_lines("got ball of type: ") -
                         session.client->count_lines("passing ball: ") - on_client.fell -
                         on_client.balls;
    printf("gave way: %d\n", gave_way);
    EXPECT_GT(gave_way, 0);
    session.finish();
}

// Hundreds of rubber balls dropped in quick rounds cross the middle side by side, and some
// bounce back up across it and down again: every ball each side hands over is taken by the
// other, and both keep the same counts.
TEST(TwoPeers, BallsCrossingTogetherAndBackAreAllTaken) {
    constexpr int ROUNDS = 3, PER_ROUND = 80;
    Session session;
    for (int round = 0; round < ROUNDS; round++) {
        session.server.command("spawn " + std::to_string(PER_ROUND) + " 0");
        std::string line;
        ASSERT_TRUE(session.server.wait_line("passing ball: ", &line));  // the round is falling
    }
    PeerStats on_server, on_client;
    ASSERT_TRUE(session.settle(ROUNDS * PER_ROUND, &on_server, &on_client))
        << "server " << on_server.line << ", client " << on_client.line;
    printf("server %s\nclient %s\n", on_server.line.c_str(), on_client.line.c_str());
    expect_same_counts(on_server, on_client);
    session.server.read_pending();
    session.client->read_pending();
    const int down = session.server.count_lines("passing ball: ");
    const int up = session.client->count_lines("passing ball: ");
    printf("handed down %d, up %d\n", down, up);
    EXPECT_GT(up, 0) << "some bounced back up across the middle";
    for (Peer *peer : {&session.server, session.client.get()}) {
        EXPECT_EQ(peer->count_lines("dropped PASS_BALL"), 0);
    }
    EXPECT_EQ(session.client->count_lines("got ball of type: "), down);
    session.finish();
}

// Balls so small that they bounce from the floor back up across the middle: a ball counted in a
// client slot stays in the client's world, instead of going up to the server, which would hand
// it down again as a new ball to be counted once more. Neither side counts more than it spawned.
TEST(TwoPeers, BallsBouncingBackUpFromTheSlotsAreCountedOnce) {
    constexpr int BALLS = 100;
    Session session({"-k", "ball_rad=0.05"});
    session.server.command("spawn " + std::to_string(BALLS) + " 0");
    PeerStats on_server, on_client;
    ASSERT_TRUE(session.settle(BALLS, &on_server, &on_client))
        << "server " << on_server.line << ", client " << on_client.line;
    printf("server %s\nclient %s\n", on_server.line.c_str(), on_client.line.c_str());
    EXPECT_LE(on_server.collected, BALLS);
    expect_same_counts(on_server, on_client);
    session.client->read_pending();
    EXPECT_EQ(session.client->count_lines("sending collect msg, slot: "), on_server.collected);
    session.finish();
}

// The server quits while its balls cross the client's half, slowed down there, and a new server
// starts on its port: the client comes back to it and lets the old balls go, so the new server
// counts only the balls it spawned, and both keep the same counts.
TEST(TwoPeers, AClientBackWithANewServerReportsNoneOfTheOldBalls) {
    constexpr int OLD_BALLS = 20, NEW_BALLS = 10;
    auto first = std::make_unique<Peer>(std::vector<std::string>{"-s", "-p", "0"});
    std::string line;
    ASSERT_TRUE(first->wait_line("listening on port: ", &line));
    const std::string port = line.substr(line.rfind(' ') + 1);
    Peer client({"-c", "127.0.0.1", "-p", port});
    ASSERT_TRUE(client.wait_line("got message: SYNC", &line));
    client.command("timescale 0.05");
    first->command("spawn " + std::to_string(OLD_BALLS) + " 3");
    uint32_t start = get_time_msec();
    while (ask_stats(&client).above < OLD_BALLS / 2 && get_time_msec() - start < 30000) {
        sleep_msec(50);
    }
    const PeerStats before = ask_stats(&client);
    ASSERT_GE(before.above, OLD_BALLS / 2) << before.line;
    first->command("quit");
    EXPECT_EQ(first->finish(), 0);
    first.reset();

    Peer second({"-s", "-p", port});
    ASSERT_TRUE(second.wait_line("listening on port: ", &line));
    ASSERT_TRUE(client.wait_line("connected, server greeting: TUMBRA/1.0", &line, 30000));
    ASSERT_TRUE(client.wait_line("got message: SYNC", &line));
    client.command("timescale 1");
    second.command("spawn " + std::to_string(NEW_BALLS) + " 3");
    PeerStats on_server, on_client;
    start = get_time_msec();
    do {
        on_server = ask_stats(&second);
        on_client = ask_stats(&client);
    } while ((on_server.balls != 0 || on_client.above != 0 || on_client.spawned != NEW_BALLS ||
              on_server.collected != on_client.collected) &&
             get_time_msec() - start < 60000);
    printf("before: client %s\nserver %s\nclient %s\n", before.line.c_str(), on_server.line.c_str(),
           on_client.line.c_str());
    EXPECT_EQ(on_server.spawned, NEW_BALLS);
    EXPECT_LE(on_server.collected, NEW_BALLS);
    expect_same_counts(on_server, on_client);

    client.command("quit");
    EXPECT_EQ(client.finish(), 0);
    second.command("quit");
    EXPECT_EQ(second.finish(), 0);
}

// The server alone counts the first balls in its slots while the rest still bounce, then the
// client joins: from the counts it is greeted with on, only the client's slots count, and the
// balls the server counted stay with the server instead of going down to be counted again. At
// rest both show the same counts, never more than were spawned.
TEST(TwoPeers, AClientJoiningWhileTheBallsBounceShowsTheServersCounts) {
    constexpr int BALLS = 150;
    Session session({}, false);
    session.server.command("spawn " + std::to_string(BALLS) + " 0");
    uint32_t start = get_time_msec();
    PeerStats alone;
    do {
        alone = ask_stats(&session.server);
    } while (alone.collected < BALLS / 5 && get_time_msec() - start < 30000);
    ASSERT_GE(alone.collected, BALLS / 5) << alone.line;
    session.join();
    PeerStats on_server, on_client;
    ASSERT_TRUE(session.settle(BALLS, &on_server, &on_client))
        << "server " << on_server.line << ", client " << on_client.line;
    printf("alone %s\nserver %s\nclient %s\n", alone.line.c_str(), on_server.line.c_str(),
           on_client.line.c_str());
    EXPECT_LE(on_server.collected, BALLS);
    expect_same_counts(on_server, on_client);
    session.finish();
}

// Balls fast enough to cross the middle and then a slot within one of the server's frames (a
// board of one row, whose middle lies 1.5 units above where the slots count, and frames that
// simulate four times their time): the server's slots do not count them, the client counts
// them as they arrive beneath its slots, and the server's counts are exactly the client's
// reports.
TEST(TwoPeers, FastBallsCrossingTheMiddleAtTheSlotsAreCountedByTheClientAlone) {
    constexpr int BALLS = 60;
    Session session({"-k", "rows=1", "-k", "row_dist=3"});
    session.server.command("timescale 4");
    session.server.command("spawn " + std::to_string(BALLS) + " 0");
    PeerStats on_server, on_client;
    ASSERT_TRUE(session.settle(BALLS, &on_server, &on_client))
        << "server " << on_server.line << ", client " << on_client.line;
    printf("server %s\nclient %s\n", on_server.line.c_str(), on_client.line.c_str());
    expect_same_counts(on_server, on_client);
    EXPECT_LE(on_server.collected, BALLS);
    session.client->read_pending();
    EXPECT_EQ(reported_slots(*session.client, on_server.slots.size()), on_server.slots);
    // Handed down beneath the slots: the lowest point of the ball below them.
    int beneath = 0;
    for (const std::string &l : session.server.lines()) {
        float x, y, z;
        beneath += sscanf(l.c_str(), "passing ball: [%f, %f, %f]", &x, &y, &z) == 3 && y < 0;
    }
    printf("handed down beneath the slots: %d\n", beneath);
    EXPECT_GT(beneath, 0);
    session.finish();
}

}  // namespace
