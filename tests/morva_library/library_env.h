// One window, one GL context and one library start-up per test process, shared by the GL
// tests of the library's textures, shaders and overlay, plus a record of the log.
#ifndef TESTS_MORVA_LIBRARY_LIBRARY_ENV_H_
#define TESTS_MORVA_LIBRARY_LIBRARY_ENV_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testenv {

constexpr int WINDOW_W = 128;
constexpr int WINDOW_H = 96;

// True once the window exists and init_library succeeded.
bool library_ready();

// Every log message since the last clear_log, all levels, in order.
extern std::vector<std::string> log_lines;
void clear_log();
// The messages joined, as a log file would hold them.
std::string log_text();

// Writes a picture with the library's own image saver (format by suffix).
void write_image(const char *file, int w, int h, const std::vector<uint32_t> &pixels);
void write_text(const char *file, const std::string &text);

// Fixture base: fails the case at once when the library did not start, and clears the log
// and pending GL errors first.
class LibraryTest : public testing::Test {
protected:
    void SetUp() override;
};

}  // namespace testenv

#endif  // TESTS_MORVA_LIBRARY_LIBRARY_ENV_H_
