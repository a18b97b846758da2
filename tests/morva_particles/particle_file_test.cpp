// Particle files: every key, the misspelt one, the order of the colour keys, refused values,
// and the blend factor names.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

#include "morva/src/scene/particle_system.h"
#include "tests/morva_particles/particle_env.h"

namespace {

using morva::particle_params;
using particle_test::ParticleTest;

// Binary mode, so the text reaches the file without newline translation. On failure, the ASSERT
// ends only this helper, not the calling case.
void write_file(const char *name, const std::string &text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good());
}

// Exact comparison, since the expected values are the same decimal literals the files hold.
void expect_vec4(const Vector4 &v, float x, float y, float z, float w) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
    EXPECT_EQ(v.w, w);
}

// Keys take "=" and commas between values, though the other files show blanks work too.
// "birt-rate-r" is the spelling the reader maps to birth_rate.range. An unknown key such as
// spawn_offset_curve is passed over.
TEST_F(ParticleTest, FileSetsEveryKey) {
    write_file("all.psys",
               "psize = 4\n"
               "psize-r = 1.5\n"
               "psize_end = 9\n"
               "life = 2\n"
               "life-r = 0.5\n"
               "birth-rate = 30\n"
               "birt-rate-r = 6\n"
               "grav = 0, -0.01, 0.02\n"
               "shoot = 1, 2, 3\n"
               "shoot-r = 0.1, 0.2, 0.3\n"
               "friction = 0.9\n"
               "spawn_off = 4, 5, 6\n"
               "spawn_off-r = 0.4, 0.5, 0.6\n"
               "color_end = 0, 0, 1, 0\n"
               "color = 1, 0, 0, 1\n"
               "rot = 0.25\n"
               "glob_rot = 0.75\n"
               "halo_color = 0.5, 0.5, 0.5, 1\n"
               "halo_size = 40\n"
               "halo_size-r = 8\n"
               "halo_rot = 1.25\n"
               "max_particles = 12.9\n"
               "big_particles = true\n"
               "blend_src = 1-dstc\n"
               "blend_dest = 1-srca\n"
               "spawn_offset_curve = whatever\n");
    particle_params p;
    ASSERT_TRUE(p.load("all.psys"));
    EXPECT_EQ(p.psize.value, 4);
    EXPECT_EQ(p.psize.range, 1.5f);
    EXPECT_EQ(p.psize_end, 9);
    EXPECT_EQ(p.life.value, 2);
    EXPECT_EQ(p.life.range, 0.5f);
    EXPECT_EQ(p.birth_rate.value, 30);
    EXPECT_EQ(p.birth_rate.range, 6);
    EXPECT_EQ(p.grav.y, -0.01f);
    EXPECT_EQ(p.grav.z, 0.02f);
    EXPECT_EQ(p.shoot.x.value, 1);
    EXPECT_EQ(p.shoot.y.value, 2);
    EXPECT_EQ(p.shoot.z.value, 3);
    EXPECT_EQ(p.shoot.x.range, 0.1f);
    EXPECT_EQ(p.shoot.z.range, 0.3f);
    EXPECT_EQ(p.friction, 0.9f);
    EXPECT_EQ(p.spawn_off.x.value, 4);
    EXPECT_EQ(p.spawn_off.z.value, 6);
    EXPECT_EQ(p.spawn_off.y.range, 0.5f);
    // "color" is read before color_end, wherever it stands in the file.
    expect_vec4(p.color_start, 1, 0, 0, 1);
    expect_vec4(p.color_end, 0, 0, 1, 0);
    EXPECT_EQ(p.rot, 0.25f);
    EXPECT_EQ(p.glob_rot, 0.75f);
    expect_vec4(p.halo_color, 0.5f, 0.5f, 0.5f, 1);
    EXPECT_EQ(p.halo_size.value, 40);
    EXPECT_EQ(p.halo_size.range, 8);
    EXPECT_EQ(p.halo_rot, 1.25f);
    // 12.9 is cut to 12, not rounded.
    EXPECT_EQ(p.max_particles, 12);
    EXPECT_TRUE(p.big_particles);
    EXPECT_EQ(p.blend_src, GL_ONE_MINUS_DST_COLOR);
    EXPECT_EQ(p.blend_dest, GL_ONE_MINUS_SRC_ALPHA);
    // No tex or halo key is given, so no texture is loaded.
    EXPECT_EQ(p.tex, nullptr);
    EXPECT_EQ(p.halo, nullptr);
}

// A value the reader refuses leaves its field as it was. "yes" is not true, blend names are
// case-sensitive and "dstc" is not one of them, 3e9 is beyond int and is logged, and "soft" is not
// a number.
TEST_F(ParticleTest, FileKeysLeftOutOrRefusedKeepTheirFields) {
    write_file("some.psys",
               "birth-rate-r = 6\n"  // the spelling the reader does not know
               "color = 0.5, 0.25, 0.125, 1\n"
               "big_particles = yes\n"
               "blend_src = SRCA\n"
               "blend_dest = dstc\n"
               "max_particles = 3e9\n"
               "friction = soft\n");
    particle_params p;
    p.shoot = morva::rand_range3(morva::rand_range(1, 1), morva::rand_range(1, 1),
                                 morva::rand_range(1, 1));
    p.max_particles = 4;
    ASSERT_TRUE(p.load("some.psys"));
    EXPECT_EQ(p.birth_rate.range, 0);
    expect_vec4(p.color_start, 0.5f, 0.25f, 0.125f, 1);
    // Without color_end, the end colour is set equal to color.
    expect_vec4(p.color_end, 0.5f, 0.25f, 0.125f, 1);
    EXPECT_FALSE(p.big_particles);
    EXPECT_EQ(p.blend_src, GL_SRC_ALPHA);
    EXPECT_EQ(p.blend_dest, GL_ONE);
    // 0.95 is what a freshly made particle_params holds.
    EXPECT_EQ(p.friction, 0.95f);
    EXPECT_EQ(p.max_particles, 4);
    EXPECT_NE(particle_test::log_text.find("max_particles"), std::string::npos);
    // shoot and spawn_off are rebuilt whether or not the file names them.
    EXPECT_EQ(p.shoot.x.value, 0);
    EXPECT_EQ(p.shoot.z.range, 0);
}

// The limits fall on float values: 2147483648 is 2^31, one past INT_MAX, and -2147483904 is -(2^31
// + 256), the next float under INT_MIN. A refused value leaves the fresh default of -1.
TEST_F(ParticleTest, MaxParticlesOutOfRangeIsRefused) {
    const char *const values[] = {"1e39", "-1e39", "2147483648", "-2147483904"};
    for (const char *value : values) {
        SCOPED_TRACE(value);
        write_file("max.psys", std::string("max_particles ") + value + "\n");
        particle_params p;
        ASSERT_TRUE(p.load("max.psys"));
        EXPECT_EQ(p.max_particles, -1);
    }
    write_file("max.psys", "max_particles -2147483648\n");
    particle_params p;
    ASSERT_TRUE(p.load("max.psys"));
    EXPECT_EQ(p.max_particles, INT_MIN);
}

// load on a missing file returns false without touching any field. The constructor also logs the
// file name and marks the system invalid.
TEST_F(ParticleTest, UnreadableFileLeavesAnInvalidSystem) {
    particle_params p;
    p.friction = 0.5f;
    EXPECT_FALSE(p.load("missing.psys"));
    EXPECT_EQ(p.friction, 0.5f);

    morva::particle_system ps("missing.psys");
    EXPECT_FALSE(ps.valid);
    EXPECT_NE(particle_test::log_text.find("error loading particle file: missing.psys\n"),
              std::string::npos);
    // Even with a birth rate set afterwards, updates on an invalid system spawn nothing and never
    // record an update time.
    ps.get_params()->birth_rate = morva::rand_range(100, 0);
    particle_test::update_at(ps, 0);
    particle_test::update_at(ps, 500);
    EXPECT_EQ(ps.live, 0);
    EXPECT_EQ(ps.last_update, -1);
}

// blend_factor_from_name takes only these exact lower-case names, with no trimming. Any other
// string, the empty one included, gives 0xBADBAD.
TEST_F(ParticleTest, BlendFactorNames) {
    const struct {
        const char *name;
        int factor;
    } cases[] = {
        {"0", GL_ZERO},
        {"1", GL_ONE},
        {"srcc", GL_SRC_COLOR},
        {"srca", GL_SRC_ALPHA},
        {"1-srcc", GL_ONE_MINUS_SRC_COLOR},
        {"1-srca", GL_ONE_MINUS_SRC_ALPHA},
        {"1-dstc", GL_ONE_MINUS_DST_COLOR},
        {"1-dsta", GL_ONE_MINUS_DST_ALPHA},
        {"SRCA", 0xBADBAD},
        {"dstc", 0xBADBAD},
        {"", 0xBADBAD},
        {"srca ", 0xBADBAD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(morva::blend_factor_from_name(c.name), c.factor);
    }
}

}  // namespace
