// Materials and renderable objects on the real driver: the state set-up leaves behind, read
// back, a default object's pixel, and the matrices and state a render restores.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "morva/src/opengl/shader.h"
#include "morva/src/opengl/uniform.h"
#include "morva/src/scene/material.h"
#include "morva/src/scene/robject.h"
#include "morva/src/texture/texture.h"
#include "tests/math/expect.h"
#include "tests/morva_library/library_env.h"
#include "tests/morva_scene/gl_readback.h"

namespace {

using morva::material;
using morva::robject;
using testenv::WINDOW_H;
using testenv::WINDOW_W;

// Every test here runs on the real driver. TearDown puts the material mask back to all bits and
// the global alpha back to 1, because both are process-wide settings that a failed test could
// leave changed. It then requires that no GL error is still pending.
class MaterialGL : public testenv::LibraryTest {
protected:
    void TearDown() override {
        morva::set_material_mask(0xFFFFFFFF);
        morva::set_global_alpha(1.0f);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
};

// The diffuse colour goes out as both ambient and diffuse, with alpha = diffuse alpha × material
// alpha × global alpha; the ambient of 0.9 set below is never sent. Blending follows transparency
// alone: the "masked by the caller" and "material mask 0" cases send no colours yet still enable
// blending for alpha 0.5.
TEST_F(MaterialGL, SetupSendsDiffuseAsAmbientWithTheCombinedAlpha) {
    // These are what GL reports for material ambient and diffuse when nothing has set them, so a
    // case whose colours are not sent must leave them in place.
    const Vector4 gl_ambient_default(0.2f, 0.2f, 0.2f, 1);
    const Vector4 gl_diffuse_default(0.8f, 0.8f, 0.8f, 1);
    struct Case {
        const char *what;
        unsigned mask;
        unsigned material_mask;
        float alpha;
        float global_alpha;
        bool colours_sent;
        bool blending;
    };
    const Case cases[] = {
        {"all, translucent", 15, 0xFFFFFFFF, 0.5f, 1.0f, true, true},
        {"all, opaque", 15, 0xFFFFFFFF, 1.0f, 1.0f, true, false},
        {"global alpha", 15, 0xFFFFFFFF, 1.0f, 0.25f, true, true},
        {"colour bit only", morva::MAT_SETUP_COLOR, 0xFFFFFFFF, 1.0f, 1.0f, true, false},
        {"masked by the caller", morva::MAT_SETUP_TEXTURES, 0xFFFFFFFF, 0.5f, 1.0f, false, true},
        {"material mask 0", 15, 0, 0.5f, 1.0f, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs inside an attribute push, so the blend, alpha-test and material state it
        // leaves behind is popped before the next case.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // These are sentinels: a case that sends no colours must leave roughness at -1, so any
        // other value shows that set-up wrote it.
        morva::set_global_uniform("uc_mat_roughness", -1.0f);
        morva::set_global_uniform("uc_mat_ior", -1.0f);
        material mat(Vector4(0.2f, 0.4f, 0.6f, 0.8f));
        mat.set_color(Vector4(0.9f, 0.9f, 0.9f, 1), morva::MAT_ATTR_AMBIENT);
        mat.set_color(Vector4(0.1f, 0.2f, 0.3f, 1), morva::MAT_ATTR_SPECULAR);
        mat.set_color(Vector4(0.3f, 0.2f, 0.1f, 1), morva::MAT_ATTR_EMISSION);
        // 200 is above the shininess clamp, so it is stored as 128, which is the value the
        // shininess check reads back.
        mat.set_attrib(200, morva::MAT_ATTR_SHININESS);
        mat.set_attrib(0.3f, morva::MAT_ATTR_ROUGHNESS);
        mat.set_attrib(1.4f, morva::MAT_ATTR_IOR);
        mat.set_attrib(c.alpha, morva::MAT_ATTR_ALPHA);
        morva::set_material_mask(c.material_mask);
        morva::set_global_alpha(c.global_alpha);

        mat.setup(c.mask);

        if (c.colours_sent) {
            // Worked values: "all, translucent" gives 0.5 × 1 × 0.8 = 0.4, "global alpha" gives 1
            // × 0.25 × 0.8 = 0.2, and the opaque cases keep 0.8.
            const Vector4 sent(0.2f, 0.4f, 0.6f, c.alpha * c.global_alpha * 0.8f);
            expect_vec4(sent, gl_material(GL_AMBIENT));
            expect_vec4(sent, gl_material(GL_DIFFUSE));
            expect_vec4(Vector4(0.1f, 0.2f, 0.3f, 1), gl_material(GL_SPECULAR));
            expect_vec4(Vector4(0.3f, 0.2f, 0.1f, 1), gl_material(GL_EMISSION));
            EXPECT_FLOAT_EQ(gl_material(GL_SHININESS).x, 128);
            EXPECT_FLOAT_EQ(morva::global_uniforms["uc_mat_roughness"].float_value, 0.3f);
            EXPECT_FLOAT_EQ(morva::global_uniforms["uc_mat_ior"].float_value, 1.4f);
        } else {
            expect_vec4(gl_ambient_default, gl_material(GL_AMBIENT));
            expect_vec4(gl_diffuse_default, gl_material(GL_DIFFUSE));
            EXPECT_FLOAT_EQ(morva::global_uniforms["uc_mat_roughness"].float_value, -1.0f);
        }
        // Blending and the alpha test are switched on together, so one flag covers both.
        EXPECT_EQ(glIsEnabled(GL_BLEND), c.blending);
        EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), c.blending);
        if (c.blending) {
            EXPECT_EQ(gl_int(GL_ALPHA_TEST_FUNC), GL_GREATER);
            // The GREATER test discards fragments whose alpha is 0.05 or less.
            EXPECT_FLOAT_EQ(gl_float(GL_ALPHA_TEST_REF), 0.05f);
            EXPECT_EQ(gl_int(GL_BLEND_SRC), GL_SRC_ALPHA);
            EXPECT_EQ(gl_int(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
        }
        glPopAttrib();
        // Returns to the modelview mode, the default mask and the default alpha, so the next case
        // starts from the same state as the first.
        glMatrixMode(GL_MODELVIEW);
        morva::set_material_mask(0xFFFFFFFF);
        morva::set_global_alpha(1.0f);
    }
}

// Only slots 1 and 3 are filled, and they go to units 0 and 1 in slot order, with unit 0 left
// active. For transparency only slot 2 is looked at: the texture named translucent makes the
// material transparent there and nowhere else.
TEST_F(MaterialGL, FilledSlotsTakeConsecutiveUnitsAndOnlySlotTwoAlphaCounts) {
    // Two filled slots need two units.
    ASSERT_GE(morva::caps.texture_units, 2);
    const std::vector<uint32_t> opaque(4, 0xFF808080);
    const std::vector<uint32_t> translucent(4, 0x80808080);
    morva::texture_2d first, second;
    ASSERT_TRUE(first.set_pixels(translucent.data(), 2, 2));
    ASSERT_TRUE(second.set_pixels(opaque.data(), 2, 2));

    material mat(Vector4(1, 1, 1, 1));
    mat.set_texture(&first, 1);
    mat.set_texture(&second, 3);
    mat.setup(morva::MAT_SETUP_TEXTURES);
    EXPECT_EQ(bound_texture(0), first.get_gl_name());
    EXPECT_EQ(bound_texture(1), second.get_gl_name());
    EXPECT_EQ(gl_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);

    // The translucent texture counts only in slot 2.
    EXPECT_FALSE(mat.is_transparent());
    // Moving the translucent texture from slot 1 to slot 0 still leaves slot 2 empty, so the
    // material stays opaque.
    mat.set_texture(nullptr, 1);
    mat.set_texture(&first, 0);
    EXPECT_FALSE(mat.is_transparent());
    mat.set_texture(&first, 2);
    EXPECT_TRUE(mat.is_transparent());
    // Putting the opaque texture in slot 2 makes the material opaque again.
    mat.set_texture(&second, 2);
    EXPECT_FALSE(mat.is_transparent());
}

// Set-up multiplies the texture transform onto the texture matrix already loaded instead of
// replacing it. The expected matrix is the prior scale of 2 followed by the translation, built the
// same way with Matrix4x4.
TEST_F(MaterialGL, TextureTransformMultipliesTheTextureMatrix) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(2, 2, 2);
    glMatrixMode(GL_MODELVIEW);

    material mat(Vector4(1, 1, 1, 1));
    mat.get_tex_xform()->set_position(Vector3(0.5f, 0.25f, 0), 0);
    mat.setup(morva::MAT_SETUP_TEXMATRIX);
    // Because set-up leaves texture mode current, the test reads the texture matrix directly.
    // Afterwards it loads identity and returns to modelview itself, or the scale would carry into
    // later tests.
    EXPECT_EQ(gl_int(GL_MATRIX_MODE), GL_TEXTURE);  // left in texture mode

    Matrix4x4 want;
    want.set_scaling(Vector4(2, 2, 2, 1));
    want.translate(Vector3(0.5f, 0.25f, 0));
    ExpectNear(want, current_matrix(), 1e-6f);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// A source of -1 leaves that source at GL's default, which for the third RGB source is
// GL_CONSTANT. The half of the combiner a call does not touch stays at GL_MODULATE. A call on unit
// 1 leaves unit 0 active afterwards.
TEST_F(MaterialGL, CombinerWrappersSetTheSourcesAndReturnToUnitZero) {
    ASSERT_GE(morva::caps.texture_units, 2);
    morva::set_tex_combine_rgb(0, GL_ADD, GL_PREVIOUS, GL_TEXTURE, -1);
    EXPECT_EQ(tex_env(0, GL_TEXTURE_ENV_MODE), GL_COMBINE);
    EXPECT_EQ(tex_env(0, GL_COMBINE_RGB), GL_ADD);
    EXPECT_EQ(tex_env(0, GL_SOURCE0_RGB), GL_PREVIOUS);
    EXPECT_EQ(tex_env(0, GL_SOURCE1_RGB), GL_TEXTURE);
    EXPECT_EQ(tex_env(0, GL_SOURCE2_RGB), GL_CONSTANT);  // -1: left at its default
    EXPECT_EQ(tex_env(0, GL_COMBINE_ALPHA), GL_MODULATE);

    morva::set_tex_combine_alpha(1, GL_REPLACE, GL_CONSTANT, GL_PRIMARY_COLOR, GL_TEXTURE);
    EXPECT_EQ(gl_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(tex_env(1, GL_COMBINE_ALPHA), GL_REPLACE);
    EXPECT_EQ(tex_env(1, GL_SOURCE0_ALPHA), GL_CONSTANT);
    EXPECT_EQ(tex_env(1, GL_SOURCE1_ALPHA), GL_PRIMARY_COLOR);
    EXPECT_EQ(tex_env(1, GL_SOURCE2_ALPHA), GL_TEXTURE);
    EXPECT_EQ(tex_env(1, GL_COMBINE_RGB), GL_MODULATE);

    // With -1, every unit below caps.texture_units is reset: combine mode, MODULATE for both
    // halves, PREVIOUS as the first RGB source and TEXTURE as the second alpha source.
    morva::reset_tex_combine(-1);
    for (int unit = 0; unit < morva::caps.texture_units; unit++) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(tex_env(unit, GL_TEXTURE_ENV_MODE), GL_COMBINE);
        EXPECT_EQ(tex_env(unit, GL_COMBINE_RGB), GL_MODULATE);
        EXPECT_EQ(tex_env(unit, GL_COMBINE_ALPHA), GL_MODULATE);
        EXPECT_EQ(tex_env(unit, GL_SOURCE0_RGB), GL_PREVIOUS);
        EXPECT_EQ(tex_env(unit, GL_SOURCE1_ALPHA), GL_TEXTURE);
    }
    EXPECT_EQ(gl_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
}

// The shader is bound after the colours, so it receives this material's parameters; render
// returns to fixed-function drawing afterwards.
TEST_F(MaterialGL, ShaderIsBoundLastWithTheMaterialsUniforms) {
    // The fragment shader writes the two uniforms out as its colour; the test needs GLSL.
    ASSERT_TRUE(morva::caps.glsl);
    morva::shader sdr;
    ASSERT_TRUE(
        sdr.compile_shader("uniform float uc_mat_roughness;\n"
                           "uniform float uc_mat_ior;\n"
                           "void main() { gl_FragColor = vec4(uc_mat_roughness, "
                           "uc_mat_ior, 0.0, 1.0); }\n",
                           GL_FRAGMENT_SHADER_ARB, "material test"));
    ASSERT_TRUE(sdr.link());
    material mat(Vector4(1, 1, 1, 1));
    mat.set_shader(&sdr);
    mat.set_attrib(0.7f, morva::MAT_ATTR_ROUGHNESS);
    mat.set_attrib(1.3f, morva::MAT_ATTR_IOR);
    // The values are then read back from the program itself with glGetUniformfvARB, not from the
    // global uniform table.
    mat.setup(morva::MAT_SETUP_ALL);
    EXPECT_EQ(unsigned(gl_int(GL_CURRENT_PROGRAM)), sdr.program);
    float roughness = 0, ior = 0;
    glGetUniformfvARB(sdr.program, glGetUniformLocationARB(sdr.program, "uc_mat_roughness"),
                      &roughness);
    glGetUniformfvARB(sdr.program, glGetUniformLocationARB(sdr.program, "uc_mat_ior"), &ior);
    EXPECT_FLOAT_EQ(roughness, 0.7f);
    EXPECT_FLOAT_EQ(ior, 1.3f);
    // Unbinds the program so the render below starts from fixed-function drawing. After the render
    // the current program must again be 0, even though the material carries a shader.
    morva::set_shader(nullptr);

    // This object is given no vertices; only the state after render is checked.
    robject obj;
    obj.set_material(mat);
    obj.render(0);
    EXPECT_EQ(gl_int(GL_CURRENT_PROGRAM), 0);
    glMatrixMode(GL_MODELVIEW);
}

// Two triangles covering [-1, 1] in x and y at z = 0.
void make_square(robject *obj) {
    // Two counter-clockwise triangles that share the diagonal from (-1, -1) to (1, 1). Culling is
    // off in the views used here, so winding does not matter.
    const Vector3 corners[6] = {Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(1, 1, 0),
                                Vector3(-1, -1, 0), Vector3(1, 1, 0),  Vector3(-1, 1, 0)};
    ASSERT_TRUE(obj->get_mesh()->set_attrib_data(morva::MESH_ATTR_VERTEX, corners, 6));
}

// An orthographic view of [-2, 2], lit by the scene ambient alone (white): a surface shows
// its material's ambient colour, which set-up makes the diffuse colour.
void ambient_only_view() {
    // With glOrtho(-2, 2) on both axes, the square of side 2 covers the middle half of the window,
    // from a quarter to three quarters in x and in y.
    glViewport(0, 0, WINDOW_W, WINDOW_H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    // Every light is switched off so that only the white scene ambient reaches the surface.
    for (int i = 0; i < morva::caps.max_lights; i++) {
        glDisable(GL_LIGHT0 + i);
    }
    const float white[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
    // Cleared to black, so any pixel that was not drawn reads 0 in every channel.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

// GL refuses a shininess below 0 and leaves the error pending, to abort the program at its
// next error check: however the value got into the material, 0 reaches GL, and a drawing
// leaves no error behind.
TEST_F(MaterialGL, NegativeShininessReachesGLAsZero) {
    // Only the second lambda captures this, and it captures it by reference.
    const float NEG_INF = -std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        std::function<void(material &)> set;
        // set_attrib clamps shininess into [0, 128] and stores NaN as 0. set_color and a direct
        // write to attr keep the value as given.
        float stored;  // what the material keeps
    };
    const Case cases[] = {
        {"set_attrib -5", [](material &m) { m.set_attrib(-5, morva::MAT_ATTR_SHININESS); }, 0},
        {"set_attrib -inf", [&](material &m) { m.set_attrib(NEG_INF, morva::MAT_ATTR_SHININESS); },
         0},
        {"set_attrib not a number",
         [](material &m) {
             m.set_attrib(std::numeric_limits<float>::quiet_NaN(), morva::MAT_ATTR_SHININESS);
         },
         0},
        {"set_color -5",
         [](material &m) { m.set_color(Vector4(-5, -5, -5, 1), morva::MAT_ATTR_SHININESS); }, -5},
        {"the attribute written directly",
         [](material &m) { m.attr[morva::MAT_ATTR_SHININESS] = Vector4(-1, -1, -1, 1); }, -1},
        {"set_color 300",
         [](material &m) { m.set_color(Vector4(300, 300, 300, 1), morva::MAT_ATTR_SHININESS); },
         300},
    };
    ambient_only_view();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        robject obj;
        make_square(&obj);
        c.set(*obj.get_material());
        EXPECT_FLOAT_EQ(obj.get_material()->get_attrib(morva::MAT_ATTR_SHININESS), c.stored);
        obj.render(0);
        // Drawing with a raw -5, -1 or 300 in the material must not leave a GL error behind.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // render puts the lighting state back: read the set-up itself.
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 64);
        obj.get_material()->setup(morva::MAT_SETUP_COLOR);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Worked: a stored -5 or -1 reaches GL as 0, 300 reaches it as 128, and the clamped 0
        // stays 0.
        EXPECT_EQ(gl_material(GL_SHININESS).x, c.stored > 128 ? 128 : 0);
    }
}

// The default colour is 0.5 grey; under white ambient that gives 0.5 × 255 = 127.5 per channel,
// hence 128 within 1.
TEST_F(MaterialGL, DefaultObjectIsGrey) {
    ambient_only_view();
    robject obj;
    make_square(&obj);
    obj.render(0);
    uint8_t rgba[4];
    // The centre pixel lies inside the square.
    glReadPixels(WINDOW_W / 2, WINDOW_H / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(rgba[i], 128, 1) << "channel " << i;
    }
    // Outside the square nothing was drawn.
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 0);
}

// The matrix mode, both matrices and all three stack depths are captured before render and
// compared after it. Neither the object's position of 0.5 nor its texture translation may remain
// in either matrix.
TEST_F(MaterialGL, RenderRestoresMatricesModeAndState) {
    ambient_only_view();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(3, 3, 3);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.25f, 0, 0);
    Matrix4x4 modelview = current_matrix();
    int modelview_depth = gl_int(GL_MODELVIEW_STACK_DEPTH);
    int texture_depth = gl_int(GL_TEXTURE_STACK_DEPTH);
    int attrib_depth = gl_int(GL_ATTRIB_STACK_DEPTH);

    robject obj;
    make_square(&obj);
    obj.set_position(Vector3(0.5f, 0, 0), 0);
    obj.get_material()->get_tex_xform()->set_position(Vector3(1, 2, 3), 0);
    // Alpha 0.5 makes the material transparent, so blending and the alpha test are enabled while
    // drawing; both must be off again afterwards.
    obj.get_material()->set_attrib(0.5f, morva::MAT_ATTR_ALPHA);
    obj.get_material()->set_color(Vector4(1, 0, 0, 1), morva::MAT_ATTR_COLOR);
    glMatrixMode(GL_PROJECTION);  // render leaves GL_MODELVIEW whatever the mode was
    obj.render(0);

    EXPECT_EQ(gl_int(GL_MATRIX_MODE), GL_MODELVIEW);
    // The modelview must still hold only the caller's translation of 0.25, without the object's
    // 0.5.
    ExpectNear(modelview, current_matrix(), 1e-6f);
    glMatrixMode(GL_TEXTURE);
    Matrix4x4 scaled;
    scaled.set_scaling(Vector4(3, 3, 3, 1));
    ExpectNear(scaled, current_matrix(), 1e-6f);
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(gl_int(GL_MODELVIEW_STACK_DEPTH), modelview_depth);
    EXPECT_EQ(gl_int(GL_TEXTURE_STACK_DEPTH), texture_depth);
    EXPECT_EQ(gl_int(GL_ATTRIB_STACK_DEPTH), attrib_depth);
    // The transparent material's blending and its colours went with the attributes.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    // The colour was set to red, yet the diffuse read back is GL's default 0.8 from before the
    // render.
    expect_vec4(Vector4(0.8f, 0.8f, 0.8f, 1), gl_material(GL_DIFFUSE));
}

// Pixels of the whole window whose red, green and blue are exactly as given.
int count_pixels(uint8_t r, uint8_t g, uint8_t b) {
    // Four bytes per pixel. Alpha is read but never compared.
    std::vector<uint8_t> rgba(WINDOW_W * WINDOW_H * 4);
    glReadPixels(0, 0, WINDOW_W, WINDOW_H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int count = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // The comparison yields 0 or 1, which is added straight to the count.
        count += rgba[i] == r && rgba[i + 1] == g && rgba[i + 2] == b;
    }
    return count;
}

// The debug drawings go through the node's transform in their own colour, unlit, and put
// the enables and the modelview matrix back.
TEST_F(MaterialGL, DebugDrawingsAreUnlitUnderTheTransform) {
    // Lighting and 2D texturing are switched on first, so the end of the test can check that both
    // are still on after the drawings.
    ambient_only_view();
    glEnable(GL_TEXTURE_2D);
    robject obj;
    make_square(&obj);
    // Computes the normals that draw_normals draws; the square's vertices were given none.
    obj.get_mesh()->calc_normals();
    obj.set_position(Vector3(0.5f, 0.5f, 0), 0);
    Matrix4x4 modelview = current_matrix();

    // Point size 9 makes the dot cover the sampled pixel and its neighbours.
    obj.draw_points(9.0f, 0);
    // The corner (1, 1) moved to (1.5, 1.5), seven eighths of the way across.
    uint8_t rgba[4];
    // Worked: (1.5 + 2) / 4 = 0.875 of the window in each axis.
    glReadPixels(WINDOW_W * 7 / 8, WINDOW_H * 7 / 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 0);

    // Turned so that the normals (along z) lie across the view, along x.
    obj.set_rotation(1.5707963f, Vector3(0, 1, 0), 0);
    struct Case {
        const char *what;
        void (robject::*draw)(float, int);
        int green_pixels_min, green_pixels_max;
    };
    const Case cases[] = {
        {"normals", &robject::draw_normals, 1, WINDOW_W * WINDOW_H},
        {"tangents", &robject::draw_tangents, 0, 0},  // the square has none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glClear(GL_COLOR_BUFFER_BIT);
        (obj.*c.draw)(0.5f, 0);
        int green = count_pixels(0, 255, 0);
        EXPECT_GE(green, c.green_pixels_min);
        EXPECT_LE(green, c.green_pixels_max);
        // Every pixel must be either green or the black clear colour, so nothing else was drawn.
        EXPECT_EQ(count_pixels(0, 0, 0), WINDOW_W * WINDOW_H - green);
    }
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(gl_int(GL_MATRIX_MODE), GL_MODELVIEW);
    // Tolerance 0: the modelview must come back bit for bit.
    ExpectNear(modelview, current_matrix(), 0);
}

// Records what the render callback saw while it ran; record_call fills it in through the void
// pointer.
struct callback_record {
    int calls = 0;
    robject *obj = nullptr;
    int time = 0;
    int matrix_mode = 0;
    int modelview_depth = 0;
};

// cls is the pointer that was given to set_render_func; here it always points to a
// callback_record.
void record_call(robject *obj, int time, void *cls) {
    auto *rec = static_cast<callback_record *>(cls);
    rec->calls++;
    rec->obj = obj;
    rec->time = time;
    rec->matrix_mode = gl_int(GL_MATRIX_MODE);
    rec->modelview_depth = gl_int(GL_MODELVIEW_STACK_DEPTH);
}

// The callback runs once per render, with the object and the time passed to render. It sees the
// caller's matrix mode and modelview depth unchanged, so render pushes no matrix around it. Render
// also does not switch to GL_MODELVIEW afterwards, as it does when drawing by itself.
TEST_F(MaterialGL, CallbackReplacesTheDrawingEntirely) {
    ambient_only_view();
    robject obj;
    make_square(&obj);
    callback_record rec;
    obj.set_render_func(record_call, &rec);
    glMatrixMode(GL_PROJECTION);
    int depth = gl_int(GL_MODELVIEW_STACK_DEPTH);
    obj.render(1234);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.obj, &obj);
    EXPECT_EQ(rec.time, 1234);
    EXPECT_EQ(rec.matrix_mode, GL_PROJECTION);
    EXPECT_EQ(rec.modelview_depth, depth);
    EXPECT_EQ(gl_int(GL_MATRIX_MODE), GL_PROJECTION);
    uint8_t rgba[4];
    glReadPixels(WINDOW_W / 2, WINDOW_H / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 0);  // nothing drawn

    // A clone keeps the callback; removing it brings the default drawing back.
    robject *copy = obj.clone();
    copy->render(5);
    EXPECT_EQ(rec.calls, 2);
    EXPECT_EQ(rec.obj, copy);
    delete copy;
    obj.set_render_func(nullptr, nullptr);
    glMatrixMode(GL_MODELVIEW);
    // With the callback removed, render draws the grey square again and leaves the record
    // untouched.
    obj.render(0);
    EXPECT_EQ(rec.calls, 2);
    glReadPixels(WINDOW_W / 2, WINDOW_H / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_NEAR(rgba[0], 128, 1);
}

TEST_F(MaterialGL, CloneHasItsOwnMeshAndMaterialButSharesTextures) {
    // This texture is never given pixels; only its address is compared.
    morva::texture_2d tex;
    robject obj;
    make_square(&obj);
    obj.get_material()->set_texture(&tex, 0);
    robject *copy = obj.clone();
    copy->get_material()->set_color(Vector4(1, 0, 0, 1), morva::MAT_ATTR_COLOR);
    // A uniform scale of 2, so the copy's maximum corner becomes (2, 2, 0).
    copy->get_mesh()->transform(Matrix4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1));
    expect_vec4(Vector4(0.5f, 0.5f, 0.5f, 1), obj.get_material()->get_color(morva::MAT_ATTR_COLOR));
    ExpectNear(Vector3(1, 1, 0), obj.get_mesh()->get_max());
    ExpectNear(Vector3(2, 2, 0), copy->get_mesh()->get_max());
    EXPECT_EQ(copy->get_material()->get_texture(0), &tex);
    delete copy;
}

// depth_less takes each object's position at morva::scene_render_time, puts it through the current
// modelview, and returns true when the first object lies farther along negative z. Object a moves
// from z = -10 at time 0 to z = -2 at time 1000, so the order flips between the two times.
TEST_F(MaterialGL, DepthLessOrdersFarthestFirstUnderTheModelviewAtTheSceneTime) {
    robject a, b;
    make_square(&a);
    make_square(&b);
    a.set_position(Vector3(0, 0, -10), 0);
    a.set_position(Vector3(0, 0, -2), 1000);
    b.set_position(Vector3(0, 0, -5), 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    morva::scene_render_time = 0;
    EXPECT_TRUE(a.depth_less(&b));  // -10 lies behind -5
    EXPECT_FALSE(b.depth_less(&a));
    // The comparison is strict: equal depths give false, so an object is never less than itself.
    EXPECT_FALSE(a.depth_less(&a));  // equal depths
    morva::scene_render_time = 1000;
    EXPECT_FALSE(a.depth_less(&b));
    EXPECT_TRUE(b.depth_less(&a));

    // Turned half round, the nearer object becomes the farther.
    glRotatef(180, 0, 1, 0);
    EXPECT_TRUE(a.depth_less(&b));
    // depth_less leaves the modelview stack at depth 1, with nothing left pushed.
    EXPECT_EQ(gl_int(GL_MODELVIEW_STACK_DEPTH), 1);
    glLoadIdentity();
    // The render time is a global, so it is put back to 0 for later tests.
    morva::scene_render_time = 0;
}

}  // namespace
