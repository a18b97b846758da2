// The uniform registry and GLSL shaders: values delivered to programs (read back from the
// driver), the shader cache, relinking, the tangent attribute and the current program.
#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/shader.h"
#include "morva/src/opengl/uniform.h"
#include "tests/morva_library/library_env.h"

using namespace morva;
using testenv::log_text;
using testenv::write_text;
using testing::HasSubstr;

namespace {

// Uses every uniform it declares, so the driver keeps them all active.
const char *const VERTEX_SRC =
    "attribute vec3 attr_tangent;\n"
    "uniform mat4 u_matrix;\n"
    "varying vec3 tangent;\n"
    "void main() {\n"
    "    tangent = attr_tangent;\n"
    "    gl_Position = u_matrix * gl_Vertex;\n"
    "}\n";
const char *const FRAGMENT_SRC =
    "uniform float uc_mat_roughness;\n"
    "uniform int uc_num_lights;\n"
    "uniform vec4 u_colour;\n"
    "uniform vec3 u_dir;\n"
    "uniform sampler2D uc_tex1;\n"
    "varying vec3 tangent;\n"
    "void main() {\n"
    "    gl_FragColor = u_colour * uc_mat_roughness * float(uc_num_lights)\n"
    "        + texture2D(uc_tex1, u_dir.xy) + vec4(tangent, 0.0);\n"
    "}\n";
const char *const PLAIN_FRAGMENT_SRC =
    "uniform float u_level;\n"
    "void main() { gl_FragColor = vec4(u_level); }\n";

// Every test here fails at once when the driver has no GLSL. The GLSL-less case is instead tested
// by switching caps.glsl off inside a test.
class ShaderTest : public testenv::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_TRUE(caps.glsl);
    }

    // Asks the driver which program is current, so tests can check what bind, set_shader and
    // use_program left active.
    GLuint current_program() {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        return GLuint(program);
    }

    // Starts at -1, a value no test sets, so a read-back that writes nothing shows up as a
    // mismatch instead of passing.
    float uniform_float(const shader *sh, const char *name) {
        float value = -1.0f;
        glGetUniformfvARB(sh->program, glGetUniformLocationARB(sh->program, name), &value);
        return value;
    }

    int uniform_int(const shader *sh, const char *name) {
        int value = -1;
        glGetUniformivARB(sh->program, glGetUniformLocationARB(sh->program, name), &value);
        return value;
    }

    // A shader compiled straight from source, outside the cache.
    shader *make(const char *vs, const char *fs) {
        // Caller owns the result. Failures are EXPECTs, not ASSERTs, so the shader is still
        // returned and the caller can delete it. A null vertex source gives a fragment stage
        // alone.
        auto *sh = new shader;
        if (vs) {
            EXPECT_TRUE(sh->compile_shader(vs, GL_VERTEX_SHADER_ARB, "test.vert"));
        }
        EXPECT_TRUE(sh->compile_shader(fs, GL_FRAGMENT_SHADER_ARB, "test.frag"));
        EXPECT_TRUE(sh->link());
        return sh;
    }
};

TEST_F(ShaderTest, StartUpRegistersTheDefaults) {
    // Eleven fixed entries plus four per light. With caps.max_lights of 8 the registry holds 43
    // entries.
    EXPECT_EQ(global_uniforms.size(), size_t(11 + 4 * caps.max_lights));
    for (const char *name : {"uc_tex0", "uc_tex3", "uc_tex[2]", "uc_num_lights"}) {
        EXPECT_TRUE(global_uniform_defined(name)) << name;
    }
    // The sampler array entry starts at its own index, so sampler 2 reads texture unit 2.
    EXPECT_EQ(global_uniforms["uc_tex[2]"].int_value, 2);
    EXPECT_EQ(global_uniforms["uc_num_lights"].int_value, 1);
    // Per-light names carry a zero-based suffix, so the last light is max_lights - 1.
    std::string last = "uc_spot_outer" + std::to_string(caps.max_lights - 1);
    EXPECT_TRUE(global_uniform_defined(last.c_str()));
    EXPECT_EQ(global_uniforms[last].type, UNIFORM_FLOAT);
    // Only four texture samplers are registered, 0 to 3.
    EXPECT_FALSE(global_uniform_defined("uc_tex4"));
}

TEST_F(ShaderTest, BindDeliversRegisteredValuesOfTheirCurrentType) {
    shader *sh = make(VERTEX_SRC, FRAGMENT_SRC);
    // state_uniforms lists only registered names that the linked program actually uses; u_colour
    // and u_dir are declared but not registered, so they are absent.
    EXPECT_THAT(sh->state_uniforms,
                testing::UnorderedElementsAre("uc_mat_roughness", "uc_num_lights", "uc_tex1"));
    EXPECT_THAT(log_text(), HasSubstr("found cached shader variable: uc_mat_roughness\n"));

    set_global_uniform("uc_mat_roughness", 0.25f);
    set_global_uniform("uc_num_lights", 3);
    ASSERT_TRUE(sh->bind());
    EXPECT_EQ(current_program(), sh->program);
    EXPECT_FLOAT_EQ(uniform_float(sh, "uc_mat_roughness"), 0.25f);
    EXPECT_EQ(uniform_int(sh, "uc_num_lights"), 3);
    // No value was set for uc_tex1; the program gets its registered default, unit 1.
    EXPECT_EQ(uniform_int(sh, "uc_tex1"), 1);

    // Values written after a bind reach the program at the next bind only.
    set_global_uniform("uc_mat_roughness", 0.5f);
    // The driver still holds the old value: setting a global uniform only updates the registry.
    EXPECT_FLOAT_EQ(uniform_float(sh, "uc_mat_roughness"), 0.25f);
    ASSERT_TRUE(sh->bind());
    EXPECT_FLOAT_EQ(uniform_float(sh, "uc_mat_roughness"), 0.5f);

    // The registry is global and outlives the test, so the defaults are written back before
    // leaving.
    set_global_uniform("uc_mat_roughness", 0.0f);
    set_global_uniform("uc_num_lights", 1);
    // Unbinding leaves program 0 current.
    set_shader(nullptr);
    EXPECT_EQ(current_program(), 0u);
    delete sh;
}

TEST_F(ShaderTest, EntryOverwrittenWithAnotherTypeIsSentWithThatType) {
    shader *sh = make(nullptr,
                      "uniform float uc_num_lights;\n"
                      "void main() { gl_FragColor = vec4(uc_num_lights); }\n");
    // Writing a float into an entry registered as an int changes the entry's type. The apply below
    // must then use the float call, or the driver would report an error against this float
    // declaration.
    set_global_uniform("uc_num_lights", 2.5f);
    EXPECT_EQ(global_uniforms["uc_num_lights"].type, UNIFORM_FLOAT);
    EXPECT_TRUE(apply_global_uniform("uc_num_lights", sh));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FLOAT_EQ(uniform_float(sh, "uc_num_lights"), 2.5f);
    // Restores the int type and value that other tests expect.
    set_global_uniform("uc_num_lights", 1);
    delete sh;
}

TEST_F(ShaderTest, SetUniformSendsEachTypeAndRestoresTheCurrentProgram) {
    shader *sh = make(VERTEX_SRC, FRAGMENT_SRC);
    shader *other = make(nullptr, PLAIN_FRAGMENT_SRC);
    // Another program is made current first, so the test can see that set_uniform switches
    // programs and switches back.
    ASSERT_TRUE(use_program(other->program));

    EXPECT_TRUE(sh->set_uniform("u_colour", Vector4(1, 2, 3, 4)));
    EXPECT_TRUE(sh->set_uniform("u_dir", Vector3(5, 6, 7)));
    EXPECT_TRUE(sh->set_uniform("uc_mat_roughness", 0.125));
    EXPECT_TRUE(sh->set_uniform("uc_num_lights", 6));
    Matrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_TRUE(sh->set_uniform("u_matrix", m));
    // A name the program lacks returns false, with no error left for the later checks.
    EXPECT_FALSE(sh->set_uniform("u_missing", 1.0f));
    EXPECT_EQ(current_program(), other->program);

    float v[16];
    glGetUniformfvARB(sh->program, glGetUniformLocationARB(sh->program, "u_colour"), v);
    EXPECT_THAT(std::vector<float>(v, v + 4), testing::ElementsAre(1, 2, 3, 4));
    glGetUniformfvARB(sh->program, glGetUniformLocationARB(sh->program, "u_dir"), v);
    EXPECT_THAT(std::vector<float>(v, v + 3), testing::ElementsAre(5, 6, 7));
    EXPECT_FLOAT_EQ(uniform_float(sh, "uc_mat_roughness"), 0.125f);
    EXPECT_EQ(uniform_int(sh, "uc_num_lights"), 6);
    // The driver gives columns: the rows arrive as the matrix they mean.
    glGetUniformfvARB(sh->program, glGetUniformLocationARB(sh->program, "u_matrix"), v);
    // v is column-major: m[0][1] (2) is read back at v[4], and m[1][0] (5) at v[1].
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            EXPECT_EQ(v[col * 4 + row], m[row][col]) << row << "," << col;
        }
    }

    // Unregistered names are not sent at all.
    EXPECT_FALSE(apply_global_uniform("u_colour", sh));
    // Unbind before deleting so no deleted program stays current.
    set_shader(nullptr);
    delete sh;
    delete other;
}

TEST_F(ShaderTest, TangentAttributeIsBoundToLocation12) {
    shader *sh = make(VERTEX_SRC, FRAGMENT_SRC);
    // The attribute location is fixed before linking, so vertex data can be fed to it without
    // asking each program.
    EXPECT_EQ(glGetAttribLocationARB(sh->program, "attr_tangent"), TANGENT_ATTRIB_LOCATION);
    delete sh;
}

TEST_F(ShaderTest, NewStageRelinksAtNextBindAndRebuildsStateUniforms) {
    shader *sh = make(nullptr, PLAIN_FRAGMENT_SRC);
    EXPECT_TRUE(sh->state_uniforms.empty());
    GLuint first_program = sh->program;
    // Both stages are replaced while the shader is linked. Linking waits for the next bind, so the
    // old program stays in use until then.
    ASSERT_TRUE(sh->compile_shader(FRAGMENT_SRC, GL_FRAGMENT_SHADER_ARB, "second.frag"));
    ASSERT_TRUE(sh->compile_shader(VERTEX_SRC, GL_VERTEX_SHADER_ARB, "second.vert"));
    EXPECT_FALSE(sh->linked);
    EXPECT_EQ(sh->program, first_program);

    ASSERT_TRUE(sh->bind());
    EXPECT_TRUE(sh->linked);
    // Relinking creates a new program object. The rebuilt state_uniforms then hold the three
    // registered names FRAGMENT_SRC uses.
    EXPECT_NE(sh->program, first_program);
    EXPECT_EQ(current_program(), sh->program);
    EXPECT_EQ(sh->state_uniforms.size(), 3u);
    set_shader(nullptr);
    delete sh;
}

TEST_F(ShaderTest, CompileErrorKeepsThePreviousStageAndLogsOnOneLine) {
    shader *sh = make(nullptr, PLAIN_FRAGMENT_SRC);
    unsigned int stage = sh->fragment_shader;
    testenv::clear_log();
    EXPECT_FALSE(sh->compile_shader("void main() { oops }", GL_FRAGMENT_SHADER_ARB, "bad.frag"));
    // The failed stage is dropped: the old fragment stage and the linked program stay in place.
    EXPECT_EQ(sh->fragment_shader, stage);
    EXPECT_TRUE(sh->linked);
    // The compile header and the failure text are logged as two entries: first the header with its
    // trailing space, then the driver message.
    ASSERT_EQ(testenv::log_lines.size(), 2u);
    EXPECT_EQ(testenv::log_lines[0], "compiling bad.frag... ");
    EXPECT_THAT(testenv::log_lines[1], testing::StartsWith("failed: "));
    delete sh;
}

// A driver without GLSL: compiling and linking fail with their own lines, nothing else
// touches the current program.
TEST_F(ShaderTest, WithoutGlslEverythingFailsOrDoesNothing) {
    shader *sh = make(nullptr, PLAIN_FRAGMENT_SRC);
    shader *other = make(nullptr, PLAIN_FRAGMENT_SRC);
    ASSERT_TRUE(use_program(other->program));
    testenv::clear_log();
    // GLSL is switched off only after both shaders are built, so the objects exist but every call
    // must refuse to use them.
    caps.glsl = false;

    EXPECT_FALSE(sh->compile_shader(PLAIN_FRAGMENT_SRC, GL_FRAGMENT_SHADER_ARB, "x.frag"));
    EXPECT_FALSE(sh->link());
    EXPECT_EQ(log_text(), "compile_shader failed, no GLSL support\nlink failed, no GLSL support\n");
    EXPECT_FALSE(sh->bind());
    EXPECT_FALSE(sh->set_uniform("u_level", 1.0f));
    // With GLSL off, set_shader neither binds nor unbinds, so the program made current above stays
    // current.
    set_shader(sh);
    set_shader(nullptr);
    EXPECT_EQ(current_program(), other->program);

    // GLSL is switched back on before unbinding, so the cleanup really unbinds.
    caps.glsl = true;
    set_shader(nullptr);
    delete sh;
    delete other;
}

// An error left pending by unrelated code is taken for a failed switch of program.
TEST_F(ShaderTest, PendingGlErrorFailsTheNextProgramSwitch) {
    shader *sh = make(nullptr, PLAIN_FRAGMENT_SRC);
    set_shader(nullptr);
    // An invalid glEnable leaves an error pending. The program switch inside set_uniform reads it
    // and fails, which clears it, so the repeat succeeds.
    glEnable(0xffff);
    EXPECT_FALSE(sh->set_uniform("u_level", 0.5f));
    EXPECT_TRUE(sh->set_uniform("u_level", 0.5f));
    glEnable(0xffff);
    // bind reacts to the stale error the same way.
    EXPECT_FALSE(sh->bind());
    EXPECT_TRUE(sh->bind());
    set_shader(nullptr);
    delete sh;
}

TEST_F(ShaderTest, CacheHandsOutOneShaderPerPairWithoutRereading) {
    // Two null names return null without loading anything or logging.
    EXPECT_EQ(get_shader(nullptr, nullptr), nullptr);
    EXPECT_TRUE(testenv::log_lines.empty());

    write_text("cache.vert", VERTEX_SRC);
    write_text("cache.frag", FRAGMENT_SRC);
    shader *sh = get_shader("cache.vert", "cache.frag");
    ASSERT_NE(sh, nullptr);
    // The cache key is the vertex name followed by the fragment name, with nothing between them.
    EXPECT_EQ(shader_cache.at("cache.vertcache.frag"), sh);
    unlink("cache.vert");
    unlink("cache.frag");
    // The files are gone, so this hit can only come from the cache.
    EXPECT_EQ(get_shader("cache.vert", "cache.frag"), sh);

    // A null vertex name is the empty one: a fragment stage alone.
    write_text("alone.frag", PLAIN_FRAGMENT_SRC);
    shader *alone = get_shader(nullptr, "alone.frag");
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->vertex_shader, 0u);
    // The empty vertex name makes the same key as the null one, so both calls give one object.
    EXPECT_EQ(get_shader("", "alone.frag"), alone);
}

TEST_F(ShaderTest, FailuresAreLoggedAndNotCached) {
    write_text("fail.frag", PLAIN_FRAGMENT_SRC);
    // A missing vertex file is logged by name, and nothing is stored under the pair's key.
    EXPECT_EQ(get_shader("fail.vert", "fail.frag"), nullptr);
    EXPECT_EQ(log_text(), "shader file not found: fail.vert\n");
    EXPECT_EQ(shader_cache.count("fail.vertfail.frag"), 0u);

    write_text("fail.vert", "void main() { gl_Position = gl_Vertex; }\n");
    // A failed pair is looked up again on the next call, so it loads once the file appears.
    EXPECT_NE(get_shader("fail.vert", "fail.frag"), nullptr);
}

// Only regular files of reasonable size are read: a pipe would block the loader, a
// directory has no text, a huge file is not a shader.
TEST_F(ShaderTest, RefusesFilesThatAreNotRegularOrTooLarge) {
    mkdir("dir.frag", 0755);
    ASSERT_EQ(mkfifo("pipe.frag", 0644), 0);
    // One byte over the limit is enough to be refused.
    write_text("huge.frag", std::string(MAX_SHADER_FILE_SIZE + 1, ' '));

    const struct {
        const char *file;
        const char *message;
    } cases[] = {
        {"dir.frag", "shader file is not a regular file: ./dir.frag\n"},
        {"pipe.frag", "shader file is not a regular file: ./pipe.frag\n"},
        {"huge.frag", "shader file too large: ./huge.frag\n"},
    };
    for (const auto &c : cases) {
        testenv::clear_log();
        // The logged paths carry a "./" prefix before the given name.
        EXPECT_EQ(get_shader("", c.file), nullptr) << c.file;
        EXPECT_EQ(log_text(), c.message);
    }
}

}  // namespace
