// Helpers shared by the texture kinds.
#ifndef MORVA_TEXTURE_TEXTURE_INTERNAL_H_
#define MORVA_TEXTURE_TEXTURE_INTERNAL_H_

#include <GL/glew.h>

#include <cstdint>

namespace morva {

// Binds a texture object for the lifetime of the guard, inside its own texture attribute
// group, so the caller's binding (and active unit) come back when it ends.
//
// When the caller already has this texture bound there is no binding to protect, and the
// group is not pushed: popping it would also restore the texture's saved parameters and so
// undo the very change being made.
class scoped_texture_binding {
public:
    scoped_texture_binding(GLenum target, GLuint name) {
        GLint current = 0;
        glGetIntegerv(
            target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D,
            &current);
        pushed = GLuint(current) != name;
        if (pushed) {
            glPushAttrib(GL_TEXTURE_BIT);
            glBindTexture(target, name);
        }
    }
    ~scoped_texture_binding() {
        if (pushed) {
            glPopAttrib();
        }
    }

    scoped_texture_binding(const scoped_texture_binding &) = delete;
    scoped_texture_binding &operator=(const scoped_texture_binding &) = delete;

private:
    bool pushed;
};

// Whether any of the pixels has an alpha below 255.
inline bool any_translucent(const uint32_t *pixels, long count) {
    for (long i = 0; i < count; ++i) {
        if ((pixels[i] >> 24) < 255) {
            return true;
        }
    }
    return false;
}

}  // namespace morva

#endif  // MORVA_TEXTURE_TEXTURE_INTERNAL_H_
