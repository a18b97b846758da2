// The viewport cache, in a real GL context: read once from OpenGL, then changed only
// through set_viewport.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "morva/src/opengl/viewport.h"
#include "platform/window/kit.h"

namespace {

TEST(Viewport, CacheIsPrimedOnceThenSetThroughSetViewport) {
    wkit::GLWindow window;
    window.SetSize(320, 240);
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(morva::viewport_cache[0], -1);

    // All outputs null: only primes the cache from the context's viewport.
    morva::get_viewport(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(morva::viewport_cache[2], 320);
    EXPECT_EQ(morva::viewport_cache[3], 240);

    // A viewport set behind the cache's back is not seen.
    glViewport(1, 2, 3, 4);
    int x = -7, y = -7, w = -7, h = -7;
    morva::get_viewport(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    morva::set_viewport(5, 6, 70, 80);
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[1], 6);
    EXPECT_EQ(v[2], 70);
    EXPECT_EQ(v[3], 80);
    x = y = w = h = -7;
    morva::get_viewport(&x, nullptr, nullptr, &h);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -7);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, 80);
    window.Destroy();
}

}  // namespace
