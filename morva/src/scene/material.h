// Surface materials: colours and scalar parameters, up to four textures, a texture transform
// and an optional shader, sent to OpenGL and the shader uniforms by setup. Also the small
// wrappers over the texture-combiner state used by the program's sky and reflections.
//
// Materials are plain values. They point at their textures and shader without owning them
// (the texture cache and the shader cache do). GL thread only; the process-wide mask and
// global alpha are not locked.
#ifndef MORVA_SCENE_MATERIAL_H_
#define MORVA_SCENE_MATERIAL_H_

#include <string>

#include "math/vector.h"
#include "morva/src/scene/xform_node.h"

namespace morva {

class shader;
class texture;

// Attribute indices. MAT_ATTR_COLOR is an alias: writes go to ambient and diffuse, reads
// come from diffuse; attr[0] itself stays (0, 0, 0, 0).
enum {
    MAT_ATTR_COLOR = 0,
    MAT_ATTR_AMBIENT = 1,  // stored and returned; setup sends diffuse as GL ambient
    MAT_ATTR_DIFFUSE = 2,
    MAT_ATTR_SPECULAR = 3,
    MAT_ATTR_EMISSION = 4,
    MAT_ATTR_SHININESS = 5,  // within 0..128
    MAT_ATTR_ROUGHNESS = 6,
    MAT_ATTR_IOR = 7,
    MAT_ATTR_ALPHA = 8,
    MAT_NUM_ATTRIBS = 9
};

// Bits of the setup mask.
enum {
    MAT_SETUP_COLOR = 1,
    MAT_SETUP_TEXTURES = 2,
    MAT_SETUP_SHADER = 4,
    MAT_SETUP_TEXMATRIX = 8,
    MAT_SETUP_ALL = 15
};

constexpr int MAT_NUM_TEXTURES = 4;

class material {
public:
    std::string name;
    // Scalar attributes (5 to 8) are stored as (v, v, v, 1) and read from x.
    Vector4 attr[MAT_NUM_ATTRIBS];
    shader *sdr;
    texture *tex[MAT_NUM_TEXTURES];
    xform_node tex_xform;

    explicit material(const Vector4 &colour);
    material(const material &m);
    material &operator=(const material &m);
    ~material() = default;

    void set_name(const char *name);
    const char *get_name() const;

    // Indices lie in 0 to 8 and are not checked.
    void set_color(const Vector4 &c, int which);
    const Vector4 &get_color(int which) const;
    // Shininess is kept within 0..128 (GL refuses anything else); setup clamps it again for
    // a value written through set_color or attr.
    void set_attrib(float v, int which);
    float get_attrib(int which) const;

    void set_shader(shader *sdr);
    shader *get_shader();
    const shader *get_shader() const;

    // Units lie in 0 to 3 and are not checked.
    void set_texture(texture *tex, int unit);
    texture *get_texture(int unit) const;

    xform_node *get_tex_xform();
    const xform_node *get_tex_xform() const;

    bool is_transparent() const;

    // Sends the parts the mask and the material mask both select. The blending and alpha
    // test of a transparent material are enabled whatever the mask; nothing is disabled for
    // an opaque one, so callers save and restore the GL state around it.
    void setup(unsigned mask);
};

void set_material_mask(unsigned mask);
unsigned get_material_mask();
void set_global_alpha(float alpha);
float get_global_alpha();

// Combiner set-up of one texture unit; alpha 0 is the colour combiner, 1 the alpha one. A
// src2 of -1 leaves the third source alone. Nothing without multitexturing.
void set_tex_combine(int unit, int op, int src0, int src1, int src2, int alpha);
void set_tex_combine_rgb(int unit, int op, int src0, int src1, int src2);
void set_tex_combine_alpha(int unit, int op, int src0, int src1, int src2);
// Back to modulating the previous stage by the texture; a negative unit resets all of them.
void reset_tex_combine(int unit);

}  // namespace morva

#endif  // MORVA_SCENE_MATERIAL_H_
