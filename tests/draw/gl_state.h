// Shared checks of the drawing tests: the GL state a drawing call must hand back as it found
// it, and the window read back.
#ifndef TESTS_DRAW_GL_STATE_H_
#define TESTS_DRAW_GL_STATE_H_

#include <GL/glew.h>
#include <gtest/gtest.h>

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

inline void clear_black() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace drawtest

#endif  // TESTS_DRAW_GL_STATE_H_
