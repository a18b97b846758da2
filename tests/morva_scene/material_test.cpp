// Materials without GL: the attribute table, its alias and clamp, transparency by alpha,
// and copies.
#include "morva/src/scene/material.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tests/math/expect.h"

namespace {

using morva::material;

// Compares the four components one by one with EXPECT_FLOAT_EQ, which allows a few units in the
// last place for each.
void expect_vec4(const Vector4 &want, const Vector4 &got) {
    EXPECT_FLOAT_EQ(want.x, got.x);
    EXPECT_FLOAT_EQ(want.y, got.y);
    EXPECT_FLOAT_EQ(want.z, got.z);
    EXPECT_FLOAT_EQ(want.w, got.w);
}

// Stand-ins that are compared, never used.
morva::texture *fake_texture(int i) {
    static char storage[4];
    return reinterpret_cast<morva::texture *>(&storage[i]);
}

// One static byte gives a fixed, non-null address for equality checks.
morva::shader *fake_shader() {
    static char storage;
    return reinterpret_cast<morva::shader *>(&storage);
}

// Scalar attributes are stored as (v, v, v, 1): shininess and roughness start at 0, ior and alpha
// at 1. Slot 0, the colour alias, stays all zero, and the next two slots both take the
// constructor's colour.
TEST(Material, ConstructorFillsTheAttributeTable) {
    const Vector4 colour(0.1f, 0.2f, 0.3f, 0.4f);
    material mat(colour);
    const Vector4 want[morva::MAT_NUM_ATTRIBS] = {
        Vector4(0, 0, 0, 0),  // the alias slot is never written
        colour,
        colour,
        Vector4(0, 0, 0, 1),
        Vector4(0, 0, 0, 1),
        Vector4(0, 0, 0, 1),  // shininess
        Vector4(0, 0, 0, 1),  // roughness
        Vector4(1, 1, 1, 1),  // ior
        Vector4(1, 1, 1, 1),  // alpha
    };
    for (int i = 0; i < morva::MAT_NUM_ATTRIBS; i++) {
        SCOPED_TRACE(i);
        expect_vec4(want[i], mat.attr[i]);
    }
    EXPECT_STREQ(mat.get_name(), "");
    EXPECT_EQ(mat.get_shader(), nullptr);
    for (int i = 0; i < morva::MAT_NUM_TEXTURES; i++) {
        EXPECT_EQ(mat.get_texture(i), nullptr);
    }
}

// Writing the alias fills ambient and diffuse and leaves the alias slot at zero. Reading the alias
// with get_color returns diffuse alone, so a later diffuse write shows through while ambient keeps
// the earlier red.
TEST(Material, ColourAliasWritesAmbientAndDiffuseAndReadsDiffuse) {
    material mat(Vector4(0.5f, 0.5f, 0.5f, 1));
    mat.set_color(Vector4(1, 0, 0, 1), morva::MAT_ATTR_COLOR);
    expect_vec4(Vector4(1, 0, 0, 1), mat.attr[morva::MAT_ATTR_AMBIENT]);
    expect_vec4(Vector4(1, 0, 0, 1), mat.attr[morva::MAT_ATTR_DIFFUSE]);
    expect_vec4(Vector4(0, 0, 0, 0), mat.attr[morva::MAT_ATTR_COLOR]);

    mat.set_color(Vector4(0, 1, 0, 1), morva::MAT_ATTR_DIFFUSE);
    expect_vec4(Vector4(0, 1, 0, 1), mat.get_color(morva::MAT_ATTR_COLOR));
    expect_vec4(Vector4(1, 0, 0, 1), mat.get_color(morva::MAT_ATTR_AMBIENT));
    EXPECT_FLOAT_EQ(mat.get_attrib(morva::MAT_ATTR_COLOR), 0.0f);

    // set_attrib on the alias also writes both slots, each as (0.25, 0.25, 0.25, 1).
    mat.set_attrib(0.25f, morva::MAT_ATTR_COLOR);
    expect_vec4(Vector4(0.25f, 0.25f, 0.25f, 1), mat.get_color(morva::MAT_ATTR_AMBIENT));
    expect_vec4(Vector4(0.25f, 0.25f, 0.25f, 1), mat.get_color(morva::MAT_ATTR_DIFFUSE));
}

// Only shininess is clamped, to [0, 128]: +inf is stored as 128, and -inf and NaN as 0. Roughness
// keeps 200 and -5, alpha keeps 3, and the specular colour slot takes 500 as (500, 500, 500, 1).
TEST(Material, ScalarAttributesOnlyShininessIsClamped) {
    struct Case {
        int which;
        float value;
        float stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {morva::MAT_ATTR_SHININESS, 200, 128},
        {morva::MAT_ATTR_SHININESS, 128, 128},
        {morva::MAT_ATTR_SHININESS, inf, 128},
        {morva::MAT_ATTR_SHININESS, 0, 0},
        {morva::MAT_ATTR_SHININESS, -5, 0},
        {morva::MAT_ATTR_SHININESS, -inf, 0},
        {morva::MAT_ATTR_SHININESS, std::numeric_limits<float>::quiet_NaN(), 0},
        {morva::MAT_ATTR_ROUGHNESS, 200, 200},
        {morva::MAT_ATTR_ROUGHNESS, -5, -5},
        {morva::MAT_ATTR_IOR, 1.5f, 1.5f},
        {morva::MAT_ATTR_ALPHA, 3, 3},
        {morva::MAT_ATTR_SPECULAR, 500, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << c.which << " = " << c.value);
        material mat(Vector4(1, 1, 1, 1));
        mat.set_attrib(c.value, c.which);
        expect_vec4(Vector4(c.stored, c.stored, c.stored, 1), mat.attr[c.which]);
        EXPECT_FLOAT_EQ(mat.get_attrib(c.which), c.stored);
    }
}

// Alpha × global alpha is compared with a threshold just under 1: 0.99995 and 0.9999 count as
// opaque, 0.9998 as transparent. 2 × 0.5 = 1 also counts as opaque.
TEST(Material, TransparentBelowTheThresholdOfAlphaTimesGlobalAlpha) {
    struct Case {
        float alpha;
        float global_alpha;
        bool transparent;
    };
    const Case cases[] = {
        {1.0f, 1.0f, false},    {0.5f, 1.0f, true},    {1.0f, 0.5f, true},  {0.99995f, 1.0f, false},
        {0.9999f, 1.0f, false}, {0.9998f, 1.0f, true}, {2.0f, 0.5f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " x " << c.global_alpha);
        material mat(Vector4(1, 1, 1, 1));
        mat.set_attrib(c.alpha, morva::MAT_ATTR_ALPHA);
        morva::set_global_alpha(c.global_alpha);
        EXPECT_EQ(mat.is_transparent(), c.transparent);
        // Global alpha is process-wide, so it goes back to 1 after each case.
        morva::set_global_alpha(1.0f);
    }
    // The diffuse alpha does not count.
    material mat(Vector4(1, 1, 1, 0));
    EXPECT_FALSE(mat.is_transparent());
}

// Puts a value in each kind of member a copy must carry: the name, colours, scalars, shader, two
// of the texture slots and the texture transform.
void fill(material &mat) {
    mat.set_name("brass");
    mat.set_color(Vector4(0.1f, 0.2f, 0.3f, 1), morva::MAT_ATTR_COLOR);
    mat.set_color(Vector4(0.9f, 0.8f, 0.7f, 1), morva::MAT_ATTR_SPECULAR);
    mat.set_attrib(40, morva::MAT_ATTR_SHININESS);
    mat.set_attrib(0.5f, morva::MAT_ATTR_ALPHA);
    mat.set_shader(fake_shader());
    mat.set_texture(fake_texture(1), 1);
    mat.set_texture(fake_texture(3), 3);
    mat.get_tex_xform()->set_position(Vector3(1, 2, 3), 0);
}

void expect_same(const material &want, const material &got) {
    EXPECT_STREQ(want.get_name(), got.get_name());
    for (int i = 0; i < morva::MAT_NUM_ATTRIBS; i++) {
        SCOPED_TRACE(i);
        expect_vec4(want.attr[i], got.attr[i]);
    }
    EXPECT_EQ(want.get_shader(), got.get_shader());
    for (int i = 0; i < morva::MAT_NUM_TEXTURES; i++) {
        EXPECT_EQ(want.get_texture(i), got.get_texture(i));
    }
    // Each material must own its own texture transform node, so the pointers differ while the
    // matrices they give at time 0 are equal.
    morva::xform_node *want_xform = const_cast<morva::xform_node *>(want.get_tex_xform());
    morva::xform_node *got_xform = const_cast<morva::xform_node *>(got.get_tex_xform());
    EXPECT_NE(want_xform, got_xform);
    ExpectNear(want_xform->get_xform_matrix(0), got_xform->get_xform_matrix(0));
}

// The copy constructor and assignment must both give values that match the source member by member
// yet change independently. Editing each copy's diffuse, texture transform and name must leave the
// source as it was filled.
TEST(Material, CopiesAreIndependentValues) {
    material source(Vector4(1, 1, 1, 1));
    fill(source);

    material constructed(source);
    material assigned(Vector4(0, 0, 0, 1));
    assigned = source;
    for (material *copy : {&constructed, &assigned}) {
        expect_same(source, *copy);
        copy->set_color(Vector4(1, 0, 1, 1), morva::MAT_ATTR_DIFFUSE);
        copy->get_tex_xform()->set_position(Vector3(7, 7, 7), 0);
        copy->set_name("changed");
    }
    EXPECT_STREQ(source.get_name(), "brass");
    expect_vec4(Vector4(0.1f, 0.2f, 0.3f, 1), source.get_color(morva::MAT_ATTR_DIFFUSE));
    ExpectNear(Vector3(1, 2, 3), source.get_tex_xform()->get_node_position(0));
}

}  // namespace
