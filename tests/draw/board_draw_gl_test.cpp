// The board's drawing callbacks on the real driver: the slot counts, each centred on its slot
// with its base line at the height of the bottom row of pins, and the totals line, whose
// missing count never stands over the counts before it and whose counts stand out of a board
// behind them in their own colour.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "src/draw/board_draw.h"
#include "src/draw/text.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "tests/draw/gl_state.h"
#include "tests/morva_library/library_env.h"

using namespace drawtest;

namespace {

// The board seen straight from the front: x from -60 to 60 and y from -20 to 55 fill the
// window, so that a label of either outer slot lies wholly inside.
constexpr float VIEW_LEFT = -60, VIEW_RIGHT = 60, VIEW_BOTTOM = -20, VIEW_TOP = 55;

class SlotLabelTest : public testenv::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        game_config = morva::config();  // the defaults: 10 columns 10 apart, 8 slots
        ASSERT_NE(create_font(TEST_FONT, 32), 0);
        stats.exits = exits;
        stats.num_exits = SLOTS;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(VIEW_LEFT, VIEW_RIGHT, VIEW_BOTTOM, VIEW_TOP, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    void TearDown() override {
        stats.exits = nullptr;
        stats.num_exits = 0;
    }

    static constexpr int SLOTS = 8;
    int exits[SLOTS] = {};
};

// Board coordinates of the middle of pixel column x and of the bottom edge of pixel row y.
float board_x(const Frame &f, int x) {
    return VIEW_LEFT + (x + 0.5f) * (VIEW_RIGHT - VIEW_LEFT) / f.w;
}
float board_y(const Frame &f, int y) {
    return VIEW_BOTTOM + y * (VIEW_TOP - VIEW_BOTTOM) / f.h;
}

TEST_F(SlotLabelTest, OuterLabelsStandCentredOnTheirSlotsOnTheBottomRow) {
    const struct {
        int slot;
        int count;
        float centre;  // half a slot in from the outermost pins
    } cases[] = {{0, 8, -35}, {SLOTS - 1, 88, 35}};
    const StackDepths depths = stack_depths();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        exits[c.slot] = c.count;
        clear_black();
        draw_exit_count(0, &exits[c.slot]);
        expect_same_depths(depths);
        GLboolean depth_writes = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
        EXPECT_TRUE(depth_writes);

        const Frame f = read_frame();
        const Ink ink = find_ink(f);
        ASSERT_GT(ink.count, 20);
        ASSERT_GT(ink.min_x, 0);  // wholly inside: its middle is its slot's
        ASSERT_LT(ink.max_x, f.w - 1);
        const float pixel = (VIEW_RIGHT - VIEW_LEFT) / f.w;
        EXPECT_NEAR((board_x(f, ink.min_x) + board_x(f, ink.max_x)) / 2, c.centre, 2 * pixel);
        // Digits stand on the base line.
        EXPECT_NEAR(board_y(f, ink.min_y), 0, 2 * (VIEW_TOP - VIEW_BOTTOM) / f.h);
    }
}

// The totals line in the font the program makes for its default window, 800 x 600: screen
// units are fractions of the viewport a font was made in.
class TotalsLineTest : public testenv::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        glViewport(0, 0, 800, 600);
        font = create_font(TEST_FONT, 32);
        glViewport(0, 0, testenv::WINDOW_W, testenv::WINDOW_H);
        ASSERT_NE(font, 0);
    }

    void TearDown() override {
        delete_font(font);
        set_counts(0, 0);
    }

    static void set_counts(int spawned, int collected) {
        pt::pthread_mutex_lock(&stats_lock);
        stats.spawned = spawned;
        stats.collected = collected;
        pt::pthread_mutex_unlock(&stats_lock);
    }

    int font = 0;
};

// Where "Missing:" starts is the cursor after the line less the width of the label and its
// count, in the size the line is drawn in.
TEST_F(TotalsLineTest, MissingStandsAtFortyPercentOrRightAfterLongerCounts) {
    const struct {
        int spawned, collected;
        bool counts_fit;  // "Balls collected: C / S " ends before 40 % of the width
    } cases[] = {{8, 3, true}, {2000000000, 1999999999, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.collected << " / " << c.spawned);
        set_counts(c.spawned, c.collected);
        char collected[16], spawned[16], missing[16];
        snprintf(collected, sizeof collected, "%d ", c.collected);
        snprintf(spawned, sizeof spawned, "%d ", c.spawned);
        snprintf(missing, sizeof missing, "%d", c.spawned - c.collected);
        set_text_size(0.75f);
        const float counts_end = 0.01f + text_width("Balls collected: ") + text_width(collected) +
                                 text_width("/ ") + text_width(spawned);
        const float missing_width = text_width("Missing: ") + text_width(missing);
        ASSERT_EQ(counts_end < 0.4f, c.counts_fit) << "counts end at " << counts_end;

        draw_hud();
        const Vector2 end = get_text_pos();
        const float missing_x = end.x - missing_width;
        EXPECT_GE(missing_x, counts_end - 1e-5f) << "over the counts";
        EXPECT_NEAR(missing_x, c.counts_fit ? 0.4f : counts_end, 1e-5f);
        EXPECT_FLOAT_EQ(end.y, 0.05f) << "one line";
        EXPECT_FLOAT_EQ(get_text_size(), 1.0f);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The board can stand behind the line in any colour, the counts' own blue-grey among them (a side
// wall reaching up through the top of the window): the counts still stand out of it.
TEST_F(TotalsLineTest, CountsStandOutOfABoardInTheirOwnColour) {
    set_counts(300, 278);
    glClearColor(0.34f, 0.44f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    draw_hud();
    const Frame f = read_frame();
    set_text_size(0.75f);
    const float from = 0.01f + text_width("Balls collected: ");
    const float to = from + text_width("278");
    set_text_size(1.0f);
    const uint8_t *wall = f.at(f.w - 1, 0);
    int standing_out = 0;
    // The count's glyphs, in the top tenth of the window (rows are read from the bottom).
    for (int y = f.h * 9 / 10; y < f.h; y++) {
        for (int x = static_cast<int>(from * f.w); x < static_cast<int>(to * f.w); x++) {
            const uint8_t *p = f.at(x, y);
            int most = 0;
            for (int c = 0; c < 3; c++) {
                most = std::max(most, std::abs(p[c] - wall[c]));
            }
            standing_out += most > 60;
        }
    }
    EXPECT_GT(standing_out, 10) << "none without an outline";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
