// The kit's window system over GLFW 3. GLFW is included here and nowhere else.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>

#include "platform/window/kit.h"

namespace wkit {

namespace {

GLWindow *window_of(GLFWwindow *native) {
    return static_cast<GLWindow *>(glfwGetWindowUserPointer(native));
}

// Events are delivered with the window's context current, as the kit promises.
GLWindow *target(GLFWwindow *native) {
    if (glfwGetCurrentContext() != native) {
        glfwMakeContextCurrent(native);
    }
    return window_of(native);
}

void on_error(int /*code*/, const char *description) {
    fprintf(stderr, "window system: %s\n", description);
}

void on_refresh(GLFWwindow *native) {
    window_of(native)->Redraw();
}

void on_size(GLFWwindow *native, int width, int height) {
    target(native)->OnResize(width, height);
}

// GLFW numbers the right button 1 and the middle one 2; the kit the other way round.
// Buttons past the third have no kit number.
void on_mouse_button(GLFWwindow *native, int button, int action, int /*mods*/) {
    static const int kit_button[] = {MOUSE_LEFT, MOUSE_RIGHT, MOUSE_MIDDLE};
    if (button < 0 || button > 2) {
        return;
    }
    target(native)->OnMouseButton(kit_button[button], action == GLFW_PRESS);
}

void on_cursor(GLFWwindow *native, double x, double y) {
    target(native)->OnMouseMove(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

void on_scroll(GLFWwindow *native, double /*x_offset*/, double y_offset) {
    if (y_offset == 0) {
        return;
    }
    int button = y_offset > 0 ? MOUSE_WHEEL_UP : MOUSE_WHEEL_DOWN;
    GLWindow *window = target(native);
    window->OnMouseButton(button, true);
    window->OnMouseButton(button, false);
}

int kit_key(int key) {
    switch (key) {
        case GLFW_KEY_ESCAPE:
            return KEY_ESCAPE;
        case GLFW_KEY_ENTER:
            return KEY_ENTER;
        case GLFW_KEY_KP_ENTER:
            return KEY_KP_ENTER;
        case GLFW_KEY_BACKSPACE:
            return KEY_BACKSPACE;
        case GLFW_KEY_TAB:
            return KEY_TAB;
        case GLFW_KEY_DELETE:
            return KEY_DELETE;
        default:
            return KEY_OTHER;
    }
}

// The character Ctrl makes of a typed one, as X11 makes it: '@' to '~' and space by their
// low five bits (Ctrl+A is 1, Ctrl+[ is 27), the digits 2 to 8 and '/' as on a terminal;
// any other character stays as it is.
unsigned int control_character(unsigned int c) {
    if ((c >= '@' && c < 127) || c == ' ') {
        return c & 0x1f;
    }
    if (c == '2') {
        return 0;
    }
    if (c >= '3' && c <= '7') {
        return c - '3' + 27;
    }
    if (c == '8') {
        return 127;
    }
    if (c == '/') {
        return 31;
    }
    return c;
}

// GLFW hands no character to its character callbacks while Ctrl is held (it drops control
// characters), so a press with Ctrl gives its character here, from the key's name in the
// current layout.
void on_key(GLFWwindow *native, int key, int scancode, int action, int mods) {
    GLWindow *window = target(native);
    const bool down = action != GLFW_RELEASE;
    window->OnKeyboard(kit_key(key), down);
    if (down && (mods & GLFW_MOD_CONTROL)) {
        const char *name = glfwGetKeyName(key, scancode);
        if (name != nullptr && name[0] != 0 && name[1] == 0) {
            window->OnKeyboardChar(control_character(static_cast<unsigned char>(name[0])));
        }
    }
}

// With the modifiers, so that characters typed with Alt arrive too (the plain character
// callback drops them); those typed with Ctrl come through on_key.
void on_char(GLFWwindow *native, unsigned int code_point, int mods) {
    if (!(mods & GLFW_MOD_CONTROL)) {
        target(native)->OnKeyboardChar(code_point);
    }
}

class glfw_system : public window_system {
public:
    void *create_window(GLWindow *window, const window_config &config) override {
        if (!initialised) {
            glfwSetErrorCallback(on_error);
            if (!glfwInit()) {
                return nullptr;
            }
            initialised = true;
        }
        glfwDefaultWindowHints();
        // Any profile: the context is the compatibility one, never a core profile.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
        glfwWindowHint(GLFW_RED_BITS, 8);
        glfwWindowHint(GLFW_GREEN_BITS, 8);
        glfwWindowHint(GLFW_BLUE_BITS, 8);
        glfwWindowHint(GLFW_ALPHA_BITS, 0);
        glfwWindowHint(GLFW_DOUBLEBUFFER, config.double_buffer ? GLFW_TRUE : GLFW_FALSE);
        glfwWindowHint(GLFW_DEPTH_BITS, config.depth_bits);
        glfwWindowHint(GLFW_STENCIL_BITS, config.stencil_bits);
        GLFWmonitor *monitor = config.fullscreen ? glfwGetPrimaryMonitor() : nullptr;

        GLFWwindow *native =
            glfwCreateWindow(config.width, config.height, config.title.c_str(), monitor, nullptr);
        if (!native) {
            return nullptr;
        }
        glfwMakeContextCurrent(native);
        glfwSetWindowUserPointer(native, window);
        glfwSetWindowRefreshCallback(native, on_refresh);
        glfwSetWindowSizeCallback(native, on_size);
        glfwSetMouseButtonCallback(native, on_mouse_button);
        glfwSetCursorPosCallback(native, on_cursor);
        glfwSetScrollCallback(native, on_scroll);
        glfwSetKeyCallback(native, on_key);
        glfwSetCharModsCallback(native, on_char);

        // The window system may have chosen another size (a full-screen mode, a window
        // manager): the window learns it like any later resize.
        int width = 0;
        int height = 0;
        glfwGetWindowSize(native, &width, &height);
        if (width != config.width || height != config.height) {
            window->OnResize(width, height);
        }
        return native;
    }

    void destroy_window(void *native) override {
        glfwDestroyWindow(static_cast<GLFWwindow *>(native));
    }

    void make_current(void *native) override {
        if (glfwGetCurrentContext() != native) {
            glfwMakeContextCurrent(static_cast<GLFWwindow *>(native));
        }
    }

    void swap_buffers(void *native) override { glfwSwapBuffers(static_cast<GLFWwindow *>(native)); }

    bool close_requested(void *native) override {
        return glfwWindowShouldClose(static_cast<GLFWwindow *>(native));
    }

    void poll_events() override { glfwPollEvents(); }

    void wait_events() override { glfwWaitEvents(); }

private:
    bool initialised = false;
};

}  // namespace

window_system &glfw_window_system() {
    // Never destroyed: windows may still be destroyed through it by static destructors.
    static glfw_system *system = new glfw_system;
    return *system;
}

}  // namespace wkit
