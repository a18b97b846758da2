// Render targets over both back ends: drawing lands in the texture, the window's viewport
// and framebuffer come back, and refusals leave the stack alone.
#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morva/src/opengl/opengl.h"
#include "morva/src/texture/render_target.h"
#include "morva/src/texture/texture.h"
#include "tests/morva_library/library_env.h"

using namespace morva;
using testing::Each;

namespace {

class RenderTargetTest : public testenv::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        saved_caps = caps;
        ASSERT_EQ(render_target_stack.size(), 1u);
        ASSERT_EQ(render_target_stack.back(), nullptr);
    }
    void TearDown() override {
        caps = saved_caps;
        copy_target = nullptr;
    }

    std::vector<int> viewport() {
        std::vector<int> v(4);
        glGetIntegerv(GL_VIEWPORT, v.data());
        return v;
    }

    GLint bound_framebuffer() {
        GLint fbo = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fbo);
        return fbo;
    }

    static void clear_to(float r, float g, float b) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The texture's pixels, bottom row first as OpenGL keeps them.
    static std::vector<uint32_t> pixels_of(texture_2d &tex) {
        int w = 0, h = 0;
        const uint32_t *p = tex.get_pixels(&w, &h);
        return std::vector<uint32_t>(p, p + w * h);
    }

    gl_caps saved_caps;
    const std::vector<int> window_viewport = {0, 0, testenv::WINDOW_W, testenv::WINDOW_H};
};

TEST_F(RenderTargetTest, FramebufferBackEndDrawsIntoTheTextureAndRestoresTheWindow) {
    ASSERT_TRUE(caps.fbo);
    texture_2d tex;
    ASSERT_TRUE(tex.set_pixels(nullptr, 32, 16));

    ASSERT_TRUE(push_render_target());
    ASSERT_TRUE(set_render_target(&tex, 0));
    EXPECT_EQ(render_target_stack.back(), &tex);
    EXPECT_EQ(bound_framebuffer(), GLint(render_fbo));
    EXPECT_EQ(viewport(), std::vector<int>({0, 0, 32, 16}));
    EXPECT_NE(tex.depth_rb, 0u);
    unsigned int depth_rb = tex.depth_rb;
    clear_to(1, 0, 0);

    ASSERT_TRUE(pop_render_target());
    EXPECT_EQ(render_target_stack.size(), 1u);
    EXPECT_EQ(bound_framebuffer(), 0);
    EXPECT_EQ(viewport(), window_viewport);
    EXPECT_THAT(pixels_of(tex), Each(0xffff0000u));

    // The used size is the viewport; the depth buffer made on first use is kept.
    tex.set_used_size(8, 4);
    ASSERT_TRUE(push_render_target());
    ASSERT_TRUE(set_render_target(&tex, 0));
    EXPECT_EQ(viewport(), std::vector<int>({0, 0, 8, 4}));
    EXPECT_EQ(tex.depth_rb, depth_rb);
    ASSERT_TRUE(pop_render_target());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTargetTest, CopyBackEndCopiesWhenTheTargetIsLeft) {
    caps.fbo = false;
    texture_2d tex;
    ASSERT_TRUE(tex.set_pixels(std::vector<uint32_t>(16 * 8, 0xff000000).data(), 16, 8));
    tex.set_used_size(8, 4);
    glViewport(0, 0, testenv::WINDOW_W, testenv::WINDOW_H);

    ASSERT_TRUE(push_render_target());
    ASSERT_TRUE(set_render_target(&tex, 0));
    EXPECT_EQ(viewport(), window_viewport);
    clear_to(0, 0, 1);
    // Setting the current texture again copies nothing.
    ASSERT_TRUE(set_render_target(&tex, 0));
    EXPECT_THAT(pixels_of(tex), Each(0xff000000u));

    ASSERT_TRUE(pop_render_target());
    EXPECT_EQ(copy_target, nullptr);
    std::vector<uint32_t> pixels = pixels_of(tex);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint32_t expected = x < 8 && y < 4 ? 0xff0000ffu : 0xff000000u;
            EXPECT_EQ(pixels[y * 16 + x], expected) << x << "," << y;
        }
    }
}

TEST_F(RenderTargetTest, RefusalsLeaveTheStackAlone) {
    texture_2d tex, no_storage;
    ASSERT_TRUE(tex.set_pixels(nullptr, 8, 8));
    ASSERT_TRUE(push_render_target());

    // Without MRT an attachment beyond the first fails, logged once per process.
    caps.mrt = false;
    EXPECT_FALSE(set_render_target(&tex, 1));
    EXPECT_FALSE(set_render_target(&tex, 1));
    EXPECT_EQ(testenv::log_text(),
              "set_render_target called with mrt_idx = 1, but MRT is not available!\n");
    EXPECT_EQ(render_target_stack.back(), nullptr);

    // A texture without storage cannot size its depth buffer.
    EXPECT_FALSE(set_render_target(&no_storage, 0));
    EXPECT_EQ(no_storage.depth_rb, 0u);
    EXPECT_EQ(render_target_stack.back(), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    ASSERT_TRUE(pop_render_target());
    // The window at the bottom stays.
    EXPECT_FALSE(pop_render_target());
    EXPECT_EQ(render_target_stack.size(), 1u);
}

// A compressed texture cannot be drawn into: the framebuffer is incomplete, which is
// reported, and the texture still becomes the target.
TEST_F(RenderTargetTest, IncompleteFramebufferWarnsAndStillSwitches) {
    ASSERT_TRUE(caps.fbo);
    texture_2d tex;
    tex.set_internal_format(GL_COMPRESSED_RGBA);
    ASSERT_TRUE(tex.set_pixels(nullptr, 8, 8));
    testenv::clear_log();

    ASSERT_TRUE(push_render_target());
    EXPECT_TRUE(set_render_target(&tex, 0));
    EXPECT_EQ(testenv::log_text(), "incomplete framebuffer object: " + std::to_string(render_fbo) +
                                       " (GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)\n");
    EXPECT_EQ(render_target_stack.back(), &tex);
    ASSERT_TRUE(pop_render_target());
    EXPECT_EQ(bound_framebuffer(), 0);
}

TEST(FramebufferStatus, NamesTheKnownStatuses) {
    EXPECT_STREQ(framebuffer_status_name(0x8CD5), "GL_FRAMEBUFFER_COMPLETE");
    EXPECT_STREQ(framebuffer_status_name(0x8CD8), "no such fbo error");
    EXPECT_STREQ(framebuffer_status_name(0x8CDD), "GL_FRAMEBUFFER_UNSUPPORTED");
    EXPECT_STREQ(framebuffer_status_name(0x8CDE), "unknown status");
    EXPECT_STREQ(framebuffer_status_name(0), "unknown status");
}

}  // namespace
