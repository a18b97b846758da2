// GLSL programs: vertex and fragment stages read from files found through the data search
// path, linked into a program, cached by their pair of file names, and bound together with
// the registered state uniforms. Without GLSL every operation is a no-op or fails.
#ifndef MORVA_OPENGL_SHADER_H_
#define MORVA_OPENGL_SHADER_H_

#include <map>
#include <string>
#include <vector>

#include "math/matrix.h"
#include "math/vector.h"

namespace morva {

// Meshes feed their tangents through this attribute location.
constexpr int TANGENT_ATTRIB_LOCATION = 12;
// Larger shader files are refused rather than read.
constexpr long MAX_SHADER_FILE_SIZE = 1L << 20;

class shader {
public:
    unsigned int program = 0;
    unsigned int vertex_shader = 0;
    unsigned int fragment_shader = 0;
    bool linked = false;  // the program is up to date with the two stages
    // Active uniforms of the program that are registered globally, in the driver's order.
    std::vector<std::string> state_uniforms;

    shader() = default;
    ~shader();

    shader(const shader &) = delete;
    shader &operator=(const shader &) = delete;

    // type is GL_VERTEX_SHADER_ARB or GL_FRAGMENT_SHADER_ARB.
    bool load_shader(const char *file, int type);
    // On success the new stage replaces the old one of its type and the program needs a
    // relink; on failure the shader keeps what it had. `name` is for the log only.
    bool compile_shader(const char *src, int type, const char *name);
    // On failure the previous program and linked flag stay.
    bool link();
    void cache_state_uniforms();

    // Pushes the state uniforms, then makes the program current. Relinks first when a
    // stage changed since the last link.
    bool bind();

    // Each looks the location up by name, switching to this program for the call and back
    // to the one that was current. False when the program has no such active uniform.
    bool set_uniform(const char *name, int value);
    bool set_uniform(const char *name, float value);
    bool set_uniform(const char *name, double value);
    bool set_uniform(const char *name, const Vector3 &value);
    bool set_uniform(const char *name, const Vector4 &value);
    bool set_uniform(const char *name, const Matrix4x4 &value);

private:
    bool ready_for_use();
    template <class Send>
    bool send_uniform(const char *name, Send send);
};

// Key: vertex file name followed by fragment file name. Owns its shaders.
extern std::map<std::string, shader *> shader_cache;

bool init_shaders();
void destroy_shaders();

// The cached shader for the pair, made on first use. A null name counts as empty; an empty
// name means no stage of that kind. Null on failure, and failures are not cached.
shader *get_shader(const char *vs_file, const char *ps_file);
// Stores without deleting a pointer stored earlier under the same key.
bool add_shader(const char *vs_file, const char *ps_file, shader *sh);
// Binds sh, or returns to fixed-function drawing when it is null.
void set_shader(shader *sh);
// True when the driver reports no error afterwards (pending errors are consumed).
bool use_program(unsigned int program);

}  // namespace morva

#endif  // MORVA_OPENGL_SHADER_H_
