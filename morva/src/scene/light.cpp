// Lights bound to the fixed-function OpenGL lights.
#include "morva/src/scene/light.h"

#include <cstdio>

#include <GL/glew.h>

#include "math/quaternion.h"
#include "morva/src/opengl/uniform.h"

namespace morva {

namespace {

// π/180.
constexpr double DEG_TO_RAD = 0.017453292519943295;
// In OpenGL a cut-off of 180 means no spot cone, so the light shines in all directions.
constexpr float NO_CONE = 180.0f;
// Long enough for "uc_spot_inner[" with any int index.
constexpr int UNIFORM_NAME_SIZE = 32;

// Shaders written for either form of array uniform find the angle.
void set_spot_uniforms(const char *base, int index, float degrees) {
    // For example, 45 degrees becomes about 0.785 radians.
    float radians = static_cast<float>(degrees * DEG_TO_RAD);
    char name[UNIFORM_NAME_SIZE];
    // With base "uc_spot_inner" and index 2 this writes "uc_spot_inner[2]" and then
    // "uc_spot_inner2", both with the same value.
    snprintf(name, sizeof name, "%s[%d]", base, index);
    set_global_uniform(name, radians);
    snprintf(name, sizeof name, "%s%d", base, index);
    set_global_uniform(name, radians);
}

}  // namespace

// ---- light ----

light::light(const Vector3 &pos, const Vector4 &colour)
    : ambient(0, 0, 0, 0),
      diffuse(0, 0, 0, 0),
      specular(0, 0, 0, 0),
      att_constant(1),
      att_linear(0),
      att_quadratic(0),
      enabled(true) {
    xform_node::set_position(pos, 0);
    // Ambient is opaque black, while the given colour sets both diffuse and specular.
    ambient = Vector4(0, 0, 0, 1);
    diffuse = colour;
    specular = colour;
}

light::~light() = default;

light *light::clone() const {
    printf("light::clone\n");
    return new light(*this);
}

void light::set_ambient(const Vector4 &c) {
    ambient = c;
}

Vector4 light::get_ambient() const {
    return ambient;
}

void light::set_diffuse(const Vector4 &c) {
    diffuse = c;
}

Vector4 light::get_diffuse() const {
    return diffuse;
}

void light::set_specular(const Vector4 &c) {
    specular = c;
}

Vector4 light::get_specular() const {
    return specular;
}

void light::set_attenuation(float constant, float linear, float quadratic) {
    att_constant = constant;
    att_linear = linear;
    att_quadratic = quadratic;
}

void light::get_attenuation(float *constant, float *linear, float *quadratic) const {
    if (constant) {
        *constant = att_constant;
    }
    if (linear) {
        *linear = att_linear;
    }
    if (quadratic) {
        *quadratic = att_quadratic;
    }
}

void light::enable() {
    enabled = true;
}

void light::disable() {
    enabled = false;
}

bool light::is_enabled() const {
    return enabled;
}

bool light::set_gl_light(int index, int time) {
    if (!enabled) {
        return false;
    }
    // GL_LIGHTi equals GL_LIGHT0 + i, so index counts from light 0 and must stay below the
    // driver's light count.
    GLenum gl_light = GL_LIGHT0 + index;
    glEnable(gl_light);

    Vector3 p = get_position(time);
    // A w of 1 makes GL treat this as a position; dirlight overwrites it with a direction.
    float pos[4] = {p.x, p.y, p.z, 1.0f};
    glLightfv(gl_light, GL_POSITION, pos);
    // Each colour is passed as four floats, starting at its x.
    glLightfv(gl_light, GL_AMBIENT, &ambient.x);
    glLightfv(gl_light, GL_DIFFUSE, &diffuse.x);
    glLightfv(gl_light, GL_SPECULAR, &specular.x);
    glLightf(gl_light, GL_CONSTANT_ATTENUATION, att_constant);
    glLightf(gl_light, GL_LINEAR_ATTENUATION, att_linear);
    glLightf(gl_light, GL_QUADRATIC_ATTENUATION, att_quadratic);
    // GL keeps light state per index, so the cone is reset here; otherwise a GL light last used by
    // a spotlight would stay coned when a point light takes it.
    glLightf(gl_light, GL_SPOT_CUTOFF, NO_CONE);
    return true;
}

// ---- dirlight_base ----

dirlight_base::~dirlight_base() = default;

dirlight_base *dirlight_base::clone() const {
    printf("dirlight_base::clone\n");
    return new dirlight_base(*this);
}

void dirlight_base::set_direction(const Vector3 &dir) {
    direction = dir;
}

const Vector3 &dirlight_base::get_direction() const {
    return direction;
}

// ---- spotlight ----

spotlight::spotlight()
    : light(Vector3(0, 0, 0), Vector4(1, 1, 1, 1)), inner(45), outer(45), exponent(0) {
    // By default the light is white, shines down -z and has a 45-degree cone.
    direction = Vector3(0, 0, -1);
}

spotlight::~spotlight() = default;

spotlight *spotlight::clone() const {
    printf("spotlight::clone\n");
    return new spotlight(*this);
}

bool spotlight::set_gl_light(int index, int time) {
    // The base call binds position, colours, attenuation and the 180 cut-off; the steps below then
    // replace the cut-off with outer. A disabled light sends nothing and publishes no uniforms.
    if (!light::set_gl_light(index, time)) {
        return false;
    }
    GLenum gl_light = GL_LIGHT0 + index;

    // The spot direction turns by q^-1 v q, the opposite sense of a directional light's.
    Quaternion q = get_rotation(time);
    // The direction is taken as a pure quaternion and rotated by the node's rotation at that time;
    // r.v holds the three rotated components.
    Quaternion r = q.inverse() * Quaternion(0, direction) * q;
    glLightfv(gl_light, GL_SPOT_DIRECTION, &r.v.x);
    glLightf(gl_light, GL_SPOT_EXPONENT, exponent);
    glLightf(gl_light, GL_SPOT_CUTOFF, outer);

    // Only the registry changes here; shaders receive the angles the next time they are bound.
    // Inner reaches shaders only, since GL has no inner cone.
    set_spot_uniforms("uc_spot_inner", index, inner);
    set_spot_uniforms("uc_spot_outer", index, outer);
    return true;
}

void spotlight::set_cone(float inner, float outer) {
    this->inner = inner;
    this->outer = outer;
}

void spotlight::get_cone(float *inner, float *outer) const {
    if (inner) {
        *inner = this->inner;
    }
    if (outer) {
        *outer = this->outer;
    }
}

// ---- dirlight ----

dirlight::dirlight(const Vector3 &dir) : light(Vector3(0, 0, 0), Vector4(1, 1, 1, 1)) {
    direction = dir;
}

dirlight::~dirlight() = default;

dirlight *dirlight::clone() const {
    printf("dirlight::clone\n");
    return new dirlight(*this);
}

bool dirlight::set_gl_light(int index, int time) {
    if (!light::set_gl_light(index, time)) {
        return false;
    }
    // q v q^-1: the directional light shines along the rotated direction.
    Vector3 d = direction.transformed(get_rotation(time));
    // A w of 0 makes GL read this as the direction toward the light, so d is negated: a light
    // shining along (0,-1,0) sends (0,1,0,0). This overwrites the position the base call wrote.
    float pos[4] = {-d.x, -d.y, -d.z, 0.0f};
    glLightfv(GL_LIGHT0 + index, GL_POSITION, pos);
    return true;
}

}  // namespace morva
