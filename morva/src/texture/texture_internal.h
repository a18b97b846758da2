// Helpers shared by the texture kinds.
#ifndef MORVA_TEXTURE_TEXTURE_INTERNAL_H_
#define MORVA_TEXTURE_TEXTURE_INTERNAL_H_

#include <GL/glew.h>

#include <cstdint>

namespace morva {

// Binds a texture object for the lifetime of the guard, inside its own texture attribute
// group, so the caller's binding (and active unit) come back when it ends.
//
// When the caller already has this texture bound on some unit there is no binding to
// protect, and the group is not pushed: popping it would also restore the saved parameters
// of every bound texture, this one among them, and so undo the very change being made.
// The work is then done on the unit that holds the texture, and the active unit is put
// back afterwards.
class scoped_texture_binding {
public:
    scoped_texture_binding(GLenum target, GLuint name);
    ~scoped_texture_binding();

    scoped_texture_binding(const scoped_texture_binding &) = delete;
    scoped_texture_binding &operator=(const scoped_texture_binding &) = delete;

private:
    bool pushed = false;
    GLint restore_unit = 0;  // the active unit to reselect at the end; 0 = none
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
