// Particle systems drawn on the real driver: the halo alone, point sprites in one batch and
// one by one, quads that face the viewer, and sizes GL would refuse. Every case ends without
// a pending GL error and with the matrix stacks and mode as they were.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morva/src/opengl/opengl.h"
#include "morva/src/scene/particle_system.h"
#include "tests/morva_library/library_env.h"

namespace {

using morva::particle_system;
using testenv::WINDOW_H;
using testenv::WINDOW_W;

struct matrix_state {
    GLint mode, modelview_depth, texture_depth;
};

matrix_state read_matrix_state() {
    matrix_state s;
    glGetIntegerv(GL_MATRIX_MODE, &s.mode);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelview_depth);
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &s.texture_depth);
    return s;
}

// Orthographic [-2, 2] in x and y, black, unlit; a white sprite texture in the working
// directory.
class ParticleDraw : public testenv::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        std::vector<uint32_t> white(8 * 8, 0xFFFFFFFF);
        testenv::write_image("white.png", 8, 8, white);
        glViewport(0, 0, WINDOW_W, WINDOW_H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        morva::set_particle_time(0);
        morva::set_max_live_particles(-1);
    }

    // A system from a particle file with these lines, ten particles spawned at the origin.
    void spawn(particle_system &ps, const std::string &lines) {
        testenv::write_text("test.psys", "tex white.png\nbirth-rate 20\nlife 10\n" + lines);
        ASSERT_TRUE(ps.get_params()->load("test.psys"));
        ASSERT_NE(ps.params.tex, nullptr);
        morva::set_particle_time(0);
        ps.update(Vector3(0, 0, 0));
        morva::set_particle_time(500);
        ps.update(Vector3(0, 0, 0));
        ASSERT_EQ(ps.live, 10);
    }

    // Draws, then checks the centre pixel and that GL state came back whole.
    void draw_and_check(particle_system &ps, bool lit) {
        matrix_state before = read_matrix_state();
        ps.draw();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        matrix_state after = read_matrix_state();
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.modelview_depth, before.modelview_depth);
        EXPECT_EQ(after.texture_depth, before.texture_depth);
        uint8_t rgba[4];
        glReadPixels(WINDOW_W / 2, WINDOW_H / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        if (lit) {
            EXPECT_GT(rgba[0], 200);
        } else {
            EXPECT_EQ(rgba[0], 0);
        }
    }
};

TEST_F(ParticleDraw, HaloWithoutParticles) {
    particle_system ps;
    testenv::write_text("halo.psys", "halo white.png\nhalo_size 100\n");
    ASSERT_TRUE(ps.get_params()->load("halo.psys"));
    ASSERT_NE(ps.params.halo, nullptr);
    ps.update(Vector3(0, 0, 0));
    ASSERT_TRUE(ps.particles.empty());
    draw_and_check(ps, true);
}

TEST_F(ParticleDraw, PointSpritesInOneBatch) {
    particle_system ps;
    spawn(ps, "psize 16\nglob_rot 1\n");
    EXPECT_FALSE(ps.no_point_sprites);
    draw_and_check(ps, true);
}

TEST_F(ParticleDraw, PointSpritesEachWithItsOwnRotation) {
    particle_system ps;
    spawn(ps, "psize 16\nrot 2\n");
    draw_and_check(ps, true);
}

TEST_F(ParticleDraw, QuadsFaceTheViewer) {
    particle_system ps;
    spawn(ps, "psize 100\nbig_particles true\n");
    // Seen edge-on, a quad in the xy plane would cover nothing.
    glRotatef(90, 0, 1, 0);
    draw_and_check(ps, true);
    glLoadIdentity();
}

TEST_F(ParticleDraw, SizesGLWouldRefuseAreSkipped) {
    const char *const files[] = {"psize 0\n", "psize 0\nrot 2\n", "psize -4\n",
                                 "psize -4\nrot 2\n"};
    for (const char *lines : files) {
        SCOPED_TRACE(lines);
        particle_system ps;
        spawn(ps, lines);
        draw_and_check(ps, false);
    }
}

}  // namespace
