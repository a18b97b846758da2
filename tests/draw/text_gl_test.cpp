// Text on the real driver: font slots, glyphs drawn in the text colour where the cursor
// stands, bytes outside the printable codes, and drawing without a font, each leaving no GL
// error and the matrix and attribute stacks as found.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "src/draw/text.h"
#include "tests/draw/gl_state.h"
#include "tests/morva_library/library_env.h"

using namespace drawtest;

namespace {

class TextTest : public testenv::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        set_text_mode(TEXT_OVERLAY);
        set_text_size(1);
        set_text_color(1, 0, 0, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
    }
};

TEST_F(TextTest, FontSlotsAreTakenFromTheTopAndFreedSlotsReused) {
    const int first = create_font(TEST_FONT, 32);
    EXPECT_EQ(first, 127);
    EXPECT_EQ(create_font(TEST_FONT, 16), 126);
    const float small_width = text_width("M");  // the newest font is current
    delete_font(first);
    EXPECT_EQ(create_font(TEST_FONT, 32), 127);
    EXPECT_GT(text_width("M"), small_width);

    const int refused[] = {0, 128, -1, 125};
    for (int id : refused) {
        SCOPED_TRACE(id);
        EXPECT_EQ(use_font(id), 0);
        EXPECT_GT(text_width("M"), small_width);  // still the 32-pixel font
    }
    EXPECT_EQ(use_font(126), 126);
    EXPECT_FLOAT_EQ(text_width("M"), small_width);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextTest, PrintTextDrawsAtTheCursorInTheTextColourAndMovesIt) {
    ASSERT_NE(create_font(TEST_FONT, 32), 0);
    const StackDepths depths = stack_depths();
    clear_black();
    set_text_pos(0.1f, 0.7f);  // the base line 70% down the window
    const float width = print_text("MH");
    expect_same_depths(depths);

    EXPECT_FLOAT_EQ(width, text_width("MH"));
    EXPECT_FLOAT_EQ(get_text_pos().x, 0.1f + width);
    const Frame f = read_frame();
    const Ink ink = find_ink(f);
    EXPECT_GT(ink.count, 50);
    EXPECT_TRUE(ink.only_red);
    EXPECT_GE(ink.min_x, static_cast<int>(0.1f * f.w) - 1);
    EXPECT_LE(ink.max_x, static_cast<int>((0.1f + width) * f.w) + 1);
    // Capitals stand on the base line (rows count from the bottom here).
    const int base_row = static_cast<int>((1 - 0.7f) * f.h);
    EXPECT_GE(ink.min_y, base_row - 2);
    EXPECT_GT(ink.max_y, base_row + f.h / 10);

    // The same quads laid in the caller's transform draw the same pixels when that is the
    // identity, and leave the caller's matrices alone.
    set_text_mode(TEXT_IN_SCENE);
    clear_black();
    set_text_pos(0.1f, 0.7f);
    print_text("MH");
    expect_same_depths(depths);
    EXPECT_EQ(find_ink(read_frame()).count, ink.count);

    // Lines: one below the other, each from the left edge.
    set_text_mode(TEXT_OVERLAY);
    set_text_pos(0.5f, 0.2f);
    const char *lines[] = {"one", "two"};
    print_text_lines(lines, 2);
    expect_same_depths(depths);
    EXPECT_FLOAT_EQ(get_text_pos().x, 0);
    EXPECT_FLOAT_EQ(get_text_pos().y, 0.2f + 2 * text_line_advance());
}

// The coloured pixels of rows first..last (from the bottom).
int ink_in_rows(const Frame &f, int first, int last) {
    int count = 0;
    for (int y = first; y <= last; ++y) {
        for (int x = 0; x < f.w; ++x) {
            count += f.at(x, y)[0] != 0;
        }
    }
    return count;
}

// "MH" looks the same upside down; a "T" carries most of its ink in its top rows, its bar.
TEST_F(TextTest, GlyphsStandUpright) {
    ASSERT_NE(create_font(TEST_FONT, 32), 0);
    clear_black();
    set_text_pos(0.1f, 0.7f);
    print_text("T");
    const Frame f = read_frame();
    const Ink ink = find_ink(f);
    ASSERT_GT(ink.count, 50);
    const int quarter = (ink.max_y - ink.min_y + 1) / 4;
    const int top = ink_in_rows(f, ink.max_y - quarter + 1, ink.max_y);
    const int bottom = ink_in_rows(f, ink.min_y, ink.min_y + quarter - 1);
    EXPECT_GT(top, 3 * bottom / 2) << "top rows " << top << ", bottom rows " << bottom;
}

TEST_F(TextTest, BytesOutsideThePrintableCodesDrawAsSpaces) {
    ASSERT_NE(create_font(TEST_FONT, 32), 0);
    const float space = text_width(" ");
    ASSERT_GT(space, 0);
    EXPECT_FLOAT_EQ(text_width("\xe9"), space);
    EXPECT_FLOAT_EQ(text_width("\x80\xff"), 2 * space);

    const StackDepths depths = stack_depths();
    clear_black();
    set_text_pos(0.1f, 0.7f);
    EXPECT_FLOAT_EQ(print_text("\t\xe9\xff\x7f"), 4 * space);
    expect_same_depths(depths);
    EXPECT_EQ(find_ink(read_frame()).count, 0);
    EXPECT_FLOAT_EQ(print_text(""), 0);
}

TEST_F(TextTest, WithoutACurrentFontNothingIsDrawn) {
    const int id = create_font(TEST_FONT, 32);
    ASSERT_NE(id, 0);
    delete_font(id);
    EXPECT_EQ(use_font(id), 0);

    const StackDepths depths = stack_depths();
    clear_black();
    set_text_pos(0.1f, 0.7f);
    EXPECT_FLOAT_EQ(print_text("MH"), 0);
    const char *lines[] = {"one"};
    print_text_lines(lines, 1);
    begin_text();
    end_text();
    expect_same_depths(depths);
    EXPECT_EQ(find_ink(read_frame()).count, 0);
    EXPECT_FLOAT_EQ(text_width("MH"), 0);
    EXPECT_FLOAT_EQ(get_text_pos().x, 0.1f);
}

}  // namespace
