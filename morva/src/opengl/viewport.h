// A cache of the OpenGL viewport, so the render targets can restore the window's viewport
// without a GL query each time.
#ifndef MORVA_OPENGL_VIEWPORT_H_
#define MORVA_OPENGL_VIEWPORT_H_

namespace morva {

// x, y, width, height; x == -1 until first read.
extern int viewport_cache[4];

// Stores the viewport in the cache and sets it in OpenGL.
void set_viewport(int x, int y, int w, int h);
// Reads GL_VIEWPORT into the cache the first time, then copies each cached value to its
// output when that output is non-null. Later glViewport calls made elsewhere are not seen.
void get_viewport(int *x, int *y, int *w, int *h);

}  // namespace morva

#endif  // MORVA_OPENGL_VIEWPORT_H_
