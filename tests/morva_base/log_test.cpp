/*
 * Tests of the log: targets are callbacks, stdio streams or files registered with a mask of
 * levels, and log_info, log_warning and log_error format their message printf-style and pass it to
 * every target whose mask holds that level. The targets live in the global log_targets, so the
 * fixture destroys them before and after each case. Callbacks take no user data, so templates over
 * a slot number give each recording target its own function and string. Other cases check the
 * order of delivery, cutting of long messages, flushing of streams and files, deletion of targets
 * at exit and a file that cannot be opened.
 */
#include "morva/src/base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace morva;

namespace {

// Callbacks carry no user data, so each slot gets its own function.
std::string received[6];

// Each instantiation is a distinct function pointer, so six callbacks can be told apart.
template <int Slot>
void receive(const char *msg) {
    received[Slot] += msg;
}

// Records the target number before each message, so the order in which targets and messages
// interleave is visible.
std::string trace;

template <int Id>
void trace_target(const char *msg) {
    trace += std::to_string(Id) + msg;
}

std::string read_file(const std::string &path) {
    // Binary mode, so the text is compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What was written to the stream's file descriptor, past its stdio buffer.
std::string flushed_content(FILE *fp) {
    char buf[256];
    // pread at offset 0 neither uses nor moves the stream's position and sees only bytes stdio has
    // already handed to the kernel, up to 256 of them; a failed read gives an empty string.
    ssize_t n = pread(fileno(fp), buf, sizeof buf, 0);
    return std::string(buf, n > 0 ? size_t(n) : 0);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        destroy_log_targets();
        for (std::string &text : received) {
            text.clear();
        }
        trace.clear();
    }
    void TearDown() override { destroy_log_targets(); }

    // Files of one test, so cases running side by side in one directory never meet.
    static std::string file_name(const char *suffix) {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               suffix;
    }
};

TEST_F(LogTest, TargetKeepsOnlyTheLevelsOfItsMask) {
    // Mask 7 receives all three levels, and mask 0 receives none.
    const int masks[6] = {0, LOG_INFO, LOG_WARNING, LOG_ERROR, LOG_WARNING | LOG_ERROR, 7};
    const char *expected[6] = {"", "i;", "w;", "e;", "w;e;", "i;w;e;"};
    ASSERT_TRUE(add_log_callback(receive<0>, masks[0]));
    ASSERT_TRUE(add_log_callback(receive<1>, masks[1]));
    ASSERT_TRUE(add_log_callback(receive<2>, masks[2]));
    ASSERT_TRUE(add_log_callback(receive<3>, masks[3]));
    ASSERT_TRUE(add_log_callback(receive<4>, masks[4]));
    ASSERT_TRUE(add_log_callback(receive<5>, masks[5]));

    log_info("i;");
    log_warning("w;");
    // The format is expanded before delivery, so the target gets "e;".
    log_error("%c;", 'e');

    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(received[i], expected[i]) << "mask " << masks[i];
    }
}

TEST_F(LogTest, TargetsReceiveInRegistrationOrderWithoutAddedLineEnds) {
    add_log_callback(trace_target<1>, 7);
    add_log_callback(trace_target<2>, 7);
    log_info("a");
    log_warning("b%d\n", 5);
    // Each message reaches target 1 and then target 2 before the next message is formatted, and no
    // line feed is added where the format had none.
    EXPECT_EQ(trace, "1a2a1b5\n2b5\n");
}

TEST_F(LogTest, LongMessageIsCutToTheBuffer) {
    add_log_callback(receive<0>, LOG_INFO);
    std::string text(3000, 'x');
    log_info("%s", text.c_str());
    // The buffer keeps room for its terminating NUL, so 3000 characters shrink to LOG_MSG_SIZE -
    // 1.
    EXPECT_EQ(received[0], std::string(LOG_MSG_SIZE - 1, 'x'));
}

TEST_F(LogTest, NothingIsLoggedAfterTheTargetsAreDestroyed) {
    add_log_callback(receive<0>, 7);
    log_error("before;");
    destroy_log_targets();
    // log_targets is the global list of targets; destroying the targets leaves it empty.
    EXPECT_TRUE(log_targets.empty());
    log_error("after;");
    EXPECT_EQ(received[0], "before;");

    // Registering again works as the first time did.
    add_log_callback(receive<1>, 7);
    log_error("again;");
    EXPECT_EQ(received[1], "again;");
}

// Reports its own deletion, so a child process shows whether the targets were deleted at exit.
class noisy_target : public log_target {
public:
    // Mask 7 takes every level; output discards the message, since only the destructor matters
    // here.
    noisy_target() : log_target(7) {}
    ~noisy_target() override { fputs("target deleted\n", stderr); }
    void output(const char *, int) override {}
};

// EXPECT_EXIT runs the block in a child process, which exits without destroy_log_targets; the
// stderr pattern matches only if exit processing deleted the target pushed into log_targets.
TEST_F(LogTest, TargetsAreDeletedAtExit) {
    EXPECT_EXIT(
        {
            add_log_callback(receive<0>, 7);
            log_targets.push_back(new noisy_target);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "target deleted");
}

TEST_F(LogTest, StreamIsFlushedOnErrorsOnly) {
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    char buffer[4096];
    // Full buffering with a 4096-byte buffer keeps every write inside stdio until something
    // flushes it.
    setvbuf(fp, buffer, _IOFBF, sizeof buffer);
    ASSERT_TRUE(add_log_stream(fp, LOG_WARNING | LOG_ERROR));

    log_info("info\n");
    log_warning("warning\n");
    // The info message is masked out and the warning is only buffered, so the file descriptor has
    // nothing yet.
    EXPECT_EQ(flushed_content(fp), "");
    log_error("error\n");
    // The error flushes the stream, and with it the warning buffered earlier.
    EXPECT_EQ(flushed_content(fp), "warning\nerror\n");

    // The log never closes a stream it was given.
    destroy_log_targets();
    // fputs returns a non-negative value on success, so the stream still works after the targets
    // are gone.
    EXPECT_GE(fputs("still open", fp), 0);
    fclose(fp);
}

TEST_F(LogTest, FileIsAppendedAndCompleteAfterEveryMessage) {
    const std::string path = file_name(".log");
    { std::ofstream(path) << "earlier run\n"; }
    ASSERT_TRUE(add_log_file(path.c_str(), LOG_INFO | LOG_ERROR));

    log_info("progress ");
    // The earlier content is kept, and the message is on disk at once, though it has no line end.
    EXPECT_EQ(read_file(path), "earlier run\nprogress ");
    log_warning("not kept\n");
    log_error("done\n");
    EXPECT_EQ(read_file(path), "earlier run\nprogress done\n");

    // Start-up removes the file; the next message makes a fresh one.
    ASSERT_EQ(remove(path.c_str()), 0);
    log_info("new run\n");
    // The new file holds only the new message, so the target does not go on writing to the removed
    // file.
    EXPECT_EQ(read_file(path), "new run\n");
    remove(path.c_str());
}

TEST_F(LogTest, UnopenableFileIsReportedOnceAndOtherTargetsGoOn) {
    // The directory does not exist, so opening the file fails with ENOENT.
    const std::string path = "no-such-directory/" + file_name(".log");
    ASSERT_TRUE(add_log_file(path.c_str(), 7));
    ASSERT_TRUE(add_log_callback(receive<0>, 7));

    ::testing::internal::CaptureStderr();
    log_error("first\n");
    log_error("second\n");
    std::string err = ::testing::internal::GetCapturedStderr();

    // The failure appears once for two messages, without a line end, and ends in the text of
    // strerror(ENOENT).
    EXPECT_EQ(err, "failed to open log file: " + path + ": " + strerror(ENOENT));
    // The file's failure does not stop the other target from receiving both messages.
    EXPECT_EQ(received[0], "first\nsecond\n");
}

}  // namespace
