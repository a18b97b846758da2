/*
 * Process-wide setup for the library's GL tests: a gtest global environment creates the window and
 * its GL context, then starts the library once, before any case runs. A log callback registered
 * before start-up copies every message into log_lines, which tests read through log_text and reset
 * with clear_log. The helpers write input files, and LibraryTest::SetUp requires a ready library
 * and starts each case with no pending GL errors.
 */
#include "tests/morva_library/library_env.h"

#include <GL/glew.h>

#include <fstream>

#include "morva/src/base/log.h"
#include "morva/src/opengl/library.h"
#include "morva/src/texture/image.h"
#include "platform/window/kit.h"

namespace testenv {

std::vector<std::string> log_lines;

namespace {

// Stays false if the window or the library start-up failed.
bool ready = false;

void keep_line(const char *msg) {
    log_lines.push_back(msg);
}

class LibraryEnvironment : public testing::Environment {
public:
    void SetUp() override {
        window.SetSize(WINDOW_W, WINDOW_H);
        // Without a window there is no GL context, so start-up is skipped and every LibraryTest
        // case fails in its SetUp instead.
        if (!window.Create()) {
            return;
        }
        // Registered before init_library, so the start-up messages are recorded too.
        morva::add_log_callback(keep_line, morva::LOG_INFO | morva::LOG_WARNING | morva::LOG_ERROR);
        ready = morva::init_library();
    }

    void TearDown() override {
        // Cleanup runs only after a start-up that succeeded.
        if (ready) {
            morva::cleanup_library();
        }
        window.Destroy();
    }

private:
    wkit::GLWindow window;
};

// Registers the environment during static initialisation; gtest takes ownership and deletes it.
testing::Environment *const environment = testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace

bool library_ready() {
    return ready;
}

void clear_log() {
    log_lines.clear();
}

std::string log_text() {
    std::string text;
    for (const std::string &line : log_lines) {
        text += line;
    }
    return text;
}

void write_image(const char *file, int w, int h, const std::vector<uint32_t> &pixels) {
    morva::image img;
    // An ASSERT here ends only this helper; the calling case is still marked failed.
    ASSERT_TRUE(img.set_pixels(pixels.data(), w, h));
    ASSERT_TRUE(img.save(file, morva::FORMAT_BY_SUFFIX)) << file;
}

void write_text(const char *file, const std::string &text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << file;
}

void LibraryTest::SetUp() {
    ASSERT_TRUE(library_ready());
    // GL can hold several error flags, so glGetError is drained until it reports none and each
    // case sees only its own errors.
    while (glGetError() != GL_NO_ERROR) {
    }
    clear_log();
}

}  // namespace testenv
