// Render targets: drawing into a texture instead of the window. A stack of targets whose top
// is current; null stands for the window and sits at the bottom. With framebuffer objects
// the texture is drawn into directly; without them the drawing goes to the window and is
// copied into the texture when the program leaves that target.
//
// Pattern: push_render_target(); set_render_target(tex, 0); draw; pop_render_target().
#ifndef MORVA_TEXTURE_RENDER_TARGET_H_
#define MORVA_TEXTURE_RENDER_TARGET_H_

#include <deque>

namespace morva {

class texture;

extern std::deque<texture *> render_target_stack;
// The one framebuffer object every texture target is attached to in turn.
extern unsigned int render_fbo;
// The target the copy back end currently renders for.
extern texture *copy_target;

// Pushes a copy of the top entry. False only when the stack cannot grow.
bool push_render_target();
// Pops the top and makes the entry below current. The bottom entry (the window) is never
// popped: false then, as on an empty stack.
bool pop_render_target();
// Replaces the top entry by tex once the back end has switched to it; on failure, or on an
// empty stack, false and the stack is left alone. mrt_idx selects the colour attachment.
bool set_render_target(texture *tex, int mrt_idx);

// The back ends. The framebuffer one refuses a texture without GL storage (false, logged):
// its depth buffer could not be sized. The copy one always succeeds; mrt_idx is unused.
bool set_render_target_fbo(texture *tex, int mrt_idx);
bool set_render_target_copy(texture *tex, int mrt_idx);

// Name of a glCheckFramebufferStatusEXT result.
const char *framebuffer_status_name(unsigned int status);

}  // namespace morva

#endif  // MORVA_TEXTURE_RENDER_TARGET_H_
