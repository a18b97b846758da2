// Named uniform values shared by every shader: modules that own a piece of state write it
// here without knowing which shaders exist, and each shader pushes the values of the names
// its program declares whenever it is bound.
#ifndef MORVA_OPENGL_UNIFORM_H_
#define MORVA_OPENGL_UNIFORM_H_

#include <map>
#include <string>

#include "math/matrix.h"
#include "math/vector.h"

namespace morva {

class shader;

enum {
    UNIFORM_INT = 0,
    UNIFORM_FLOAT = 1,
    UNIFORM_VECTOR = 2,
    UNIFORM_MATRIX = 3,
};

// One registered value; the fields the type does not use keep their neutral values.
struct uniform {
    int type = UNIFORM_INT;
    int int_value = 0;
    float float_value = 0.0f;
    Vector4 vector_value;    // (0, 0, 0, 0) unless the type is a vector
    Matrix4x4 matrix_value;  // identity unless the type is a matrix
};

// Keyed by the exact GLSL name. Empty until the library starts.
extern std::map<std::string, uniform> global_uniforms;

// The library's defaults: material parameters, sampler units, the light count and the
// spot-light cone angles of every light the driver has. Needs caps.max_lights.
void init_global_uniforms();

// Each replaces whatever the name held, whatever its type. No GL call: shaders see the
// value the next time they are bound.
void set_global_uniform(const char *name, int value);
void set_global_uniform(const char *name, float value);
void set_global_uniform(const char *name, const Vector4 &value);
void set_global_uniform(const char *name, const Matrix4x4 &value);

bool global_uniform_defined(const char *name);

// Sends the registered value to the shader's program. False when the name is not
// registered or the program has no such active uniform.
bool apply_global_uniform(const char *name, shader *sh);

}  // namespace morva

#endif  // MORVA_OPENGL_UNIFORM_H_
