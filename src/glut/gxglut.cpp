/*
 * Provides GLUT's calls over the window kit. The setup calls store the window size, display mode,
 * game-mode size and callbacks in file-level state, and create_window applies them to
 * glut_app.window and creates it. GXGlutApp::OnCreate runs program_main and ends the process
 * unless glutMainLoop was reached. After that, the window's event overrides forward kit events to
 * the stored callbacks, tracking pointer position and held buttons for them.
 */
#include "src/glut/gxglut.h"

#include <cstdio>
#include <cstdlib>

namespace glut {

namespace {

int window_width = 100;
int window_height = 100;
unsigned int display_mode = 0;
int game_width = 0;  // 0: the stored window size
int game_height = 0;
// Set by glutMainLoop; OnCreate clears it before program_main and checks it afterwards.
bool main_loop_entered = false;

DisplayCallback display_func = nullptr;
ReshapeCallback reshape_func = nullptr;
KeyboardCallback keyboard_func = nullptr;
MouseCallback mouse_func = nullptr;
MotionCallback motion_func = nullptr;
IdleCallback idle_func = nullptr;

// The window's settings from the stored size and display mode.
void configure_window(bool fullscreen) {
    // Only sets the settings; Create is called by create_window or by the kit's entry.
    GXGlutWindow &window = glut_app.window;
    window.SetSize(window_width, window_height);
    window.SetDoubleBuffer(display_mode & GLUT_DOUBLE);
    // Depth bits only with GLUT_DEPTH; stencil gets 8 bits only with GLUT_STENCIL.
    window.SetDepthBits(display_mode & GLUT_DEPTH ? wkit::DEFAULT_DEPTH_BITS : 0);
    window.SetStencilBits(display_mode & GLUT_STENCIL ? 8 : 0);
    window.SetFullscreen(fullscreen);
}

int create_window(const char *title, bool fullscreen) {
    glut_app.window.SetTitle(title);
    configure_window(fullscreen);
    return glut_app.window.Create() ? 1 : 0;
}

}  // namespace

GXGlutApp glut_app;

void glutInit(int * /*argc*/, char ** /*argv*/) {}

void glutInitWindowSize(int width, int height) {
    window_width = width;
    window_height = height;
}

void glutInitDisplayMode(unsigned int mode) {
    display_mode = mode;
}

int glutCreateWindow(const char *title) {
    return create_window(title, false);
}

void glutGameModeString(const char *mode) {
    int width = 0;
    int height = 0;
    // E.g. "1280x720" is stored; "x720" or "0x720" clear the size, so glutEnterGameMode keeps the
    // stored window size.
    if (sscanf(mode, "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
        game_width = width;
        game_height = height;
    } else {
        game_width = 0;
        game_height = 0;
    }
}

int glutEnterGameMode() {
    if (game_width > 0) {
        // The game size replaces the stored size, so glutMainLoop's reshape call later reports it.
        window_width = game_width;
        window_height = game_height;
    }
    return create_window("", true);
}

void glutDisplayFunc(DisplayCallback func) {
    display_func = func;
}
void glutReshapeFunc(ReshapeCallback func) {
    reshape_func = func;
}
void glutKeyboardFunc(KeyboardCallback func) {
    keyboard_func = func;
}
void glutMouseFunc(MouseCallback func) {
    mouse_func = func;
}
void glutMotionFunc(MotionCallback func) {
    motion_func = func;
}
void glutIdleFunc(IdleCallback func) {
    idle_func = func;
}

void glutSwapBuffers() {
    glut_app.window.SwapBuffers();
}

void glutPostRedisplay() {
    glut_app.window.Redraw();
}

void glutMainLoop() {
    // Only records the entry; the event loop runs after program_main returns.
    main_loop_entered = true;
    // The entry creates the window after program_main when it was not created here: with
    // the size and mode given so far.
    if (!glut_app.window.IsCreated()) {
        configure_window(false);
    }
    if (reshape_func) {
        reshape_func(window_width, window_height);
    }
}

void GXGlutWindow::OnDisplay() {
    if (display_func) {
        display_func();
    }
}

void GXGlutWindow::OnResize(int width, int height) {
    // Stored so that later reshape reports use the current size.
    window_width = width;
    window_height = height;
    if (reshape_func) {
        reshape_func(width, height);
    }
}

void GXGlutWindow::OnMouseButton(int button, bool down) {
    if (down) {
        // One bit per button, the wheel's buttons 3 and 4 included.
        buttons |= 1 << button;
    } else {
        buttons &= ~(1 << button);
    }
    if (mouse_func) {
        // The position comes from the last move event.
        mouse_func(button, down ? GLUT_DOWN : GLUT_UP, mouse_x, mouse_y);
    }
}

void GXGlutWindow::OnMouseMove(int x, int y) {
    mouse_x = x;
    mouse_y = y;
    // Only while some button is held, so plain moves reach no callback.
    if (buttons && motion_func) {
        motion_func(x, y);
    }
}

// The keys whose character the window system does not deliver as one.
void GXGlutWindow::OnKeyboard(int key, bool down) {
    int ch;
    switch (key) {
        case wkit::KEY_ESCAPE:
            ch = 27;
            break;
        case wkit::KEY_ENTER:
        case wkit::KEY_KP_ENTER:
            ch = 13;
            break;
        case wkit::KEY_BACKSPACE:
            ch = 8;
            break;
        case wkit::KEY_TAB:
            ch = 9;
            break;
        case wkit::KEY_DELETE:
            ch = 127;
            break;
        default:
            // Other keys produce no call here.
            return;
    }
    // Releases are ignored; only presses reach the callback.
    if (down && keyboard_func) {
        keyboard_func(static_cast<unsigned char>(ch), mouse_x, mouse_y);
    }
}

// The callback takes one byte: characters beyond Latin-1 have none.
void GXGlutWindow::OnKeyboardChar(unsigned int code_point) {
    if (code_point <= 255 && keyboard_func) {
        keyboard_func(static_cast<unsigned char>(code_point), mouse_x, mouse_y);
    }
}

bool GXGlutWindow::OnIdle() {
    // Returns false when there is no idle callback, true after calling it.
    if (!idle_func) {
        return false;
    }
    idle_func();
    return true;
}

void GXGlutApp::OnCreate() {
    int argc = GetArgc();
    // One entry more than argc, left null, so the vector ends with a null pointer.
    args.assign(argc + 1, nullptr);
    for (int i = 0; i < argc; ++i) {
        args[i] = GetArgv(i);
    }
    main_loop_entered = false;
    int result = program_main(argc, args.data());
    if (!main_loop_entered) {
        // A result of 0 without the main loop still exits with EXIT_FAILURE.
        exit(result != 0 ? result : EXIT_FAILURE);
    }
}

}  // namespace glut
