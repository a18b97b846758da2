/*
 * Holds the global capability record and the GL helpers. init_gl runs get_caps against the raw
 * extension string, then the extension loader, then fixed lighting state. caps_table ties each
 * extension name to a flag in caps and a log label, and get_caps walks it up to its null entry
 * before querying the limits that depend on those flags. The matrix helpers convert between the
 * row-major Matrix4x4 and GL's column-major stacks, using the transposed loads when the driver
 * offers them.
 */
#include "morva/src/opengl/opengl.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "morva/src/base/log.h"

namespace morva {

// A namespace-scope object is zero-initialized, so every flag is false and every limit 0 before
// get_caps.
gl_caps caps;

namespace {

struct caps_entry {
    const char *extension;
    bool *flag;
    const char *feature;
};

// The null entry ends the walk in get_caps. Flags are only ever set to true, so calling get_caps
// again keeps earlier results.
const caps_entry caps_table[] = {
    {"GL_ARB_multitexture", &caps.multitex, "multitexturing"},
    {"GL_ARB_fragment_shader", &caps.glsl, "OpenGL shading language"},
    {"GL_ARB_vertex_buffer_object", &caps.vbo, "vertex buffer object"},
    {"GL_EXT_framebuffer_object", &caps.fbo, "framebuffer object"},
    {"GL_ARB_draw_buffers", &caps.mrt, "multiple render targets"},
    {"GL_ARB_transpose_matrix", &caps.transpose_matrix, "transpose matrix"},
    {"GL_ARB_point_parameters", &caps.point_sprites, "point sprites"},
    {"GL_EXT_separate_specular_color", &caps.separate_specular, "separate specular color"},
    {"GL_SGIS_generate_mipmap", &caps.generate_mipmap, "mipmap generation"},
    {"GL_ARB_texture_non_power_of_two", &caps.npot, "non power of 2 textures"},
    {"GL_EXT_texture_filter_anisotropic", &caps.anisotropic, "anisotropic filtering"},
    {nullptr, nullptr, nullptr},
};

// value starts at 0 and stays 0 when GL writes nothing, as for a query it rejects.
int get_int(GLenum what) {
    GLint value = 0;
    glGetIntegerv(what, &value);
    return value;
}

}  // namespace

bool init_gl() {
    if (!get_caps()) {
        return false;
    }
    if (!init_extensions()) {
        return false;
    }
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    if (caps.separate_specular) {
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    }
    return true;
}

// A limit whose feature is absent gets a fixed value (1 texture unit, otherwise 0) without asking
// the driver.
bool get_caps() {
    // Only core calls here: the extension loader has not run yet.
    const char *ext_string = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (!ext_string) {
        log_error("failed to read the OpenGL extensions: no current OpenGL context\n");
        return false;
    }

    for (const caps_entry *entry = caps_table; entry->extension; ++entry) {
        if (match_extension(ext_string, entry->extension)) {
            *entry->flag = true;
        }
        log_info("%s: %s\n", entry->feature, *entry->flag ? "yes" : "no");
    }

    if (caps.multitex) {
        caps.texture_units = get_int(GL_MAX_TEXTURE_UNITS_ARB);
        log_info("texture units: %d\n", caps.texture_units);
    } else {
        caps.texture_units = 1;
    }
    caps.max_lights = get_int(GL_MAX_LIGHTS);
    log_info("maximum lights: %d\n", caps.max_lights);
    if (caps.glsl) {
        caps.vertex_attribs = get_int(GL_MAX_VERTEX_ATTRIBS_ARB);
        log_info("maximum vertex attribs: %d\n", caps.vertex_attribs);
    } else {
        caps.vertex_attribs = 0;
    }
    if (caps.anisotropic) {
        caps.max_anisotropy = get_int(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
        log_info("maximum texture anisotropy: %d\n", caps.max_anisotropy);
    } else {
        caps.max_anisotropy = 0;
    }
    if (caps.fbo) {
        caps.max_render_targets = get_int(GL_MAX_COLOR_ATTACHMENTS_EXT);
        log_info("maximum render targets (fbo color attachments): %d\n", caps.max_render_targets);
    } else {
        caps.max_render_targets = 0;
    }

    // Any error still pending here, including one from a rejected limit query, ends the process.
    check_gl_error("src/opengl", __LINE__, "get_caps");
    return true;
}

bool init_extensions() {
    glewInit();
    return true;
}

// In "GL_ARB_a GL_ARB_b", GL_ARB_b is found at offset 9 after a blank, so the result is true. The
// byte is cast to unsigned char because isspace requires it.
bool match_extension(const char *ext_string, const char *name) {
    const char *found = strstr(ext_string, name);
    if (!found) {
        return false;
    }
    return found == ext_string || isspace(static_cast<unsigned char>(found[-1]));
}

void get_matrix(Matrix4x4 *out) {
    // The matrix queries follow the modes in the same order.
    GLenum query = GL_MODELVIEW_MATRIX + (get_int(GL_MATRIX_MODE) - GL_MODELVIEW);
    glGetFloatv(query, &out->m[0][0]);
    out->transpose();
}

// GLEW declares the transposed loads without const; GL only reads the matrix.
void load_matrix(const Matrix4x4 &m) {
    // The transposed load takes the rows as they are; without it the matrix is transposed into
    // columns first.
    if (caps.transpose_matrix) {
        glLoadTransposeMatrixfARB(const_cast<GLfloat *>(&m.m[0][0]));
    } else {
        Matrix4x4 columns = m.transposed();
        glLoadMatrixf(&columns.m[0][0]);
    }
}

// The current matrix becomes current × m.
void mult_matrix(const Matrix4x4 &m) {
    if (caps.transpose_matrix) {
        glMultTransposeMatrixfARB(const_cast<GLfloat *>(&m.m[0][0]));
    } else {
        Matrix4x4 columns = m.transposed();
        glMultMatrixf(&columns.m[0][0]);
    }
}

const char *gl_error_name(int err) {
    switch (err) {
        case GL_NO_ERROR:
            return "no error";
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_STACK_OVERFLOW:
            return "GL_STACK_OVERFLOW";
        case GL_STACK_UNDERFLOW:
            return "GL_STACK_UNDERFLOW";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        default:
            return "unknown error";
    }
}

void fail_gl_error(int err, const char *source, int line, const char *func) {
    log_error("OpenGL error: %s\n", gl_error_name(err));
    log_error("%s:%d: %s\n", source, line, func);
    abort();
}

}  // namespace morva
