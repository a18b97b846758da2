// The library's own entry points: start-up once the program has a GL context, shut-down at
// exit, and the overlay, a textured and coloured rectangle drawn over the finished scene.
#ifndef MORVA_OPENGL_LIBRARY_H_
#define MORVA_OPENGL_LIBRARY_H_

#include "math/vector.h"

namespace morva {

class texture;
class shader;

// Log targets (standard error for warnings and errors, "morva.log", emptied, for all),
// the GL start-up, uniform defaults, the texture system with its render targets, the
// shader cache and the search path ".". False when the GL start-up fails.
bool init_library();
// Frees the textures and shaders. The log, the search path and the uniforms stay.
void cleanup_library();

// The whole window, blended by source alpha.
void overlay(texture *tex, const Vector4 &colour, shader *sh);
// pos and size in window units from 0 to 1, from the bottom-left corner. tex and sh may be
// null. The caller's enables, matrices, matrix mode, polygon mode and colour are restored;
// the blend factors, the texture binding and fixed-function drawing are left as set here.
void overlay(const Vector2 &pos, const Vector2 &size, const Vector4 &colour, texture *tex,
             shader *sh, int src_blend, int dst_blend);

}  // namespace morva

#endif  // MORVA_OPENGL_LIBRARY_H_
