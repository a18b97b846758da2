// Materials: the attribute table, the set-up that sends it to OpenGL, and the texture
// combiner wrappers.
#include "morva/src/scene/material.h"

#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/shader.h"
#include "morva/src/opengl/uniform.h"
#include "morva/src/texture/texture.h"

namespace morva {

namespace {

// All bits set, so setup sends whatever its own mask asks for until set_material_mask narrows it.
unsigned material_mask = 0xFFFFFFFF;
// Multiplies every material's alpha in is_transparent and setup, so one value fades the whole
// scene.
float global_alpha = 1.0f;

// GL refuses a shininess outside 0..128 and leaves the error pending for the next check,
// far from here.
constexpr float MAX_SHININESS = 128.0f;
// Below this the material counts as see-through.
constexpr float OPAQUE_ALPHA = 0.9999f;
// Fragments at or below this alpha are dropped rather than blended.
constexpr float ALPHA_TEST_REF = 0.05f;
// The slot whose texture alpha makes a material transparent.
constexpr int ALPHA_TEXTURE_SLOT = 2;

// Within 0..128; not-a-number counts as 0.
float usable_shininess(float v) {
    // Written as a negated test so that NaN, which fails every comparison, takes this branch along
    // with zero and negatives.
    if (!(v > 0.0f)) {
        return 0.0f;
    }
    // For example 200 gives 128 and 64 stays 64.
    return v > MAX_SHININESS ? MAX_SHININESS : v;
}

}  // namespace

// The colour goes to ambient and diffuse; specular and emission are opaque black, and alpha 1
// keeps the material opaque unless its slot-2 texture has alpha.
material::material(const Vector4 &colour) : sdr(nullptr), tex{} {
    set_color(colour, MAT_ATTR_COLOR);
    set_color(Vector4(0, 0, 0, 1), MAT_ATTR_SPECULAR);
    set_color(Vector4(0, 0, 0, 1), MAT_ATTR_EMISSION);
    set_attrib(0.0f, MAT_ATTR_SHININESS);
    set_attrib(0.0f, MAT_ATTR_ROUGHNESS);
    set_attrib(1.0f, MAT_ATTR_IOR);
    set_attrib(1.0f, MAT_ATTR_ALPHA);
}

// The texture and shader pointers are copied, so the copy shares the same objects with its source.
material::material(const material &m) : name(m.name), sdr(m.sdr), tex_xform(m.tex_xform) {
    for (int i = 0; i < MAT_NUM_ATTRIBS; i++) {
        attr[i] = m.attr[i];
    }
    for (int i = 0; i < MAT_NUM_TEXTURES; i++) {
        tex[i] = m.tex[i];
    }
}

material &material::operator=(const material &m) {
    name = m.name;
    for (int i = 0; i < MAT_NUM_ATTRIBS; i++) {
        attr[i] = m.attr[i];
    }
    sdr = m.sdr;
    for (int i = 0; i < MAT_NUM_TEXTURES; i++) {
        tex[i] = m.tex[i];
    }
    tex_xform.copy_from(&m.tex_xform);
    return *this;
}

void material::set_name(const char *name) {
    this->name = name;
}

const char *material::get_name() const {
    return name.c_str();
}

// MAT_ATTR_COLOR writes two slots and leaves attr[0] itself untouched.
void material::set_color(const Vector4 &c, int which) {
    if (which == MAT_ATTR_COLOR) {
        attr[MAT_ATTR_DIFFUSE] = c;
        attr[MAT_ATTR_AMBIENT] = c;
    } else {
        attr[which] = c;
    }
}

const Vector4 &material::get_color(int which) const {
    return attr[which == MAT_ATTR_COLOR ? MAT_ATTR_DIFFUSE : which];
}

void material::set_attrib(float v, int which) {
    if (which == MAT_ATTR_SHININESS) {
        v = usable_shininess(v);
    }
    // Every scalar is stored as (v, v, v, 1): set_attrib(1.5f, MAT_ATTR_IOR) stores (1.5, 1.5,
    // 1.5, 1).
    set_color(Vector4(v, v, v, 1.0f), which);
}

float material::get_attrib(int which) const {
    // Only x is read back, so a colour slot read this way gives its red component.
    return get_color(which).x;
}

void material::set_shader(shader *sdr) {
    this->sdr = sdr;
}

shader *material::get_shader() {
    return sdr;
}

const shader *material::get_shader() const {
    return sdr;
}

void material::set_texture(texture *tex, int unit) {
    this->tex[unit] = tex;
}

texture *material::get_texture(int unit) const {
    return tex[unit];
}

xform_node *material::get_tex_xform() {
    return &tex_xform;
}

const xform_node *material::get_tex_xform() const {
    return &tex_xform;
}

bool material::is_transparent() const {
    // Alpha 1 with global alpha 0.5 gives 0.5, below the threshold, so the material counts as
    // transparent.
    if (attr[MAT_ATTR_ALPHA].x * global_alpha < OPAQUE_ALPHA) {
        return true;
    }
    const texture *alpha_tex = tex[ALPHA_TEXTURE_SLOT];
    return alpha_tex && alpha_tex->has_alpha();
}

void material::setup(unsigned mask) {
    // Both masks must select a part: setup(MAT_SETUP_ALL) with a material mask of MAT_SETUP_COLOR
    // sends only the colours.
    unsigned m = mask & material_mask;

    if (m & MAT_SETUP_COLOR) {
        Vector4 diffuse = attr[MAT_ATTR_DIFFUSE];
        // The sent alpha is the product of three factors: attribute 0.5, global 1 and diffuse w
        // 0.8 give 0.4.
        diffuse.w = attr[MAT_ATTR_ALPHA].x * global_alpha * diffuse.w;
        // GL's ambient follows the diffuse colour; the stored ambient is not sent.
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &diffuse.x);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &diffuse.x);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &attr[MAT_ATTR_SPECULAR].x);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &attr[MAT_ATTR_EMISSION].x);
        // A caller may have written the attribute directly, past set_attrib's clamp.
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, usable_shininess(attr[MAT_ATTR_SHININESS].x));
        // The roughness and index of refraction reach shaders only as these named global uniforms;
        // fixed-function GL has no such material parameters.
        set_global_uniform("uc_mat_roughness", attr[MAT_ATTR_ROUGHNESS].x);
        set_global_uniform("uc_mat_ior", attr[MAT_ATTR_IOR].x);
    }

    if (m & MAT_SETUP_TEXTURES) {
        // The filled slots take consecutive units from 0, whatever their slot numbers.
        int unit = 0;
        for (int i = 0; i < MAT_NUM_TEXTURES; i++) {
            if (tex[i]) {
                // With only slots 1 and 3 filled, slot 1 binds to unit 0 and slot 3 to unit 1.
                tex[i]->bind(unit++);
            }
        }
    }

    if (m & MAT_SETUP_TEXMATRIX) {
        // Left in GL_TEXTURE mode; unit 0 is the active one after the binding above.
        glMatrixMode(GL_TEXTURE);
        // The transform at time 0 is multiplied onto the current texture matrix, not loaded, so it
        // builds on whatever the caller left there.
        mult_matrix(tex_xform.get_xform_matrix(0));
    }

    if ((m & MAT_SETUP_SHADER) && sdr) {
        sdr->bind();
    }

    // This test ignores both masks, so a transparent material turns on blending even in a
    // colour-less or texture-less pass.
    if (is_transparent()) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, ALPHA_TEST_REF);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

void set_material_mask(unsigned mask) {
    material_mask = mask;
}

unsigned get_material_mask() {
    return material_mask;
}

void set_global_alpha(float alpha) {
    global_alpha = alpha;
}

float get_global_alpha() {
    return global_alpha;
}

void set_tex_combine(int unit, int op, int src0, int src1, int src2, int alpha) {
    if (!caps.multitex) {
        return;
    }
    // Unit selection goes through the ARB entry point, so this needs the multitexture capability
    // checked above.
    glActiveTextureARB(GL_TEXTURE0 + unit);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    if (alpha) {
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, op);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, src0);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, src1);
        if (src2 != -1) {
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_ALPHA, src2);
        }
    } else {
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, op);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, src0);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, src1);
        if (src2 != -1) {
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, src2);
        }
    }
    // Unit 0 is left active afterwards, which is where setup's texture-matrix step expects to find
    // it.
    if (unit != 0) {
        glActiveTextureARB(GL_TEXTURE0);
    }
}

void set_tex_combine_rgb(int unit, int op, int src0, int src1, int src2) {
    set_tex_combine(unit, op, src0, src1, src2, 0);
}

void set_tex_combine_alpha(int unit, int op, int src0, int src1, int src2) {
    set_tex_combine(unit, op, src0, src1, src2, 1);
}

void reset_tex_combine(int unit) {
    if (unit < 0) {
        // A negative unit walks every unit the capability record reports, from 0 up.
        for (int i = 0; i < caps.texture_units; i++) {
            reset_tex_combine(i);
        }
        return;
    }
    // Modulate means previous stage times texture, for both colour and alpha; -1 leaves the third
    // source as it was.
    set_tex_combine_rgb(unit, GL_MODULATE, GL_PREVIOUS, GL_TEXTURE, -1);
    set_tex_combine_alpha(unit, GL_MODULATE, GL_PREVIOUS, GL_TEXTURE, -1);
}

}  // namespace morva
