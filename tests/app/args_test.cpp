// The command line: what each argument does to the options, and the exact messages on the
// exact streams when start-up must stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/args.h"

namespace {

// Holds what one parse produced: the result, the options, and everything written to standard
// output and standard error while it ran.
struct Parsed {
    bool ok;
    Options opts;
    std::string host;  // the host outlives the argument strings
    std::string out, err;
};

// Takes the arguments by value and prepends the program name, so {"-p", "80"} becomes argc 3 with
// argv "tumbra -p 80". Both streams are captured around the call, and the host is copied out
// before the local strings it may point into are destroyed on return.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tumbra");
    std::vector<char *> argv;
    for (std::string &a : args) {
        // The pointers stay valid only because args is not resized after this loop; the insert
        // above must come first.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The count excludes the trailing nullptr, which is there only so that argv ends as a real
    // command line would.
    p.ok = parse_args(static_cast<int>(args.size()), argv.data(), &p.opts);
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    p.host = p.opts.host;
    return p;
}

// The messages are compared byte for byte, so this text must match the program's usage line
// exactly, newline included.
const char *const USAGE = "Usage: tumbra [-s|-c <host|ip>] [-p <port>] [-h]\n";

// With no arguments the program is a server for localhost on port 1234 with no port given; each
// row states what changes from that.
TEST(ArgsTest, AcceptedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool server;
        const char *host;
        bool port_given;
        long port;
    };
    const Case cases[] = {
        {{}, true, "localhost", false, 1234},
        {{"-c"}, false, "localhost", false, 1234},
        {{"-c", "box.example"}, false, "box.example", false, 1234},
        {{"-c", "-p", "4000"}, false, "localhost", true, 4000},     // "-p" is no host
        {{"-c", "10.0.0.2", "-s"}, true, "10.0.0.2", false, 1234},  // the later option wins
        {{"-s", "-c"}, false, "localhost", false, 1234},
        {{"-p", "80x"}, true, "localhost", true, 80},  // the leading number
        {{"-p", "1"}, true, "localhost", true, 1},
        {{"-p", "65535"}, true, "localhost", true, 65535},
        {{"-p", "7", "-p", "8"}, true, "localhost", true, 8},
    };
    for (const Case &tc : cases) {
        std::string line;
        for (const std::string &a : tc.args) {
            line += a + " ";
        }
        // The arguments are joined with a space after each, so the empty command line traces as an
        // empty string.
        SCOPED_TRACE(line);
        Parsed p = parse(tc.args);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.opts.server_mode, tc.server);
        EXPECT_EQ(p.host, tc.host);
        EXPECT_EQ(p.opts.port_given, tc.port_given);
        EXPECT_EQ(p.opts.port, tc.port);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, "");
    }
}

// "-h" and an unknown dash option print the usage on standard output. A stray word prints the
// reason and then the usage on standard error. A bad port prints only the reason on standard
// error.
TEST(ArgsTest, RefusedCommandLinesSayWhyOnTheRightStream) {
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    };
    const std::string usage = USAGE;
    const Case cases[] = {
        {{"-h"}, usage, ""},
        {{"-sc"}, "", "unexpected argument: -sc\n" + usage},
        {{"server"}, "", "unexpected argument: server\n" + usage},
        {{"-"}, "", "unexpected argument: -\n" + usage},
        {{""}, "", "unexpected argument: \n" + usage},
        {{"-q"}, usage, "unrecognized argument: -q\n"},
        {{"-p"}, "", "-p must be followed by a port number\n"},
        {{"-p", "port"}, "", "-p must be followed by a port number\n"},
        {{"-p", "-5"}, "", "-p must be followed by a port number\n"},
        {{"-p", "0"}, "", "-p 0 refused: a port lies in 1..65535\n"},
        {{"-p", "65536"}, "", "-p 65536 refused: a port lies in 1..65535\n"},
        {{"-p", "99999999999999999999"},
         "",
         "-p 99999999999999999999 refused: a port lies in 1..65535\n"},
        {{"-s", "-h", "-x"}, usage, ""},  // stops at the first refusal
    };
    for (const Case &tc : cases) {
        // Only the first argument is traced, and an empty command line is traced as an empty
        // string.
        SCOPED_TRACE(tc.args.empty() ? "" : tc.args[0] + " ...");
        Parsed p = parse(tc.args);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.out, tc.out);
        EXPECT_EQ(p.err, tc.err);
    }
}

// A given -p wins over any setting. Without it, the setting must lie in 1..65535, or a "game.cfg:"
// refusal goes to standard error.
TEST(ArgsTest, PortOptionDecidesOverTheSetting) {
    struct Case {
        bool given;
        long option;
        int setting;
        bool ok;
        int port;
        const char *err;
    };
    const Case cases[] = {
        {false, 1234, 1234, true, 1234, ""},
        {false, 1234, 5000, true, 5000, ""},
        {true, 6000, 5000, true, 6000, ""},
        {true, 6000, 70000, true, 6000, ""},  // a bad setting does not matter under -p
        {false, 1234, 0, false, -1, "game.cfg: port 0 refused: a port lies in 1..65535\n"},
        {false, 1234, 70000, false, -1, "game.cfg: port 70000 refused: a port lies in 1..65535\n"},
        {false, 1234, -3, false, -1, "game.cfg: port -3 refused: a port lies in 1..65535\n"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.given << " " << tc.option << " " << tc.setting);
        Options opts;
        opts.port_given = tc.given;
        opts.port = tc.option;
        // The -1 shows that choose_port leaves the port unwritten when it refuses.
        int port = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(choose_port(opts, tc.setting, &port), tc.ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), tc.err);
        EXPECT_EQ(port, tc.port);
    }
}

}  // namespace
