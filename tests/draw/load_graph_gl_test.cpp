// Load graphs on the real driver: bars and columns in their colours, oldest sample first,
// and nothing drawn before the graph has a ring.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/draw/load_graph.h"
#include "src/settings/settings.h"
#include "tests/draw/gl_state.h"
#include "tests/morva_library/library_env.h"

using namespace drawtest;

namespace {

class LoadGraphTest : public testenv::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The overlay spans the window: a graph of the overlay's full size covers it.
        xres = testenv::WINDOW_W;
        yres = testenv::WINDOW_H;
        const float aspect = static_cast<float>(xres) / static_cast<float>(yres);
        graph.set_position(Vector2(aspect / 2, 0.5f));
        graph.set_size(Vector2(aspect, 1));
    }

    // A sample whose shares are exactly these.
    void add(float busy, float idle) {
        stats.busy_time += static_cast<uint32_t>(busy * 1000);
        stats.idle_time += static_cast<uint32_t>(idle * 1000);
        now += 1000;
        graph.add_sample(stats, now);
    }

    LoadGraph graph;
    ThreadStatsSnapshot stats;
    uint32_t now = 0;
};

const uint8_t BAR[3] = {255, 204, 133};     // (1.0, 0.8, 0.52)
const uint8_t COLUMN[3] = {158, 199, 207};  // (0.62, 0.78, 0.81)

void expect_colour(const Frame &f, int x, int y, const uint8_t *rgb) {
    const uint8_t *p = f.at(x, y);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(std::abs(p[i] - rgb[i]), 1)
            << "pixel (" << x << ", " << y << ") channel " << i << ": " << int(p[i]);
    }
}

TEST_F(LoadGraphTest, BarsRiseInTheirColourOldestSampleFirst) {
    ASSERT_TRUE(graph.init(0, nullptr, 2));
    add(1, 0);  // left: a full bar
    add(0, 1);  // right: an empty column
    const StackDepths depths = stack_depths();
    clear_black();
    graph.draw();
    expect_same_depths(depths);
    Frame f = read_frame();
    const int left = f.w / 4, right = 3 * f.w / 4, low = f.h / 4, high = 3 * f.h / 4;
    expect_colour(f, left, low, BAR);
    expect_colour(f, left, high, BAR);
    expect_colour(f, right, low, COLUMN);
    expect_colour(f, right, high, COLUMN);

    // A third sample replaces the oldest: the empty column moves left, a half bar follows.
    add(0.5f, 0.5f);
    clear_black();
    graph.draw();
    expect_same_depths(depths);
    f = read_frame();
    expect_colour(f, left, low, COLUMN);
    expect_colour(f, left, high, COLUMN);
    expect_colour(f, right, low, BAR);
    expect_colour(f, right, high, COLUMN);
}

TEST_F(LoadGraphTest, AGraphWithoutARingDrawsNothing) {
    EXPECT_FALSE(graph.init(0, nullptr, 0));
    const StackDepths depths = stack_depths();
    clear_black();
    graph.draw();
    expect_same_depths(depths);
    const Frame f = read_frame();
    const uint8_t black[3] = {0, 0, 0};
    expect_colour(f, f.w / 2, f.h / 2, black);
}

}  // namespace
