// Particle systems drawn on the real driver: the halo alone, point sprites in one batch and
// one by one, quads that face the viewer, sizes GL would refuse, the state a draw sets up
// (read back while it draws), a particle's current colour, and the sprite texture's turn.
// Every case ends without a pending GL error and with the matrix stacks and mode as they
// were.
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

// ---- the state a draw sets up, read back while the particles draw ----

struct draw_state {
    int draws = 0;
    GLint blend_src = 0, blend_dst = 0;
    GLboolean depth_mask = GL_TRUE, blend = GL_FALSE, lighting = GL_TRUE;
};

draw_state seen;

// Reads what its system set up, then draws as any billboard does. Quads only: GL refuses
// queries inside a point batch.
class probing_particle : public morva::billboard_particle {
public:
    void draw() override {
        seen.draws++;
        glGetIntegerv(GL_BLEND_SRC_RGB, &seen.blend_src);
        glGetIntegerv(GL_BLEND_DST_RGB, &seen.blend_dst);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &seen.depth_mask);
        seen.blend = glIsEnabled(GL_BLEND);
        seen.lighting = glIsEnabled(GL_LIGHTING);
        billboard_particle::draw();
    }
};

morva::particle *make_probing() {
    return new probing_particle;
}

uint32_t pixel_at(int x, int y) {
    uint32_t p;
    glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &p);
    return p & 0xFFFFFF;
}

// One quad particle half-way through its life over a grey background: while it draws, the
// file's blend factors, no depth writes and no lighting; after, all as they were; its pixel
// in the colour of its age, not of its birth, and not blended with the grey.
TEST_F(ParticleDraw, BlendFromTheFileNoDepthWritesAndTheColourOfTheAge) {
    testenv::write_text("probe.psys",
                        "tex white.png\nbirth-rate 2\nlife 1\npsize 100\nbig_particles true\n"
                        "blend_src 1\nblend_dest 0\n"
                        "color_start 1, 0, 0, 1\ncolor_end 0, 0, 1, 1\n");
    particle_system ps("probe.psys");
    ASSERT_TRUE(ps.valid);
    ps.set_particle_factory(make_probing);
    morva::set_particle_time(0);
    ps.update(Vector3(0, 0, 0));
    morva::set_particle_time(500);
    ps.update(Vector3(0, 0, 0));
    ASSERT_EQ(ps.live, 1);  // born at 0, so half its life old

    glClearColor(0.25f, 0.25f, 0.25f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    glDepthMask(GL_TRUE);
    seen = draw_state();
    ps.draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_EQ(seen.draws, 1);
    EXPECT_EQ(seen.blend_src, GL_ONE);
    EXPECT_EQ(seen.blend_dst, GL_ZERO);
    EXPECT_EQ(seen.depth_mask, GL_FALSE);
    EXPECT_EQ(seen.blend, GL_TRUE);
    EXPECT_EQ(seen.lighting, GL_FALSE);

    GLboolean depth_mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    EXPECT_EQ(depth_mask, GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glDisable(GL_LIGHTING);

    // (0.5, 0, 0.5): half-way from red to blue.
    uint32_t rgb = pixel_at(WINDOW_W / 2, WINDOW_H / 2);
    EXPECT_NEAR(static_cast<int>(rgb >> 16 & 0xFF), 128, 2);
    EXPECT_EQ(rgb >> 8 & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(rgb & 0xFF), 128, 2);
}

// ---- texture rotation on a sprite that shows it ----

const uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, YELLOW = 0xFFFF00;

// Red and green over blue and yellow (the first row is the top).
void write_quadrants(const char *file) {
    const int SIZE = 8;
    std::vector<uint32_t> pixels(SIZE * SIZE);
    for (int y = 0; y < SIZE; y++) {
        for (int x = 0; x < SIZE; x++) {
            uint32_t colour =
                y < SIZE / 2 ? (x < SIZE / 2 ? RED : GREEN) : (x < SIZE / 2 ? BLUE : YELLOW);
            pixels[y * SIZE + x] = 0xFF000000 | colour;
        }
    }
    testenv::write_image(file, SIZE, SIZE, pixels);
}

struct quadrants {
    uint32_t top_left, top_right, bottom_left, bottom_right;
};

// One quad particle at the origin, a second old, over [-1, 1], drawn over black without
// blending; the colours at the middle of its four quarters. Quads, because GL replaces a
// point sprite's coordinates after the texture matrix: no rotation shows on those.
quadrants draw_sprite(const std::string &lines) {
    testenv::write_text("turn.psys",
                        "tex quadrants.png\nbirth-rate 2\nlife 10\npsize 100\n"
                        "big_particles true\nblend_src 1\nblend_dest 0\n" +
                            lines);
    particle_system ps("turn.psys");
    EXPECT_TRUE(ps.valid);
    morva::set_particle_time(0);
    ps.update(Vector3(0, 0, 0));
    morva::set_particle_time(500);
    ps.update(Vector3(0, 0, 0));
    // A later update without spawning sets the shared angle for its own time.
    ps.set_spawning(false);
    morva::set_particle_time(1000);
    ps.update(Vector3(0, 0, 0));
    EXPECT_EQ(ps.live, 1);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ps.draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Half a unit from the centre: an eighth of the window's four units.
    int dx = WINDOW_W / 8, dy = WINDOW_H / 8;
    int cx = WINDOW_W / 2, cy = WINDOW_H / 2;
    return {pixel_at(cx - dx, cy + dy), pixel_at(cx + dx, cy + dy), pixel_at(cx - dx, cy - dy),
            pixel_at(cx + dx, cy - dy)};
}

// A quarter turn (pi/2 after one second), shared by every sprite or each sprite's own,
// moves the sprite's quarters round by one; unturned, the quad shows the picture's first
// row at the bottom (texture coordinate (0, 0) at its lower left corner).
TEST_F(ParticleDraw, SpriteTextureTurnsByTheSharedAndTheOwnAngle) {
    write_quadrants("quadrants.png");
    struct Case {
        const char *lines;
        quadrants want;
    };
    const quadrants unturned = {BLUE, YELLOW, RED, GREEN};
    const quadrants turned = {RED, BLUE, GREEN, YELLOW};
    const Case cases[] = {
        {"", unturned},
        {"glob_rot 1.5707963\n", turned},
        {"rot 1.5707963\n", turned},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        quadrants got = draw_sprite(c.lines);
        EXPECT_EQ(got.top_left, c.want.top_left) << std::hex << got.top_left;
        EXPECT_EQ(got.top_right, c.want.top_right) << std::hex << got.top_right;
        EXPECT_EQ(got.bottom_left, c.want.bottom_left) << std::hex << got.bottom_left;
        EXPECT_EQ(got.bottom_right, c.want.bottom_right) << std::hex << got.bottom_right;
    }
}

}  // namespace
