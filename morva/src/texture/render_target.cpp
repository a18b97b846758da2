/*
 * Keeps the render-target stack and switches drawing between the window and textures.
 * set_render_target picks the framebuffer-object back end or the copy back end through caps.fbo,
 * and it records the new top entry only after the back end succeeds. All the state is shared at
 * file scope: the stack, the one framebuffer object, the copy back end's current target and a
 * one-time flag for the MRT error. set_render_target needs an entry from an earlier
 * push_render_target, because it refuses an empty stack.
 */
#include "morva/src/texture/render_target.h"

#include <GL/glew.h>

#include <new>

#include "morva/src/base/log.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/viewport.h"
#include "morva/src/texture/texture.h"

namespace morva {

std::deque<texture *> render_target_stack;
unsigned int render_fbo = 0;
texture *copy_target = nullptr;

namespace {

// Keeps the MRT refusal from being logged on every frame: it is written once per run.
bool mrt_error_logged = false;

constexpr unsigned int FIRST_STATUS = 0x8CD5;
// Indexed by status minus FIRST_STATUS. The first entry is the name given to FIRST_STATUS itself.
const char *const status_names[] = {
    "GL_FRAMEBUFFER_COMPLETE",
    "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT",
    "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT",
    "no such fbo error",
    "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS",
    "GL_FRAMEBUFFER_INCOMPLETE_FORMATS",
    "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER",
    "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER",
    "GL_FRAMEBUFFER_UNSUPPORTED",
};
constexpr unsigned int NUM_STATUSES = sizeof status_names / sizeof status_names[0];

// Index 0 is the copy back end and index 1 is the framebuffer back end, chosen by caps.fbo.
bool (*const back_ends[2])(texture *, int) = {set_render_target_copy, set_render_target_fbo};

bool has_storage(const texture *tex) {
    if (tex->get_xsz() > 0 && tex->get_ysz() > 0) {
        return true;
    }
    log_error("set_render_target: the texture has no storage\n");
    return false;
}

}  // namespace

const char *framebuffer_status_name(unsigned int status) {
    // The first test keeps the unsigned subtraction from wrapping before the range check.
    if (status >= FIRST_STATUS && status - FIRST_STATUS < NUM_STATUSES) {
        return status_names[status - FIRST_STATUS];
    }
    return "unknown status";
}

bool push_render_target() {
    try {
        // The new level starts on the current target. On an empty stack it starts on null, the
        // window.
        render_target_stack.push_back(render_target_stack.empty() ? nullptr
                                                                  : render_target_stack.back());
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool pop_render_target() {
    if (render_target_stack.size() < 2) {
        return false;
    }
    render_target_stack.pop_back();
    // The entry below is applied again with attachment 0, so the back end really switches back to
    // it.
    return set_render_target(render_target_stack.back(), 0);
}

bool set_render_target(texture *tex, int mrt_idx) {
    if (render_target_stack.empty()) {
        return false;
    }
    if (!back_ends[caps.fbo ? 1 : 0](tex, mrt_idx)) {
        return false;
    }
    render_target_stack.back() = tex;
    return true;
}

bool set_render_target_fbo(texture *tex, int mrt_idx) {
    if (!caps.mrt && mrt_idx >= 1) {
        if (!mrt_error_logged) {
            log_error("set_render_target called with mrt_idx = %d, but MRT is not available!\n",
                      mrt_idx);
            mrt_error_logged = true;
        }
        return false;
    }

    if (!tex) {
        // Binding framebuffer 0 returns drawing to the window, and the viewport is restored from
        // get_viewport.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        int x, y, w, h;
        get_viewport(&x, &y, &w, &h);
        glViewport(x, y, w, h);
        return true;
    }
    if (!has_storage(tex)) {
        return false;
    }

    // The depth renderbuffer is made on the texture's first use as a target, at its size then, and
    // kept in the texture.
    if (!tex->depth_rb) {
        glGenRenderbuffersEXT(1, &tex->depth_rb);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, tex->depth_rb);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, tex->get_xsz(),
                                 tex->get_ysz());
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, render_fbo);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + mrt_idx, GL_TEXTURE_2D,
                              tex->get_gl_name(), 0);
    // Only attachment 0 carries the depth buffer. Other MRT attachments share the framebuffer's
    // depth.
    if (mrt_idx == 0) {
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                     GL_RENDERBUFFER_EXT, tex->depth_rb);
    }
    // Drawing goes ahead regardless; the warning says why it may show nothing.
    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        log_warning("incomplete framebuffer object: %u (%s)\n", render_fbo,
                    framebuffer_status_name(status));
    }
    glViewport(0, 0, tex->get_width(), tex->get_height());
    return true;
}

bool set_render_target_copy(texture *tex, int) {
    if (copy_target && copy_target != tex) {
        // Leaving a target copies what was drawn in the window into it. Setting the same target
        // again copies nothing.
        copy_target->copy_framebuffer(0, 0, copy_target->get_width(), copy_target->get_height());
    }
    copy_target = tex;
    return true;
}

}  // namespace morva
