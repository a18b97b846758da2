// The library's link to the OpenGL context: the driver's optional features and limits,
// detected once at start-up; the extension loader; matrices in and out of OpenGL's stacks;
// and the error check.
#ifndef MORVA_OPENGL_OPENGL_H_
#define MORVA_OPENGL_OPENGL_H_

#include <GL/glew.h>

#include "math/matrix.h"

namespace morva {

// Filled once by init_gl, read-only afterwards. All false and 0 before, so every module
// takes its fallback path until then.
struct gl_caps {
    bool multitex;
    bool glsl;
    bool vbo;
    bool fbo;
    bool mrt;
    bool transpose_matrix;
    bool point_sprites;
    bool separate_specular;
    bool generate_mipmap;
    bool npot;
    bool anisotropic;
    int max_lights;
    int texture_units;       // 1 without multitexturing
    int vertex_attribs;      // 0 without GLSL
    int max_anisotropy;      // 0 without anisotropic filtering
    int max_render_targets;  // 0 without framebuffer objects
};

extern gl_caps caps;

// The GL start-up, with a context current: capabilities, extension loader, the library's
// fixed GL state. False when no context is current.
bool init_gl();

// Fills caps from the driver and logs each feature and limit. False, with a logged reason,
// when no context is current; a pending GL error ends the process (check_gl_error).
bool get_caps();

// Starts the extension loader; its result is not examined (caps decide what is called).
bool init_extensions();

// Whether `name` stands in the extension string: its first occurrence counts when it
// begins the string or follows whitespace. What follows it is not examined.
bool match_extension(const char *ext_string, const char *name);

// The current matrix of the stack the GL matrix mode selects, as rows.
void get_matrix(Matrix4x4 *out);
// Replaces, or multiplies on the right, the current matrix of the current stack.
void load_matrix(const Matrix4x4 &m);
void mult_matrix(const Matrix4x4 &m);

// "GL_INVALID_ENUM" and the like; "no error" for 0, "unknown error" for other codes.
const char *gl_error_name(int err);

// Logs the error and the place at error level and aborts, running no clean-up.
[[noreturn]] void fail_gl_error(int err, const char *source, int line, const char *func);

// The error check, written where a function wants one, with the source file and function
// name that the messages give for that place:
//     check_gl_error("src/texture", __LINE__, "morva::texture_cube::set_image");
// A pending GL error logs "OpenGL error: <name>" and "<source>:<line>: <func>" and ends
// the process at once.
inline void check_gl_error(const char *source, int line, const char *func) {
    GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        fail_gl_error(static_cast<int>(err), source, line, func);
    }
}

}  // namespace morva

#endif  // MORVA_OPENGL_OPENGL_H_
