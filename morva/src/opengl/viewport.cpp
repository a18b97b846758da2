/*
 * Keeps the last viewport set through set_viewport, so reads need no GL query after the first one.
 */
#include "morva/src/opengl/viewport.h"

#include <GL/glew.h>

namespace morva {

int viewport_cache[4] = {-1, -1, -1, -1};

void set_viewport(int x, int y, int w, int h) {
    viewport_cache[0] = x;
    viewport_cache[1] = y;
    viewport_cache[2] = w;
    viewport_cache[3] = h;
    glViewport(x, y, w, h);
}

void get_viewport(int *x, int *y, int *w, int *h) {
    // An x of -1 marks the cache as unknown, so setting a viewport whose x is -1 makes the next
    // read query GL again.
    if (viewport_cache[0] == -1) {
        glGetIntegerv(GL_VIEWPORT, viewport_cache);
    }
    int *outputs[4] = {x, y, w, h};
    for (int i = 0; i < 4; ++i) {
        if (outputs[i]) {
            *outputs[i] = viewport_cache[i];
        }
    }
}

}  // namespace morva
