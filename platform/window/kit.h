// The window kit: one application object with a start hook, windows with an OpenGL context,
// and the event loop that drives them. The process entry (::main) lives in entry.cpp, built
// as its own object target so that test binaries can link the rest of the kit.
//
// The kit talks to the real window system through window_system; tests plug in their own
// to drive a window without a display.
#ifndef PLATFORM_WINDOW_KIT_H_
#define PLATFORM_WINDOW_KIT_H_

#include <string>

namespace wkit {

// Depth bits a window gets when it asks for the window system's default.
constexpr int DEFAULT_DEPTH_BITS = 24;

// Keys that produce no character of their own through the window system; every other key
// arrives as KEY_OTHER, and its character (if any) through OnKeyboardChar.
enum key_code {
    KEY_OTHER,
    KEY_ESCAPE,
    KEY_ENTER,
    KEY_KP_ENTER,
    KEY_BACKSPACE,
    KEY_TAB,
    KEY_DELETE,
};

// Buttons as the kit numbers them; the wheel arrives as a press and a release of
// MOUSE_WHEEL_UP or MOUSE_WHEEL_DOWN.
enum mouse_button {
    MOUSE_LEFT = 0,
    MOUSE_MIDDLE = 1,
    MOUSE_RIGHT = 2,
    MOUSE_WHEEL_UP = 3,
    MOUSE_WHEEL_DOWN = 4,
};

struct window_config {
    std::string title;
    int width = 640;
    int height = 480;
    bool double_buffer = true;
    int depth_bits = DEFAULT_DEPTH_BITS;
    int stencil_bits = 0;
    bool fullscreen = false;  // a full-screen window on the primary monitor at width x height
};

class GLWindow;

// What the kit needs from the window system underneath.
class window_system {
public:
    virtual ~window_system() = default;

    // Creates the window with its OpenGL context, makes the context current and shows it.
    // Events of the new window go to `window`. Null on failure, after printing the window
    // system's reason on standard error.
    virtual void *create_window(GLWindow *window, const window_config &config) = 0;
    virtual void destroy_window(void *native) = 0;
    virtual void make_current(void *native) = 0;
    virtual void swap_buffers(void *native) = 0;
    // True once the user asked to close the window.
    virtual bool close_requested(void *native) = 0;
    // Delivers the queued events and returns at once.
    virtual void poll_events() = 0;
    // Blocks until at least one event arrived, then delivers the queued events.
    virtual void wait_events() = 0;
};

// The GLFW window system, used unless set_window_system chose another.
window_system &glfw_window_system();

// Replaces the window system (null: back to GLFW). Only while no window exists.
void set_window_system(window_system *system);

// A window with an OpenGL context. Constructing one registers it with the kit; the entry
// creates every registered window that is not created yet before the event loop starts.
// Events arrive on the main thread with the window's context current.
class GLWindow {
public:
    GLWindow();
    virtual ~GLWindow();

    GLWindow(const GLWindow &) = delete;
    GLWindow &operator=(const GLWindow &) = delete;

    // Settings for the next Create.
    void SetTitle(const char *title) { config.title = title; }
    void SetSize(int width, int height);
    void SetDoubleBuffer(bool on) { config.double_buffer = on; }
    void SetDepthBits(int bits) { config.depth_bits = bits; }
    void SetStencilBits(int bits) { config.stencil_bits = bits; }
    void SetFullscreen(bool on) { config.fullscreen = on; }

    // Creates and shows the window and makes its context current; true also when it exists.
    bool Create();
    // Destroys the window and its context; it may be created again.
    void Destroy();
    bool IsCreated() const { return native != nullptr; }
    // Created, and neither closed by the user nor by Close.
    bool IsOpen();
    // Ends the event loop as if the user had closed the window.
    void Close() { close_flag = true; }

    void SwapBuffers();
    // Asks for one OnDisplay; any number of requests before it is served give one call.
    void Redraw() { redraw_pending = true; }

    // Events, called by the window system (and by the event loop for display and idle).
    virtual void OnDisplay() {}
    virtual void OnResize(int /*width*/, int /*height*/) {}
    virtual void OnMouseButton(int /*button*/, bool /*down*/) {}
    // Position in window pixels, origin at the top-left corner. While a button is held the
    // moves keep coming even outside the window.
    virtual void OnMouseMove(int /*x*/, int /*y*/) {}
    // Every press (down, repeated while held) and release of a key.
    virtual void OnKeyboard(int /*key*/, bool /*down*/) {}
    // The character a key press produced, as a Unicode code point: as typed, with Shift and
    // Alt, and with Ctrl its control character (Ctrl+A is 1, Ctrl+[ is 27).
    virtual void OnKeyboardChar(unsigned int /*code_point*/) {}
    // Called whenever the event queue is empty and no redraw is pending. Returning false
    // says there is nothing to do until the next event, and the loop sleeps until then.
    virtual bool OnIdle() { return false; }

private:
    friend bool step_event_loop();
    friend int run(int argc, char **argv);

    window_config config;
    void *native = nullptr;
    bool close_flag = false;
    bool redraw_pending = false;
    GLWindow *next_window = nullptr;  // the kit's list of registered windows
};

// The application object; the program defines exactly one, as a static object. Its start
// hook runs before any window exists.
class App {
public:
    App();
    virtual ~App();

    App(const App &) = delete;
    App &operator=(const App &) = delete;

    // The start hook.
    virtual void OnCreate() = 0;

    // The process's arguments, the program's name first.
    int GetArgc() const;
    char *GetArgv(int i) const;
};

// The entry's work: calls the application's start hook with the process's arguments,
// creates every registered window not yet created and runs the event loop until no window
// is open. 0 then; 1 when there is no application or a window cannot be created.
int run(int argc, char **argv);

// One pass of the event loop: deliver the queued events, then one display of each window
// with a redraw pending or, with none, one idle step (sleeping until an event when no
// window wants idle steps). False once no window is open.
bool step_event_loop();

// Runs step_event_loop until no window is open.
void run_event_loop();

}  // namespace wkit

#endif  // PLATFORM_WINDOW_KIT_H_
