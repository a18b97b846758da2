// Shared checks of the drawing tests: the GL state a drawing call must hand back as it found
// it, and the window read back.
#ifndef TESTS_DRAW_GL_STATE_H_
#define TESTS_DRAW_GL_STATE_H_

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace drawtest {

struct StackDepths {
    GLint projection, modelview, texture, attrib;
};

inline StackDepths stack_depths() {
    StackDepths d{};
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &d.projection);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &d.modelview);
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &d.texture);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &d.attrib);
    return d;
}

inline void expect_same_depths(const StackDepths &before) {
    const StackDepths after = stack_depths();
    EXPECT_EQ(after.projection, before.projection);
    EXPECT_EQ(after.modelview, before.modelview);
    EXPECT_EQ(after.texture, before.texture);
    EXPECT_EQ(after.attrib, before.attrib);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The window's RGB pixels, bottom row first, three bytes each.
struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

inline Frame read_frame() {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    Frame f;
    f.w = viewport[2];
    f.h = viewport[3];
    f.rgb.resize(static_cast<size_t>(f.w) * f.h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, f.w, f.h, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
    return f;
}

// The pixels a drawing coloured on black: their number and bounds (rows from the bottom),
// and whether all of them are pure red.
struct Ink {
    int count = 0;
    int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
    bool only_red = true;
};

inline Ink find_ink(const Frame &f) {
    Ink ink;
    for (int y = 0; y < f.h; ++y) {
        for (int x = 0; x < f.w; ++x) {
            const uint8_t *p = f.at(x, y);
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
                continue;
            }
            ++ink.count;
            ink.only_red = ink.only_red && p[1] == 0 && p[2] == 0;
            ink.min_x = std::min(ink.min_x, x);
            ink.max_x = std::max(ink.max_x, x);
            ink.min_y = std::min(ink.min_y, y);
            ink.max_y = std::max(ink.max_y, y);
        }
    }
    return ink;
}

inline void clear_black() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The window after draw() on a cleared window of one grey (0 black, 1 white); the clear colour
// is put back.
template <typename Draw>
Frame drawn_on(float grey, Draw draw) {
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(grey, grey, grey, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    draw();
    glFinish();
    return read_frame();
}

// The pixels of a picture that a drawing blended over everything else cannot have made.
// Drawn last with alpha a in colour c, it leaves every channel between c * a (its picture on
// black) and c * a + (1 - a) (its picture on white), whatever lay under it; a pixel outside
// that, beyond rounding, was hidden or tinted by something else.
inline int pixels_not_drawn_over(const Frame &picture, const Frame &on_black,
                                 const Frame &on_white) {
    constexpr int ROUNDING = 2;
    int count = 0;
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        bool outside = false;
        for (size_t k = i; k < i + 3; ++k) {
            outside = outside || picture.rgb[k] + ROUNDING < on_black.rgb[k] ||
                      picture.rgb[k] > on_white.rgb[k] + ROUNDING;
        }
        count += outside;
    }
    return count;
}

}  // namespace drawtest

#endif  // TESTS_DRAW_GL_STATE_H_
