/*
 * Tests of the config table: text files of "key value" lines are loaded into a table that typed
 * getters and setters then read and change. Each ConfigTest routes warnings and errors into one
 * string, so every case can check the exact messages a load produced. The fixture's load writes
 * the given text to a file named after the running test and records the path so TearDown can
 * remove it. LinesAreSplitAndTyped is driven by the line_cases table, and each later test covers
 * one rule: malformed lines, line ends, over-long lines, failed loads, getter conversions and the
 * int range.
 */
#include "morva/src/base/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "morva/src/base/log.h"

using namespace morva;

namespace {

// Holds every warning and error text delivered since SetUp, with no separators added, so tests
// compare it to the full expected text, line ends included.
std::string messages;

// Registered through add_log_callback; it only appends, so the order and line ends of the messages
// stay as logged.
void collect_message(const char *msg) {
    messages += msg;
}

// EXPECT_FLOAT_EQ allows a few units in the last place, so values such as 2.9f, read back from a
// float or from parsed text, compare without an explicit tolerance.
void expect_vector(const Vector4 &v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

class ConfigTest : public ::testing::Test {
protected:
    // Destroying the targets first drops any left by an earlier test, so each message reaches
    // collect_message only once.
    void SetUp() override {
        destroy_log_targets();
        messages.clear();
        add_log_callback(collect_message, LOG_WARNING | LOG_ERROR);
    }
    void TearDown() override {
        // The targets go before the files, so nothing logs into this test's string after the case
        // ends.
        destroy_log_targets();
        for (const std::string &path : written) {
            remove(path.c_str());
        }
    }

    // Writes the text to a file of this test's own (cases may run side by side in one
    // directory) and loads it into cfg.
    std::string load(const std::string &text, const char *suffix = ".cfg") {
        // Two loads in one test need different suffixes, or the second would overwrite the first
        // file, as in LaterLinesAndLaterFilesWin.
        std::string path =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
        std::ofstream(path, std::ios::binary) << text;
        written.push_back(path);
        // EXPECT rather than ASSERT, so the case goes on and still gets the path it needs for the
        // message texts.
        EXPECT_TRUE(cfg.load(path.c_str()));
        return path;
    }

    // The "<missing>" sentinel survives only when get_string refuses, so an absent key is told
    // apart from a key whose text is empty.
    std::string text_of(const char *key) {
        std::string text = "<missing>";
        cfg.get_string(key, &text);
        return text;
    }

    // A plain value, so a case resets the table with cfg = config().
    config cfg;
    // Every path load wrote, for TearDown to remove.
    std::vector<std::string> written;
};

// Which typed read the text must allow: VECTOR and TRUTH name the getter that has to succeed, and
// STRING means every numeric and truth getter must refuse.
enum Kind { VECTOR, TRUTH, STRING };

// One table row: the input line, the key and text it must yield, and its expected type and value.
struct LineCase {
    const char *line;
    const char *key;
    Kind kind;
    const char *text;
    float x, y, z, w;  // the vector, or 1/0 for a truth value
};

// Numbers follow the decimal grammar only: sign, digits, fraction, exponent.
const LineCase line_cases[] = {
    {"xres 800", "xres", VECTOR, "800", 800, 800, 800, 1},
    {"xres=800", "xres", VECTOR, "800", 800, 800, 800, 1},
    {"xres : 800", "xres", VECTOR, "800", 800, 800, 800, 1},
    {" \txres := \t800", "xres", VECTOR, "800", 800, 800, 800, 1},
    {"color 1, 0.5", "color", VECTOR, "1, 0.5", 1, 0.5, 0.5, 1},
    {"color 1 0 0 0.5 9", "color", VECTOR, "1 0 0 0.5 9", 1, 0, 0, 0.5},
    {"color 1,2,,3", "color", VECTOR, "1,2,,3", 1, 2, 3, 1},
    {"v 1 2 x", "v", VECTOR, "1 2 x", 1, 2, 2, 1},
    {"mode 3d", "mode", VECTOR, "3d", 3, 3, 3, 1},
    {"n -1.5e2", "n", VECTOR, "-1.5e2", -150, -150, -150, 1},
    {"n +2.5E-1", "n", VECTOR, "+2.5E-1", 0.25, 0.25, 0.25, 1},
    {"n .5 5.", "n", VECTOR, ".5 5.", 0.5, 5, 5, 1},
    {"n 1e", "n", VECTOR, "1e", 1, 1, 1, 1},
    {"n 0x10", "n", VECTOR, "0x10", 0, 0, 0, 1},
    {"tex nano.png", "tex", STRING, "nano.png", 0, 0, 0, 0},
    {"n inf", "n", STRING, "inf", 0, 0, 0, 0},
    {"n . 5", "n", STRING, ". 5", 0, 0, 0, 0},
    {"n -x", "n", STRING, "-x", 0, 0, 0, 0},
    {"fullscreen = false", "fullscreen", TRUTH, "false", 0, 0, 0, 0},
    {"sky yes", "sky", TRUTH, "yes", 1, 0, 0, 0},
    {"sky true", "sky", TRUTH, "true", 1, 0, 0, 0},
    {"sky no", "sky", TRUTH, "no", 0, 0, 0, 0},
    {"fullscreen = false # off", "fullscreen", STRING, "false ", 0, 0, 0, 0},
    {"sky True", "sky", STRING, "True", 0, 0, 0, 0},
    {"sky YES", "sky", STRING, "YES", 0, 0, 0, 0},
    {"sky on", "sky", STRING, "on", 0, 0, 0, 0},
    {"= 5", "", VECTOR, "5", 5, 5, 5, 1},
    {"path /tmp/a b \t", "path", STRING, "/tmp/a b \t", 0, 0, 0, 0},
    {"k\xc3\xa9y\xa0x v\xa0", "k\xc3\xa9y\xa0x", STRING, "v\xa0", 0, 0, 0, 0},
};

// Each row is one line of its own file. Worked rows: "color 1, 0.5" gives (1, 0.5, 0.5, 1),
// because a missing component repeats the last number read and w becomes 1; "1 0 0 0.5 9" keeps
// four numbers; "1 2 x" and "3d" stop at the first non-number. "# off" is cut from "fullscreen =
// false # off", but the space before it stays, so the text "false " is no truth value.
TEST_F(ConfigTest, LinesAreSplitAndTyped) {
    for (const LineCase &c : line_cases) {
        SCOPED_TRACE(c.line);
        // A fresh table per row, so no key from an earlier row can answer for this one.
        cfg = config();
        load(std::string(c.line) + "\n");
        // No row is malformed, so no row may log anything.
        EXPECT_EQ(messages, "");
        EXPECT_EQ(text_of(c.key), c.text);

        // Sentinels that no row produces, so the STRING rows prove that a refused getter leaves
        // its output untouched.
        Vector4 v(-7, -7, -7, -7);
        bool flag = true;
        float number = -7;
        switch (c.kind) {
            case VECTOR:
                // ASSERT ends the whole test at the first failing row; SCOPED_TRACE shows which
                // line it was.
                ASSERT_TRUE(cfg.get_vector(c.key, &v));
                expect_vector(v, c.x, c.y, c.z, c.w);
                break;
            case TRUTH:
                ASSERT_TRUE(cfg.get_bool(c.key, &flag));
                // For TRUTH rows, x holds 1 for true and 0 for false.
                EXPECT_EQ(flag, c.x != 0);
                break;
            case STRING:
                EXPECT_FALSE(cfg.get_vector(c.key, &v));
                EXPECT_FALSE(cfg.get_bool(c.key, &flag));
                EXPECT_FALSE(cfg.get_float(c.key, &number));
                expect_vector(v, -7, -7, -7, -7);
                EXPECT_TRUE(flag);
                EXPECT_EQ(number, -7);
                break;
        }
    }
}

TEST_F(ConfigTest, MalformedLinesAreReportedByNumberAndSkipped) {
    std::string path = load(
        "# settings\n"
        "\n"
        "border\n"
        "border =\n"
        "  \t \n"
        "rows 3 # three\n"
        "  # indented comment\n"
        "x:=\t\n"
        "columns 4");
    // Each message holds the path as given to load and ends in its own line feed.
    EXPECT_EQ(messages, "malformed config file: " + path + " line: 3\n" +
                            "malformed config file: " + path + " line: 4\n" +
                            "malformed config file: " + path + " line: 8\n");
    // A malformed line adds no entry, not even one with empty text.
    EXPECT_EQ(text_of("border"), "<missing>");
    EXPECT_EQ(text_of("x"), "<missing>");
    int rows = 0;
    int columns = 0;
    // "rows 3 # three" still reads as the int 3 once its trailing comment is cut.
    EXPECT_TRUE(cfg.get_int("rows", &rows));
    EXPECT_EQ(rows, 3);
    // The last line has no line end and is still read.
    EXPECT_TRUE(cfg.get_int("columns", &columns));
    EXPECT_EQ(columns, 4);
}

TEST_F(ConfigTest, CarriageReturnBelongsToTheLineEndOnlyBeforeALineFeed) {
    // Only the "\r" of "\r\n" is dropped: "x\ry" keeps its inner carriage return, and the final
    // "z\r" keeps its own because no line feed follows it.
    load("a x\r\nb 2\r\nc x\ry\nd z\r");
    EXPECT_EQ(text_of("a"), "x");
    EXPECT_EQ(text_of("b"), "2");
    EXPECT_EQ(text_of("c"), "x\ry");
    EXPECT_EQ(text_of("d"), "z\r");
}

TEST_F(ConfigTest, NulEndsTheTextOfItsLine) {
    load(std::string("a x\0b 2\nc 3\n", 12));
    EXPECT_EQ(messages, "");
    EXPECT_EQ(text_of("a"), "x");
    EXPECT_EQ(text_of("b"), "<missing>");
    EXPECT_EQ(text_of("c"), "3");
}

TEST_F(ConfigTest, OverLongLineIsCutAndItsRestIsNeverALine) {
    // The first 511 characters are kept; "ghost 1" starts right after them.
    std::string head = "long " + std::string(CONFIG_LINE_SIZE - 1 - 5, 'x');
    // Also CONFIG_LINE_SIZE - 1 characters, but followed directly by "\r\n", so this line fits and
    // gets no warning.
    std::string exact = "exact " + std::string(CONFIG_LINE_SIZE - 1 - 6, 'y');
    std::string path = load(head + "ghost 1\n" + "next 5\n" + exact + "\r\n" + "bad\n");

    EXPECT_EQ(messages, "config line too long, rest ignored: " + path + " line: 1\n" +
                            "malformed config file: " + path + " line: 4\n");
    EXPECT_EQ(text_of("long"), head.substr(5));
    EXPECT_EQ(text_of("ghost"), "<missing>");
    EXPECT_EQ(text_of("next"), "5");
    EXPECT_EQ(text_of("exact"), exact.substr(6));
}

TEST_F(ConfigTest, LaterLinesAndLaterFilesWin) {
    // The second load adds to the table without clearing it: "a" keeps the value of its later line
    // in the first file, and "b" is replaced by the second file.
    load("a 1\nb 1\na 2\n", "-first.cfg");
    load("b 3\nc 4\n", "-second.cfg");
    EXPECT_EQ(text_of("a"), "2");
    EXPECT_EQ(text_of("b"), "3");
    EXPECT_EQ(text_of("c"), "4");
}

// A failed open returns false and leaves every entry that was there before.
TEST_F(ConfigTest, MissingFileFailsAndLeavesTheTable) {
    cfg.set_float("kept", 1);
    EXPECT_FALSE(cfg.load("no-such-file.cfg"));
    EXPECT_EQ(messages, "failed to open config file: no-such-file.cfg\n");
    float kept = 0;
    EXPECT_TRUE(cfg.get_float("kept", &kept));
    EXPECT_EQ(kept, 1);
}

// Only a regular file that reads to its end loads: a directory opens but reads nothing, and a
// read that fails is no end of the file. Either is an error and leaves the table as it was.
TEST_F(ConfigTest, DirectoriesAndFailedReadsFailAndLeaveTheTable) {
    // Named after the test, so parallel cases in one directory never share it.
    const std::string dir = "DirectoriesAndFailedReadsFailAndLeaveTheTable.d";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {dir, "failed to open config file: " + dir + "\n"},
        // A regular file of the process's memory, whose first page is not mapped.
        {"/proc/self/mem", "failed to read config file: /proc/self/mem\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Each case starts from a table that holds only "kept", so the check shows the failed load
        // removed or changed nothing.
        cfg = config();
        cfg.set_float("kept", 1);
        // Clearing per case, so each message is checked on its own.
        messages.clear();
        EXPECT_FALSE(cfg.load(c.path.c_str()));
        EXPECT_EQ(messages, c.message);
        float kept = 0;
        EXPECT_TRUE(cfg.get_float("kept", &kept));
        EXPECT_EQ(kept, 1);
    }
    rmdir(dir.c_str());
}

// "Rows" and "rows" are different keys; the refused get_int leaves the default 12.
TEST_F(ConfigTest, KeysAreCaseSensitive) {
    load("Rows 4\n");
    int rows = 12;
    EXPECT_FALSE(cfg.get_int("rows", &rows));
    EXPECT_EQ(rows, 12);
}

// Each getter on each type, with a sentinel default that must survive a refusal.
TEST_F(ConfigTest, GettersConvertOrLeaveTheDefault) {
    cfg.set_float("num", 2.9f);
    cfg.set_float("neg", -2.9f);
    cfg.set_float("tiny", 0.00005f);
    cfg.set_vector("vec", Vector4(-0.5f, 2, 3, 4));
    cfg.set_string("str", "nano.png");
    cfg.set_bool("yes", true);
    cfg.set_bool("no", false);

    float f = -7;
    EXPECT_TRUE(cfg.get_float("num", &f));
    EXPECT_FLOAT_EQ(f, 2.9f);
    EXPECT_TRUE(cfg.get_float("vec", &f));
    EXPECT_FLOAT_EQ(f, -0.5f);
    EXPECT_TRUE(cfg.get_float("yes", &f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(cfg.get_float("no", &f));
    EXPECT_EQ(f, 0.0f);
    // Reset, because the successful reads above changed f.
    f = -7;
    EXPECT_FALSE(cfg.get_float("str", &f));
    EXPECT_FALSE(cfg.get_float("missing", &f));
    EXPECT_EQ(f, -7);

    Vector4 v;
    EXPECT_TRUE(cfg.get_vector("num", &v));
    expect_vector(v, 2.9f, 2.9f, 2.9f, 2.9f);
    EXPECT_TRUE(cfg.get_vector("yes", &v));
    expect_vector(v, 1, 1, 1, 1);
    EXPECT_TRUE(cfg.get_vector("vec", &v));
    expect_vector(v, -0.5f, 2, 3, 4);
    EXPECT_FALSE(cfg.get_vector("str", &v));
    EXPECT_FALSE(cfg.get_vector("missing", &v));
    // The refused reads leave v as the last successful read set it.
    expect_vector(v, -0.5f, 2, 3, 4);

    bool b = true;
    // 0.00005 reads as false while -2.9 reads as true, so a small magnitude counts as false and
    // the sign does not matter.
    EXPECT_TRUE(cfg.get_bool("tiny", &b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(cfg.get_bool("neg", &b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(cfg.get_bool("no", &b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(cfg.get_bool("vec", &b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(cfg.get_bool("str", &b));
    EXPECT_FALSE(cfg.get_bool("missing", &b));
    EXPECT_TRUE(b);

    int i = -7;
    EXPECT_TRUE(cfg.get_int("num", &i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(cfg.get_int("neg", &i));
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(cfg.get_int("vec", &i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(cfg.get_int("yes", &i));
    EXPECT_EQ(i, 1);
    i = -7;
    EXPECT_FALSE(cfg.get_int("str", &i));
    EXPECT_FALSE(cfg.get_int("missing", &i));
    EXPECT_EQ(i, -7);

    // Every type has its text; a truth value set for the first time has an empty one.
    const char *s = nullptr;
    // get_str hands back a pointer to the stored text and does not copy it.
    EXPECT_TRUE(cfg.get_str("str", &s));
    EXPECT_STREQ(s, "nano.png");
    EXPECT_TRUE(cfg.get_str("yes", &s));
    EXPECT_STREQ(s, "");
    EXPECT_FALSE(cfg.get_str("missing", &s));
    // The refused read leaves s at the empty text of "yes".
    EXPECT_STREQ(s, "");
}

TEST_F(ConfigTest, SettersKeepTheTextOfAnEarlierValue) {
    load("speed fast\n");
    // set_float changes the typed value but keeps the loaded text "fast", so text_of and get_float
    // now disagree.
    cfg.set_float("speed", 3);
    EXPECT_EQ(text_of("speed"), "fast");
    float f = 0;
    EXPECT_TRUE(cfg.get_float("speed", &f));
    EXPECT_EQ(f, 3);
    // set_string replaces both the text and the type, so the float read is refused again.
    cfg.set_string("speed", "slow");
    EXPECT_FALSE(cfg.get_float("speed", &f));
    EXPECT_EQ(text_of("speed"), "slow");
}

// Converting such a value to int would be undefined; it keeps the default like a string does.
TEST_F(ConfigTest, IntOutsideTheIntRangeKeepsTheDefault) {
    // 1e10 is above the int range and -1e999 far below it. -2147483648 is exactly the lowest int
    // and is exactly representable as a float, so it is accepted.
    load("big 1e10\nhuge -1e999\nedge -2147483648\n");
    cfg.set_float("nan", NAN);
    int i = 12;
    EXPECT_FALSE(cfg.get_int("big", &i));
    EXPECT_FALSE(cfg.get_int("huge", &i));
    EXPECT_FALSE(cfg.get_int("nan", &i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(cfg.get_int("edge", &i));
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    EXPECT_EQ(i, -2147483647 - 1);
}

// parse_vector is true only when it read at least one number; the leading comma of " ,1" ends the
// read before any number.
TEST(ParseVector, CountsTheNumbersRead) {
    Vector4 v(9, 9, 9, 9);
    EXPECT_FALSE(parse_vector("", &v));
    EXPECT_FALSE(parse_vector(" ,1", &v));
    EXPECT_TRUE(parse_vector("  4 ,\t5", &v));
    // Two numbers read: z repeats the last one and w is 1.
    expect_vector(v, 4, 5, 5, 1);
}

}  // namespace
