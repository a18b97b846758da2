/*
 * Keeps a table of named uniform values that any shader can pick up. set_global_uniform stores a
 * typed value under its exact GLSL name and replaces any earlier value. shader::link asks
 * global_uniform_defined which active uniforms to remember. shader::bind then sends each
 * remembered name through apply_global_uniform, which calls the set_uniform overload matching the
 * stored type. A name registered after a shader has linked is picked up only when that shader
 * relinks.
 */
#include "morva/src/opengl/uniform.h"

#include <cstdio>

#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/shader.h"

namespace morva {

std::map<std::string, uniform> global_uniforms;

namespace {

// Long enough for "uc_spot_outer[%d]" with any int index.
constexpr int NAME_SIZE = 64;

}  // namespace

void init_global_uniforms() {
    set_global_uniform("uc_mat_roughness", 0.0f);
    set_global_uniform("uc_mat_ior", 0.0f);

    // Samplers may be declared one by one or as an array: register both spellings.
    char name[NAME_SIZE];
    // Sampler units 0 to 3, each holding its own unit number; "uc_tex2" and "uc_tex[2]" both hold
    // 2.
    for (int i = 0; i < 4; ++i) {
        snprintf(name, sizeof name, "uc_tex%d", i);
        set_global_uniform(name, i);
    }
    for (int i = 0; i < 4; ++i) {
        snprintf(name, sizeof name, "uc_tex[%d]", i);
        set_global_uniform(name, i);
    }
    set_global_uniform("uc_num_lights", 1);

    // Four names per light, so 8 lights give 32 names, all at 0. The table must be filled before
    // shaders link, or they will not record these names.
    for (int i = 0; i < caps.max_lights; ++i) {
        snprintf(name, sizeof name, "uc_spot_inner[%d]", i);
        set_global_uniform(name, 0.0f);
        snprintf(name, sizeof name, "uc_spot_outer[%d]", i);
        set_global_uniform(name, 0.0f);
        snprintf(name, sizeof name, "uc_spot_inner%d", i);
        set_global_uniform(name, 0.0f);
        snprintf(name, sizeof name, "uc_spot_outer%d", i);
        set_global_uniform(name, 0.0f);
    }
}

void set_global_uniform(const char *name, int value) {
    // Built fresh, so the fields of the other types keep their neutral defaults.
    uniform u;
    u.type = UNIFORM_INT;
    u.int_value = value;
    global_uniforms[name] = u;
}

void set_global_uniform(const char *name, float value) {
    uniform u;
    u.type = UNIFORM_FLOAT;
    u.float_value = value;
    global_uniforms[name] = u;
}

void set_global_uniform(const char *name, const Vector4 &value) {
    uniform u;
    u.type = UNIFORM_VECTOR;
    u.vector_value = value;
    global_uniforms[name] = u;
}

void set_global_uniform(const char *name, const Matrix4x4 &value) {
    uniform u;
    u.type = UNIFORM_MATRIX;
    u.matrix_value = value;
    global_uniforms[name] = u;
}

bool global_uniform_defined(const char *name) {
    return global_uniforms.count(name) != 0;
}

bool apply_global_uniform(const char *name, shader *sh) {
    auto it = global_uniforms.find(name);
    if (it == global_uniforms.end()) {
        return false;
    }
    const uniform &u = it->second;
    switch (u.type) {
        case UNIFORM_INT:
            return sh->set_uniform(name, u.int_value);
        case UNIFORM_FLOAT:
            return sh->set_uniform(name, u.float_value);
        case UNIFORM_VECTOR:
            return sh->set_uniform(name, u.vector_value);
        case UNIFORM_MATRIX:
            return sh->set_uniform(name, u.matrix_value);
        // None of the setters here produces another type.
        default:
            return false;
    }
}

}  // namespace morva
