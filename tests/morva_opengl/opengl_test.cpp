// GL start-up on the real driver under Xvfb: capabilities, the library's GL state, matrix
// transfers and the error check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "morva/src/base/log.h"
#include "morva/src/opengl/opengl.h"
#include "platform/window/kit.h"
#include "tests/math/expect.h"

using namespace morva;
using testing::ContainsRegex;
using testing::HasSubstr;

namespace {

// Every INFO message in the order it was logged, gathered by keep_line once start_gl has
// registered it.
std::vector<std::string> info_lines;

void keep_line(const char *msg) {
    info_lines.push_back(msg);
}

// One window and one GL start-up per process. Errors also go to standard error, where the
// death tests look for them.
bool start_gl() {
    // Created on the first call and kept for the whole process. A death test child is a process of
    // its own and so makes its own window.
    static wkit::GLWindow *window = new wkit::GLWindow;
    window->SetSize(64, 64);
    add_log_stream(stderr, LOG_WARNING | LOG_ERROR);
    add_log_callback(keep_line, LOG_INFO);
    // The window comes first because init_gl needs a current context, as the test without one
    // shows.
    return window->Create() && init_gl();
}

class GLStartTest : public testing::Test {
protected:
    // One start-up for the suite. Each case asserts on its result, so a failed start-up fails
    // every case instead of making GL calls without a context.
    static void SetUpTestSuite() { started = start_gl(); }
    void SetUp() override { ASSERT_TRUE(started); }

    static bool started;
};

bool GLStartTest::started = false;

// In the order of the caps flags in the first test and of features below; both tables have eleven
// entries.
const char *const table_extensions[] = {
    "GL_ARB_multitexture",
    "GL_ARB_fragment_shader",
    "GL_ARB_vertex_buffer_object",
    "GL_EXT_framebuffer_object",
    "GL_ARB_draw_buffers",
    "GL_ARB_transpose_matrix",
    "GL_ARB_point_parameters",
    "GL_EXT_separate_specular_color",
    "GL_SGIS_generate_mipmap",
    "GL_ARB_texture_non_power_of_two",
    "GL_EXT_texture_filter_anisotropic",
};

// The log's name for each of them, in the same order.
const char *const features[] = {
    "multitexturing",          "OpenGL shading language", "vertex buffer object",
    "framebuffer object",      "multiple render targets", "transpose matrix",
    "point sprites",           "separate specular color", "mipmap generation",
    "non power of 2 textures", "anisotropic filtering"};

// value starts at 0, so a query GL rejects, which leaves it unwritten, reads as 0.
int gl_int(GLenum what) {
    GLint value = 0;
    glGetIntegerv(what, &value);
    return value;
}

// Each flag must agree with GLEW's own answer. The INFO log must hold exactly the eleven feature
// lines followed by five limits, in this order.
TEST_F(GLStartTest, CapsFollowTheDriverAndAreLoggedInOrder) {
    const bool flags[] = {caps.multitex,
                          caps.glsl,
                          caps.vbo,
                          caps.fbo,
                          caps.mrt,
                          caps.transpose_matrix,
                          caps.point_sprites,
                          caps.separate_specular,
                          caps.generate_mipmap,
                          caps.npot,
                          caps.anisotropic};
    std::vector<std::string> expected;
    for (int i = 0; i < 11; ++i) {
        // GLEW parses the extension string on its own.
        EXPECT_EQ(flags[i], bool(glewIsSupported(table_extensions[i]))) << table_extensions[i];
        expected.push_back(std::string(features[i]) + ": " + (flags[i] ? "yes" : "no") + "\n");
    }
    // llvmpipe's compatibility context has every one of them.
    ASSERT_TRUE(caps.multitex && caps.glsl && caps.anisotropic && caps.fbo);
    expected.push_back("texture units: " + std::to_string(gl_int(GL_MAX_TEXTURE_UNITS)) + "\n");
    expected.push_back("maximum lights: " + std::to_string(gl_int(GL_MAX_LIGHTS)) + "\n");
    expected.push_back("maximum vertex attribs: " + std::to_string(gl_int(GL_MAX_VERTEX_ATTRIBS)) +
                       "\n");
    expected.push_back("maximum texture anisotropy: " +
                       std::to_string(gl_int(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT)) + "\n");
    expected.push_back("maximum render targets (fbo color attachments): " +
                       std::to_string(gl_int(GL_MAX_COLOR_ATTACHMENTS)) + "\n");
    EXPECT_EQ(info_lines, expected);
    // The driver reports 8 lights, so caps.max_lights must carry exactly that.
    EXPECT_EQ(caps.max_lights, 8);
    EXPECT_GT(caps.texture_units, 1);
    EXPECT_GT(caps.max_anisotropy, 1);
}

// Hint and light model values that init_gl sets, read back from GL.
TEST_F(GLStartTest, SetsTheLibrarysFixedState) {
    EXPECT_EQ(gl_int(GL_PERSPECTIVE_CORRECTION_HINT), GL_NICEST);
    EXPECT_EQ(gl_int(GL_LIGHT_MODEL_LOCAL_VIEWER), 1);
    EXPECT_EQ(gl_int(GL_LIGHT_MODEL_COLOR_CONTROL), GL_SEPARATE_SPECULAR_COLOR);
}

// Setting caps.transpose_matrix forces both paths of load_matrix, get_matrix and mult_matrix, in
// each of the three stacks. The driver's flag is put back afterwards because caps is shared with
// the suite's other cases.
TEST_F(GLStartTest, MatricesGoInAndOutOfEveryStackWithAndWithoutTheTransposeExtension) {
    Matrix4x4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Read row by row, b has its translation (7, 8, 9) in the last column. GL's column-major array
    // holds it at indices 12, 13 and 14.
    Matrix4x4 b(0, 1, 0, 7, -1, 0, 0, 8, 0, 0, 2, 9, 0, 0, 0, 1);
    const bool driver_transpose = caps.transpose_matrix;
    for (bool transpose : {true, false}) {
        caps.transpose_matrix = transpose;
        for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", transpose " << transpose);
            glMatrixMode(mode);
            load_matrix(a);
            Matrix4x4 out;
            get_matrix(&out);
            // A round trip must be exact, with tolerance 0.
            ExpectNear(a, out, 0);

            // OpenGL itself sees the translation of b in its last column.
            load_matrix(b);
            GLfloat columns[16];
            // The three matrix query enums follow each other in the same order as the three mode
            // enums, so the offset picks the stack just loaded.
            glGetFloatv(GL_MODELVIEW_MATRIX + (mode - GL_MODELVIEW), columns);
            EXPECT_EQ(columns[12], 7);
            EXPECT_EQ(columns[13], 8);
            EXPECT_EQ(columns[14], 9);

            load_matrix(a);
            mult_matrix(b);
            get_matrix(&out);
            // mult_matrix multiplies the current matrix on the right by b. The result is matched
            // against a * b with room for float rounding.
            ExpectNear(a * b, out, 1e-4f);
        }
    }
    caps.transpose_matrix = driver_transpose;
    glMatrixMode(GL_MODELVIEW);
    // None of the calls above may leave a GL error pending.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The threadsafe style runs each death statement in a freshly started copy of the program, so
// start_gl runs again there. check_gl_error must log the error's name, then "file:line: function",
// and end the process.
TEST(GLStartDeathTest, AnErrorIsLoggedWithItsPlaceAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            if (start_gl()) {
                // An enum that glEnable refuses, which leaves GL_INVALID_ENUM pending.
                glEnable(0x7fff);
                check_gl_error("src/draw", 321, "envball_render");
            }
        },
        HasSubstr("OpenGL error: GL_INVALID_ENUM\nsrc/draw:321: envball_render\n"));
    // An error left behind by the program's earlier calls is caught by the start-up.
    EXPECT_DEATH(
        {
            start_gl();
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            get_caps();
        },
        ContainsRegex("OpenGL error: GL_STACK_UNDERFLOW\nsrc/opengl:[0-9]+: get_caps\n"));
}

// Without a window nothing is current. init_gl must return false, log the reason and leave caps at
// their zero values; the exit code carries the result out of the child.
TEST(GLStartDeathTest, WithoutAContextTheStartUpFailsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            add_log_stream(stderr, LOG_ERROR);
            bool failed = !init_gl();
            exit(failed && !caps.multitex && caps.max_lights == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), HasSubstr("no current OpenGL context\n"));
}

// A driver without any of the features: Mesa hides extensions on request.
TEST(GLStartDeathTest, ADriverWithoutTheExtensionsLeavesEveryFallback) {
    // The override must be in the environment before the context is made. It is set inside the
    // child, which then starts GL with none of the eleven extensions.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A longer name that begins with one of ours counts as ours: hide the driver's one too.
    std::string hidden = "-GL_ARB_draw_buffers_blend";
    // Each name is prefixed with "-", which asks Mesa to hide it.
    for (const char *name : table_extensions) {
        hidden += std::string(" -") + name;
    }
    EXPECT_EXIT(
        {
            setenv("MESA_EXTENSION_OVERRIDE", hidden.c_str(), 1);
            bool ok = start_gl();
            for (const std::string &line : info_lines) {
                // The death test matches only standard error, so the INFO lines are copied there
                // for the regex.
                fprintf(stderr, "%s", line.c_str());
            }
            // Every feature says no, and the lights are the only limit logged.
            std::vector<std::string> expected;
            for (const char *feature : features) {
                expected.push_back(std::string(feature) + ": no\n");
            }
            expected.push_back("maximum lights: " + std::to_string(gl_int(GL_MAX_LIGHTS)) + "\n");
            bool fallbacks = caps.texture_units == 1 && caps.vertex_attribs == 0 &&
                             caps.max_anisotropy == 0 && caps.max_render_targets == 0 &&
                             gl_int(GL_LIGHT_MODEL_COLOR_CONTROL) == GL_SINGLE_COLOR;
            exit(ok && fallbacks && info_lines == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        ContainsRegex("multitexturing: no\n.*anisotropic filtering: no\nmaximum lights: 8\n"));
}

// A name matches only at the start of the string or after whitespace. The character after it is
// not checked, and only the first place the name occurs is tried, so an earlier "XGL_..." hides a
// later proper match.
TEST(GLStartTextTest, MatchExtensionNeedsAWordStart) {
    struct match_case {
        const char *ext_string;
        const char *name;
        bool expected;
    };
    const match_case cases[] = {
        {"GL_ARB_multitexture GL_EXT_x", "GL_ARB_multitexture", true},
        {"GL_EXT_x GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_EXT_x\tGL_ARB_multitexture\n", "GL_ARB_multitexture", true},
        {"GL_EXT_x GL_ARB_multitexture_plus", "GL_ARB_multitexture", true},  // end not examined
        {"GL_EXT_xGL_ARB_multitexture", "GL_ARB_multitexture", false},
        {"XGL_ARB_multitexture GL_ARB_multitexture", "GL_ARB_multitexture", false},  // first one
        {"GL_EXT_x", "GL_ARB_multitexture", false},
        {"", "GL_ARB_multitexture", false},
    };
    for (const match_case &c : cases) {
        EXPECT_EQ(match_extension(c.ext_string, c.name), c.expected) << '"' << c.ext_string << '"';
    }
}

// 0 and the six standard codes 0x500 to 0x505 get names. Any other value, negative ones included,
// is "unknown error".
TEST(GLStartTextTest, ErrorNames) {
    EXPECT_STREQ(gl_error_name(0), "no error");
    EXPECT_STREQ(gl_error_name(0x500), "GL_INVALID_ENUM");
    EXPECT_STREQ(gl_error_name(0x501), "GL_INVALID_VALUE");
    EXPECT_STREQ(gl_error_name(0x502), "GL_INVALID_OPERATION");
    EXPECT_STREQ(gl_error_name(0x503), "GL_STACK_OVERFLOW");
    EXPECT_STREQ(gl_error_name(0x504), "GL_STACK_UNDERFLOW");
    EXPECT_STREQ(gl_error_name(0x505), "GL_OUT_OF_MEMORY");
    EXPECT_STREQ(gl_error_name(0x506), "unknown error");
    EXPECT_STREQ(gl_error_name(-1), "unknown error");
}

}  // namespace
