#include "platform/window/kit.h"

#include <cstdio>

namespace wkit {

namespace {

// Plain pointers only: static objects of other files register and unregister here during
// static construction and destruction, in an order we do not control.
window_system *current_system = nullptr;
// Head of an intrusive list of registered windows. Each new window is pushed at the front, so
// loops visit the newest window first.
GLWindow *first_window = nullptr;
App *the_app = nullptr;
int app_argc = 0;
char **app_argv = nullptr;

// Falls back to GLFW whenever no system is set, which is why passing null to set_window_system
// returns to GLFW.
window_system &system() {
    return current_system ? *current_system : glfw_window_system();
}

}  // namespace

void set_window_system(window_system *system) {
    current_system = system;
}

GLWindow::GLWindow() {
    next_window = first_window;
    first_window = this;
}

GLWindow::~GLWindow() {
    Destroy();
    // Destroy runs first, while the window system can still reach the window. The walk follows
    // pointers to links, so unlinking the head needs no special case.
    for (GLWindow **link = &first_window; *link; link = &(*link)->next_window) {
        if (*link == this) {
            *link = next_window;
            break;
        }
    }
}

void GLWindow::SetSize(int width, int height) {
    config.width = width;
    config.height = height;
}

bool GLWindow::Create() {
    if (native) {
        return true;
    }
    // Clearing both flags lets a window re-created after Close count as open again, with no stale
    // redraw from before.
    close_flag = false;
    redraw_pending = false;
    native = system().create_window(this, config);
    return native != nullptr;
}

void GLWindow::Destroy() {
    if (native) {
        system().destroy_window(native);
        native = nullptr;
    }
}

bool GLWindow::IsOpen() {
    return native && !close_flag && !system().close_requested(native);
}

void GLWindow::SwapBuffers() {
    if (native) {
        system().swap_buffers(native);
    }
}

App::App() {
    if (the_app) {
        fprintf(stderr, "a second application object replaces the first\n");
    }
    the_app = this;
}

App::~App() {
    if (the_app == this) {
        the_app = nullptr;
    }
}

int App::GetArgc() const {
    return app_argc;
}

// Before run stores the arguments, app_argc is 0, so every index gives null.
char *App::GetArgv(int i) const {
    return i >= 0 && i < app_argc ? app_argv[i] : nullptr;
}

// Example: window A has a redraw pending and B does not. A is displayed and the pass returns true
// at once, without idle steps or waiting, so the next pass polls again.
bool step_event_loop() {
    system().poll_events();

    bool any_open = false;
    bool displayed = false;
    for (GLWindow *w = first_window; w; w = w->next_window) {
        if (!w->IsOpen()) {
            continue;
        }
        any_open = true;
        if (w->redraw_pending) {
            w->redraw_pending = false;
            system().make_current(w->native);
            w->OnDisplay();
            displayed = true;
        }
    }
    if (!any_open) {
        return false;
    }
    if (displayed) {
        return true;
    }

    bool wants_idle = false;
    for (GLWindow *w = first_window; w; w = w->next_window) {
        if (w->IsOpen()) {
            system().make_current(w->native);
            // The |= calls every open window's OnIdle even after one has returned true. Any single
            // true keeps the loop from sleeping.
            wants_idle |= w->OnIdle();
        }
    }
    if (!wants_idle) {
        system().wait_events();
    }
    return true;
}

void run_event_loop() {
    while (step_event_loop()) {
    }
}

int run(int argc, char **argv) {
    if (!the_app) {
        fprintf(stderr, "no application object\n");
        return 1;
    }
    app_argc = argc;
    app_argv = argv;
    // The arguments are stored before the hook, so OnCreate can read them and configure windows
    // before any of them is created.
    the_app->OnCreate();

    for (GLWindow *w = first_window; w; w = w->next_window) {
        // Stops at the first window that cannot be created and returns 1 without entering the
        // loop.
        if (!w->Create()) {
            return 1;
        }
    }
    run_event_loop();
    return 0;
}

}  // namespace wkit
