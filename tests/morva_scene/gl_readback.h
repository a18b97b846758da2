// GL state read back for the scene tests: integers, floats, matrices, material, light and
// texture-environment parameters.
#ifndef TESTS_MORVA_SCENE_GL_READBACK_H_
#define TESTS_MORVA_SCENE_GL_READBACK_H_

#include <gtest/gtest.h>

#include <GL/glew.h>

#include "math/matrix.h"
#include "math/vector.h"
#include "morva/src/opengl/opengl.h"

// Reads one integer GL state value. The value starts at zero, and that zero is returned unchanged
// if the query never writes to it.
inline int gl_int(GLenum pname) {
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

inline float gl_float(GLenum pname) {
    GLfloat value = 0;
    glGetFloatv(pname, &value);
    return value;
}

// The current matrix of the stack the matrix mode selects, as rows.
inline Matrix4x4 current_matrix() {
    // get_matrix fills m from the GL stack that the matrix mode selects. Switch the mode first to
    // read another stack.
    Matrix4x4 m;
    morva::get_matrix(&m);
    return m;
}

inline Vector4 gl_material(GLenum pname) {
    Vector4 v;
    // Queries only the front-face material. Four floats are written starting at &v.x, so this
    // depends on x, y, z and w lying next to each other in Vector4.
    glGetMaterialfv(GL_FRONT, pname, &v.x);
    return v;
}

inline Vector4 gl_light(int index, GLenum pname) {
    Vector4 v;
    // The index is an offset from GL_LIGHT0, so index 0 reads the first light.
    glGetLightfv(GL_LIGHT0 + index, pname, &v.x);
    return v;
}

inline int tex_env(int unit, GLenum pname) {
    // Makes the unit active only for the query, then goes back to unit 0. Callers always find unit
    // 0 active afterwards, whatever was active before.
    glActiveTextureARB(GL_TEXTURE0 + unit);
    GLint value = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, pname, &value);
    glActiveTextureARB(GL_TEXTURE0);
    return value;
}

inline unsigned bound_texture(int unit) {
    glActiveTextureARB(GL_TEXTURE0 + unit);
    GLint name = 0;
    // Reads only the GL_TEXTURE_2D binding of the unit.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    glActiveTextureARB(GL_TEXTURE0);
    return static_cast<unsigned>(name);
}

// Expected value first. The default tolerance is 1e-6 per component.
inline void expect_vec4(const Vector4 &want, const Vector4 &got, float tol = 1e-6f) {
    EXPECT_NEAR(want.x, got.x, tol);
    EXPECT_NEAR(want.y, got.y, tol);
    EXPECT_NEAR(want.z, got.z, tol);
    EXPECT_NEAR(want.w, got.w, tol);
}

#endif  // TESTS_MORVA_SCENE_GL_READBACK_H_
