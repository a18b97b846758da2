// A GLUT-style interface for one window, over our window kit: the GLUT calls the program
// uses, with GLUT's names, callback signatures and constants, in namespace glut so that they
// never meet a system GLUT's symbols. There are no window identifiers, menus, fonts, timers
// or overlays; every call acts on the one window, glut_app.window.
//
// Start-up: the kit's entry calls the start hook of glut_app, which calls the program's
//
//     int program_main(int argc, char **argv);
//
// in place of ::main (which C++ does not let us call). Every program linking this interface
// defines it. argv holds the process's arguments, the program's name first, and a null
// pointer at argv[argc]. When program_main returns after calling glutMainLoop, the window
// is created if it does not exist yet and the event loop runs until the window closes; the
// process then exits with status 0. When it returns without calling glutMainLoop, its
// start-up failed: the process exits at once with its result as status (1 when that result
// is 0, so that a failure never looks like success), without an event loop, through the
// normal exit path.
//
// Everything here belongs to the main thread.
#ifndef SRC_GLUT_GXGLUT_H_
#define SRC_GLUT_GXGLUT_H_

#include <vector>

#include "platform/window/kit.h"

int program_main(int argc, char **argv);

namespace glut {

// Display-mode bits.
constexpr unsigned int GLUT_RGB = 0;
constexpr unsigned int GLUT_DOUBLE = 2;
constexpr unsigned int GLUT_DEPTH = 16;
constexpr unsigned int GLUT_STENCIL = 32;

// Mouse buttons (the wheel arrives as buttons 3 and 4, each a press then a release) and
// button states.
constexpr int GLUT_LEFT_BUTTON = 0;
constexpr int GLUT_MIDDLE_BUTTON = 1;
constexpr int GLUT_RIGHT_BUTTON = 2;
constexpr int GLUT_DOWN = 0;
constexpr int GLUT_UP = 1;

using DisplayCallback = void (*)();
using ReshapeCallback = void (*)(int width, int height);
using KeyboardCallback = void (*)(unsigned char key, int x, int y);
using MouseCallback = void (*)(int button, int state, int x, int y);
using MotionCallback = void (*)(int x, int y);
using IdleCallback = void (*)();

// Does nothing; the arguments stay as they are.
void glutInit(int *argc, char **argv);
// The size of the window to create; later replaced by every resize.
void glutInitWindowSize(int width, int height);
void glutInitDisplayMode(unsigned int mode);
// Creates the window with its OpenGL context current and shows it. Non-zero on success.
int glutCreateWindow(const char *title);
// "WxH": the size of the game-mode window (unparsable: the stored window size).
void glutGameModeString(const char *mode);
// Creates the window full-screen at the game-mode size, as glutCreateWindow otherwise does.
int glutEnterGameMode();

// Each replaces the previous callback; null stops the calls (glutIdleFunc(nullptr): no
// idle steps, while redisplays still reach the display callback).
void glutDisplayFunc(DisplayCallback func);
void glutReshapeFunc(ReshapeCallback func);
void glutKeyboardFunc(KeyboardCallback func);
void glutMouseFunc(MouseCallback func);
void glutMotionFunc(MotionCallback func);
void glutIdleFunc(IdleCallback func);

void glutSwapBuffers();
// One display call follows, however many requests come before it.
void glutPostRedisplay();
// Reports the stored window size to the reshape callback once and returns; the event loop
// runs after program_main has returned.
void glutMainLoop();

// The one window: turns the kit's events into calls of the registered callbacks.
class GXGlutWindow : public wkit::GLWindow {
public:
    int mouse_x = 0;  // last pointer position, window pixels, origin top-left
    int mouse_y = 0;
    int buttons = 0;  // bit 1 << b set while button b is held

    void OnDisplay() override;
    void OnResize(int width, int height) override;
    void OnMouseButton(int button, bool down) override;
    void OnMouseMove(int x, int y) override;
    void OnKeyboard(int key, bool down) override;
    void OnKeyboardChar(unsigned int code_point) override;
    bool OnIdle() override;
};

class GXGlutApp : public wkit::App {
public:
    GXGlutWindow window;

    // The start hook: calls program_main (see the top of this file).
    void OnCreate() override;

private:
    // program_main's argument vector; it outlives the exit handlers program_main registers.
    std::vector<char *> args;
};

extern GXGlutApp glut_app;

}  // namespace glut

#endif  // SRC_GLUT_GXGLUT_H_
