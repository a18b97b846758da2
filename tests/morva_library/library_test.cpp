// The library start-up and the overlay: what start-up leaves behind, the overlay's pixels,
// its orientation, and the GL state it restores and the state it leaves.
#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "morva/src/base/datapath.h"
#include "morva/src/opengl/library.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/shader.h"
#include "morva/src/opengl/uniform.h"
#include "morva/src/opengl/viewport.h"
#include "morva/src/texture/render_target.h"
#include "morva/src/texture/texture.h"
#include "morva/src/texture/texture_cache.h"
#include "tests/morva_library/library_env.h"

using namespace morva;
using testenv::WINDOW_H;
using testenv::WINDOW_W;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Reads back the window and the fixed-function matrices, so the cases can check what the overlay
// drew and which state it restored.
class LibraryStartTest : public testenv::LibraryTest {
protected:
    // Colours of the window without alpha, bottom row first.
    std::vector<uint32_t> window_pixels() {
        std::vector<uint32_t> pixels(WINDOW_W * WINDOW_H);
        // GL_BGRA with unsigned bytes stores B, G, R, A in memory, which a little-endian uint32_t
        // reads as 0xAARRGGBB, so red is 0xff0000.
        glReadPixels(0, 0, WINDOW_W, WINDOW_H, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        for (uint32_t &p : pixels) {
            // Alpha is masked off, so the checks do not depend on the window's alpha channel.
            p &= 0xffffff;
        }
        return pixels;
    }

    static std::vector<float> matrix(GLenum which) {
        std::vector<float> m(16);
        glGetFloatv(which, m.data());
        return m;
    }

    static void clear_black() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

TEST_F(LibraryStartTest, StartUpLeavesEachModuleReady) {
    // After start-up, the data path is "./", the render-target stack holds one null entry, and the
    // cached viewport covers the whole window.
    EXPECT_THAT(data_path, ElementsAre("./"));
    EXPECT_THAT(render_target_stack, ElementsAre(nullptr));
    EXPECT_THAT(std::vector<int>(viewport_cache, viewport_cache + 4),
                ElementsAre(0, 0, WINDOW_W, WINDOW_H));
    EXPECT_TRUE(global_uniform_defined("uc_tex0"));
    EXPECT_TRUE(shader_cache.empty());
    // render_fbo is only checked when the driver reports framebuffer objects.
    if (caps.fbo) {
        EXPECT_NE(render_fbo, 0u);
    }

    // The log file holds this run's messages from the GL start-up on.
    std::ifstream log_file("morva.log");
    std::stringstream text;
    text << log_file.rdbuf();
    EXPECT_THAT(text.str(), testing::StartsWith("multitexturing: "));
}

TEST_F(LibraryStartTest, CleanupFreesTexturesAndShadersAndKeepsTheRest) {
    testenv::write_image("cleanup.png", 1, 1, {0xff000000});
    texture *tex = get_texture("cleanup.png", 0);
    ASSERT_NE(tex, nullptr);
    GLuint tex_name = tex->get_gl_name();
    testenv::write_text("cleanup.frag", "void main() { gl_FragColor = vec4(1.0); }\n");
    shader *sh = get_shader(nullptr, "cleanup.frag");
    ASSERT_NE(sh, nullptr);
    GLuint program = sh->program;
    // Saved before the cleanup, so the old name can be checked afterwards.
    GLuint fbo = render_fbo;

    cleanup_library();
    EXPECT_TRUE(texture_cache.empty());
    EXPECT_FALSE(glIsTexture(tex_name));
    EXPECT_TRUE(shader_cache.empty());
    EXPECT_FALSE(glIsProgram(program));
    // Cleanup empties the stack completely, null entry included, while the global uniforms and the
    // data path survive it.
    EXPECT_TRUE(render_target_stack.empty());
    if (caps.fbo) {
        EXPECT_FALSE(glIsFramebufferEXT(fbo));
    }
    EXPECT_TRUE(global_uniform_defined("uc_tex0"));
    EXPECT_THAT(data_path, ElementsAre("./"));
}

// Non-default state is set first, so the checks below show the overlay restored it.
TEST_F(LibraryStartTest, OverlayCoversItsRectangleAndRestoresTheCallersState) {
    clear_black();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ONE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(2, 2, 2);
    std::vector<float> modelview = matrix(GL_MODELVIEW_MATRIX);
    std::vector<float> projection = matrix(GL_PROJECTION_MATRIX);

    // Position and size are fractions of the window, measured from the bottom-left; GL_ONE,
    // GL_ZERO writes plain white over the black background.
    overlay(Vector2(0.75f, 0), Vector2(0.25f, 0.25f), Vector4(1, 1, 1, 1), nullptr, nullptr, GL_ONE,
            GL_ZERO);

    std::vector<uint32_t> pixels = window_pixels();
    int covered = 0;
    for (int y = 0; y < WINDOW_H; ++y) {
        for (int x = 0; x < WINDOW_W; ++x) {
            // The covered rectangle is x from 96 and y below 24, since readback row 0 is the
            // bottom: 32 times 24 is 768 pixels, which equals 128 * 96 / 16.
            bool inside = x >= WINDOW_W * 3 / 4 && y < WINDOW_H / 4;
            ASSERT_EQ(pixels[y * WINDOW_W + x], inside ? 0xffffffu : 0u) << x << "," << y;
            covered += inside;
        }
    }
    EXPECT_EQ(covered, WINDOW_W * WINDOW_H / 16);

    // Lighting, depth test, blending, polygon mode, current colour and both matrices are back as
    // the caller set them.
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint value[2] = {0, 0};
    glGetIntegerv(GL_MATRIX_MODE, value);
    EXPECT_EQ(value[0], GL_PROJECTION);
    glGetIntegerv(GL_POLYGON_MODE, value);
    EXPECT_EQ(value[0], GL_LINE);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_THAT(std::vector<float>(colour, colour + 4), ElementsAre(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), modelview);
    EXPECT_EQ(matrix(GL_PROJECTION_MATRIX), projection);
    // The blend factors stay as the overlay set them.
    glGetIntegerv(GL_BLEND_SRC, value);
    EXPECT_EQ(value[0], GL_ONE);
    glGetIntegerv(GL_BLEND_DST, value);
    EXPECT_EQ(value[0], GL_ZERO);

    // The context is shared by every case in the process, so the state set above is undone here.
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

TEST_F(LibraryStartTest, OverlayDrawsTheFirstImageRowAtTheTop) {
    clear_black();
    texture_2d tex;
    // Image rows: red on top, blue below.
    const std::vector<uint32_t> pixels = {0xffff0000, 0xffff0000, 0xff0000ff, 0xff0000ff};
    ASSERT_TRUE(tex.set_pixels(pixels.data(), 2, 2));
    // GL_NEAREST keeps each half a single colour, so the pixels on either side of the middle row
    // are exact.
    tex.set_filter(GL_NEAREST, GL_NEAREST);

    overlay(&tex, Vector4(1, 1, 1, 1), nullptr);

    std::vector<uint32_t> window = window_pixels();
    // Readback row WINDOW_H - 1 is the top of the window, so the first image row must appear
    // there.
    EXPECT_EQ(window[(WINDOW_H - 1) * WINDOW_W], 0xff0000u);  // top-left
    EXPECT_EQ(window[(WINDOW_H / 2) * WINDOW_W + WINDOW_W - 1], 0xff0000u);
    EXPECT_EQ(window[(WINDOW_H / 2 - 1) * WINDOW_W], 0x0000ffu);
    EXPECT_EQ(window[WINDOW_W - 1], 0x0000ffu);  // bottom-right
    // The texture stays bound, with 2D texturing off again.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), tex.get_gl_name());
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // Unbound by hand, since the overlay leaves the texture bound.
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(LibraryStartTest, OverlayWithAShaderEndsInFixedFunctionDrawing) {
    // Needs GLSL support to build the shader.
    ASSERT_TRUE(caps.glsl);
    clear_black();
    shader sh;
    ASSERT_TRUE(sh.compile_shader("void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }",
                                  GL_FRAGMENT_SHADER_ARB, "green.frag"));
    overlay(Vector2(0, 0), Vector2(0.5f, 1), Vector4(1, 1, 1, 1), nullptr, &sh, GL_ONE, GL_ZERO);

    std::vector<uint32_t> window = window_pixels();
    // The left half, x = 32, is green from the shader; x = 96 lies outside the overlay and stays
    // black.
    EXPECT_EQ(window[WINDOW_W / 4], 0x00ff00u);
    EXPECT_EQ(window[WINDOW_W * 3 / 4], 0u);
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // Program 0 means fixed-function drawing is active again.
    EXPECT_EQ(program, 0);
}

}  // namespace
