// Lights: `light`, a point light that is a transform node with colours and attenuation;
// `dirlight_base`, the direction shared by the two lights below; `spotlight` and `dirlight`.
// Each binds itself to one fixed-function OpenGL light with set_gl_light, which the scene
// calls once per render with the next free OpenGL light index.
//
// Lights are made with new and handed to a scene, which owns them unless told otherwise.
// Colours, attenuations and angles are not validated. GL thread only.
#ifndef MORVA_SCENE_LIGHT_H_
#define MORVA_SCENE_LIGHT_H_

#include "math/vector.h"
#include "morva/src/scene/xform_node.h"

namespace morva {

class light : public xform_node {
public:
    Vector4 ambient;
    Vector4 diffuse;
    Vector4 specular;
    float att_constant;
    float att_linear;
    float att_quadratic;
    bool enabled;  // a disabled light is not bound and leaves its GL index to the next one

    light(const Vector3 &pos, const Vector4 &colour);
    light(const light &lt) = default;
    ~light() override;

    light *clone() const override;

    virtual void set_ambient(const Vector4 &c);
    virtual Vector4 get_ambient() const;
    virtual void set_diffuse(const Vector4 &c);
    virtual Vector4 get_diffuse() const;
    virtual void set_specular(const Vector4 &c);
    virtual Vector4 get_specular() const;
    virtual void set_attenuation(float constant, float linear, float quadratic);
    // Null outputs are skipped.
    virtual void get_attenuation(float *constant, float *linear, float *quadratic) const;
    virtual void enable();
    virtual void disable();
    virtual bool is_enabled() const;

    // Binds the light to GL_LIGHT0 + index at time; GL transforms the position by the
    // modelview matrix current at the call. False, with no GL call, when disabled.
    virtual bool set_gl_light(int index, int time);
};

class dirlight_base {
public:
    Vector3 direction;

    dirlight_base() : direction(0, 0, 0) {}
    dirlight_base(const dirlight_base &) = default;
    virtual ~dirlight_base();

    virtual dirlight_base *clone() const;
    virtual void set_direction(const Vector3 &dir);
    virtual const Vector3 &get_direction() const;
};

// Its cone is published to shaders as "uc_spot_inner[i]", "uc_spot_inner<i>" and the
// matching "uc_spot_outer" names, in radians.
class spotlight : public light, public dirlight_base {
public:
    float inner;     // degrees
    float outer;     // degrees; the GL cut-off
    float exponent;  // GL spot exponent; no operation changes it

    spotlight();
    spotlight(const spotlight &sl) = default;
    ~spotlight() override;

    spotlight *clone() const override;
    bool set_gl_light(int index, int time) override;

    virtual void set_cone(float inner, float outer);
    // Null outputs are skipped.
    virtual void get_cone(float *inner, float *outer) const;
};

class dirlight : public light, public dirlight_base {
public:
    explicit dirlight(const Vector3 &dir);
    dirlight(const dirlight &dl) = default;
    ~dirlight() override;

    dirlight *clone() const override;
    bool set_gl_light(int index, int time) override;
};

}  // namespace morva

#endif  // MORVA_SCENE_LIGHT_H_
