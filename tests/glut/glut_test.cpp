// The GLUT-style interface and the kit's event loop over a scripted window system, without
// a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "src/glut/gxglut.h"

using namespace glut;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// What program_main does in the current test.
std::function<int(int, char **)> test_main;

// Each test sets test_main before calling wkit::run, so this entry runs whatever start-up the test
// scripts; the std::function is empty until a test assigns it.
int program_main(int argc, char **argv) {
    return test_main(argc, argv);
}

namespace {

// What the callbacks and the sleeping loop did, in order.
std::string trace;

// Each poll or wait of the event loop delivers the next scripted batch of events; when the
// script has run out, the window is closed and the loop ends.
class scripted_system : public wkit::window_system {
public:
    // One batch is used per poll or wait, in order; the delivery after the last batch closes the
    // window, which is what ends wkit::run_event_loop. With four batches, the fifth delivery
    // closes.
    std::vector<std::function<void()>> batches;
    // Makes create_window return nullptr after it has still counted the call and stored the config
    // and window, so glutCreateWindow yields 0.
    bool fail_create = false;
    // Runs inside create_window before the handle is returned, letting a test resize the window
    // while it is being made, as when a monitor lacks the requested mode.
    std::function<void(wkit::GLWindow *)> during_create;
    // The config of the latest create_window call; tests read the title, size, buffers and
    // fullscreen flag the GLUT layer asked for.
    wkit::window_config created;
    // Counted so the entry test can show exactly one window was made when program_main made none.
    int create_calls = 0;
    // When set, every delivery prints "event loop" to stderr, so a death test can check from the
    // child's output that the loop never ran.
    bool announce_loop = false;

    void *create_window(wkit::GLWindow *window, const wkit::window_config &config) override {
        ++create_calls;
        created = config;
        this->window = window;
        if (fail_create) {
            return nullptr;
        }
        if (during_create) {
            during_create(window);
        }
        // Any non-null pointer serves as the handle; the other overrides ignore it.
        return &handle;
    }
    void destroy_window(void *) override {}
    void make_current(void *) override {}
    void swap_buffers(void *) override {}
    // Never true, so the loop ends only through Close, from deliver or from a callback.
    bool close_requested(void *) override { return false; }
    void poll_events() override { deliver(); }
    // Marks each sleep with "W" in the trace, telling a waiting loop apart from one that polls and
    // runs the idle callback.
    void wait_events() override {
        trace += "W";
        deliver();
    }

private:
    void deliver() {
        if (announce_loop) {
            fprintf(stderr, "event loop\n");
        }
        if (next < batches.size()) {
            batches[next++]();
        } else {
            window->Close();
        }
    }

    int handle = 0;
    size_t next = 0;
    wkit::GLWindow *window = nullptr;
};

void on_display() {
    trace += "D";
}
void on_idle() {
    trace += "I";
}
void on_reshape(int w, int h) {
    trace += "R" + std::to_string(w) + "x" + std::to_string(h);
}
void on_keyboard(unsigned char key, int x, int y) {
    trace += "K" + std::to_string(key) + "@" + std::to_string(x) + "," + std::to_string(y);
}
void on_mouse(int button, int state, int x, int y) {
    trace += "B" + std::to_string(button) + (state == GLUT_DOWN ? "v" : "^") + "@" +
             std::to_string(x) + "," + std::to_string(y);
}
void on_motion(int x, int y) {
    trace += "M" + std::to_string(x) + "," + std::to_string(y);
}

// glut_app is shared by every test, so SetUp resets the registered callbacks, window size and
// display mode before each one.
class GlutTest : public testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        wkit::set_window_system(&system);
        glutInitWindowSize(100, 100);
        glutInitDisplayMode(0);
        glutDisplayFunc(nullptr);
        glutReshapeFunc(nullptr);
        glutKeyboardFunc(nullptr);
        glutMouseFunc(nullptr);
        glutMotionFunc(nullptr);
        glutIdleFunc(nullptr);
        // The pointer position and button mask live in the shared window and would otherwise carry
        // over from the previous test.
        window.mouse_x = window.mouse_y = window.buttons = 0;
    }
    // The window is destroyed while the scripted system is still installed; only then is the
    // system detached.
    void TearDown() override {
        window.Destroy();
        wkit::set_window_system(nullptr);
    }

    scripted_system system;
    // A reference to the global glut_app.window, not a copy: events sent through it reach the
    // callbacks registered with the glut functions.
    GXGlutWindow &window = glut_app.window;
};

TEST_F(GlutTest, ReshapeReportsTheStoredSizeOnceAndFollowsResizes) {
    glutInitWindowSize(800, 600);
    // A resize while the window is being made reaches no callback: none is registered yet.
    system.during_create = [](wkit::GLWindow *w) { w->OnResize(800, 600); };
    ASSERT_NE(glutCreateWindow("Tumbra Box"), 0);
    EXPECT_EQ(system.created.title, "Tumbra Box");
    EXPECT_EQ(system.created.width, 800);
    EXPECT_EQ(system.created.height, 600);
    EXPECT_FALSE(system.created.fullscreen);
    EXPECT_EQ(trace, "");

    // Each glutMainLoop call reports the stored size to the reshape callback if one is registered;
    // with none, the size stored during creation is kept but not reported.
    glutMainLoop();
    EXPECT_EQ(trace, "");  // no reshape callback: nothing to report

    glutReshapeFunc(on_reshape);
    glutMainLoop();
    EXPECT_EQ(trace, "R800x600");
    // A resize both updates the stored size and reaches the callback at once, so the next
    // glutMainLoop reports 640x480 again.
    window.OnResize(640, 480);
    EXPECT_EQ(trace, "R800x600R640x480");
    glutMainLoop();
    EXPECT_EQ(trace, "R800x600R640x480R640x480");
}

TEST_F(GlutTest, DisplayModeChoosesTheBuffers) {
    struct mode_case {
        unsigned int mode;
        bool double_buffer;
        int depth_bits;
        int stencil_bits;
    };
    // GLUT_STENCIL gives 8 stencil bits, GLUT_DEPTH the kit's default depth, GLUT_DOUBLE double
    // buffering; with 0, a single buffer with neither.
    const mode_case cases[] = {
        {0, false, 0, 0},
        {GLUT_DOUBLE | GLUT_DEPTH, true, wkit::DEFAULT_DEPTH_BITS, 0},
        {GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL, true, wkit::DEFAULT_DEPTH_BITS, 8},
        {GLUT_STENCIL, false, 0, 8},
    };
    for (const mode_case &c : cases) {
        SCOPED_TRACE(c.mode);
        glutInitDisplayMode(c.mode);
        ASSERT_NE(glutCreateWindow("modes"), 0);
        EXPECT_EQ(system.created.double_buffer, c.double_buffer);
        EXPECT_EQ(system.created.depth_bits, c.depth_bits);
        EXPECT_EQ(system.created.stencil_bits, c.stencil_bits);
        // Destroyed between cases so each glutCreateWindow makes a new window and records its own
        // config.
        window.Destroy();
    }
}

TEST_F(GlutTest, CreateWindowReportsFailure) {
    system.fail_create = true;
    EXPECT_EQ(glutCreateWindow("none"), 0);
    EXPECT_FALSE(window.IsCreated());
}

TEST_F(GlutTest, GameModeIsAFullScreenWindowAtTheRequestedSize) {
    glutInitWindowSize(800, 600);
    glutReshapeFunc(on_reshape);
    // The monitor had no 1024x768 mode; the window learns its real size while being made.
    system.during_create = [](wkit::GLWindow *w) { w->OnResize(1280, 1024); };
    // Game mode takes its size from this string, not from the 800x600 set above.
    glutGameModeString("1024x768");
    ASSERT_NE(glutEnterGameMode(), 0);
    EXPECT_TRUE(system.created.fullscreen);
    EXPECT_EQ(system.created.width, 1024);
    EXPECT_EQ(system.created.height, 768);
    // on_reshape was registered before the window was made, so the resize during creation already
    // traced; clearing it leaves only glutMainLoop's report of that real size.
    trace.clear();
    glutMainLoop();
    EXPECT_EQ(trace, "R1280x1024");
}

TEST_F(GlutTest, KeysGiveTheirCharacterWithThePointerPosition) {
    struct key_case {
        const char *name;
        std::function<void(GXGlutWindow &)> press;
        std::string expected;
    };
    // Characters up to 255 arrive as themselves, 0x263A reaches no callback; special keys give
    // their control codes only when pressed, and keys without one give nothing.
    const key_case cases[] = {
        {"w", [](GXGlutWindow &w) { w.OnKeyboardChar('w'); }, "K119@3,4"},
        {"shift+w", [](GXGlutWindow &w) { w.OnKeyboardChar('W'); }, "K87@3,4"},
        {"minus", [](GXGlutWindow &w) { w.OnKeyboardChar('-'); }, "K45@3,4"},
        {"bracket", [](GXGlutWindow &w) { w.OnKeyboardChar('['); }, "K91@3,4"},
        {"latin-1", [](GXGlutWindow &w) { w.OnKeyboardChar(0xE9); }, "K233@3,4"},
        {"beyond latin-1", [](GXGlutWindow &w) { w.OnKeyboardChar(0x263A); }, ""},
        {"escape", [](GXGlutWindow &w) { w.OnKeyboard(wkit::KEY_ESCAPE, true); }, "K27@3,4"},
        {"enter", [](GXGlutWindow &w) { w.OnKeyboard(wkit::KEY_ENTER, true); }, "K13@3,4"},
        {"keypad enter", [](GXGlutWindow &w) { w.OnKeyboard(wkit::KEY_KP_ENTER, true); },
         "K13@3,4"},
        {"backspace", [](GXGlutWindow &w) { w.OnKeyboard(wkit::KEY_BACKSPACE, true); }, "K8@3,4"},
        {"tab", [](GXGlutWindow &w) { w.OnKeyboard(wkit::KEY_TAB, true); }, "K9@3,4"},
        {"delete", [](GXGlutWindow &w) { w.OnKeyboard(wkit::KEY_DELETE, true); }, "K127@3,4"},
        {"escape released", [](GXGlutWindow &w) { w.OnKeyboard(wkit::KEY_ESCAPE, false); }, ""},
        {"function key", [](GXGlutWindow &w) { w.OnKeyboard(wkit::KEY_OTHER, true); }, ""},
    };
    glutKeyboardFunc(on_keyboard);
    // Each key callback carries the last pointer position, here 3,4.
    window.OnMouseMove(3, 4);
    for (const key_case &c : cases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        c.press(window);
        EXPECT_EQ(trace, c.expected);
    }
    glutKeyboardFunc(nullptr);
    trace.clear();
    window.OnKeyboardChar('w');
    EXPECT_EQ(trace, "");
}

// The mask sets bit 1 << button: left (0) gives 1, right (2) gives 4, both held 5, middle (1)
// alone 2.
TEST_F(GlutTest, ButtonsUseTheLastPointerPositionAndGateMotion) {
    glutMouseFunc(on_mouse);
    glutMotionFunc(on_motion);

    // Motion reaches its callback only while some button is held, yet each move still updates
    // mouse_x and mouse_y for later button events.
    window.OnMouseMove(10, 20);  // no button held: no callback
    EXPECT_EQ(trace, "");
    window.OnMouseButton(GLUT_LEFT_BUTTON, true);
    EXPECT_EQ(trace, "B0v@10,20");
    EXPECT_EQ(window.buttons, 1);
    window.OnMouseMove(15, 25);
    window.OnMouseButton(GLUT_RIGHT_BUTTON, true);
    EXPECT_EQ(window.buttons, 5);
    window.OnMouseButton(GLUT_LEFT_BUTTON, false);
    window.OnMouseMove(16, 26);  // the right button still holds the motion on
    window.OnMouseButton(GLUT_RIGHT_BUTTON, false);
    window.OnMouseMove(17, 27);
    EXPECT_EQ(trace, "B0v@10,20M15,25B2v@15,25B0^@15,25M16,26B2^@16,26");
    EXPECT_EQ(window.buttons, 0);
    EXPECT_EQ(window.mouse_x, 17);
    EXPECT_EQ(window.mouse_y, 27);

    glutMouseFunc(nullptr);
    glutMotionFunc(nullptr);
    trace.clear();
    window.OnMouseButton(GLUT_MIDDLE_BUTTON, true);
    window.OnMouseMove(1, 2);
    EXPECT_EQ(trace, "");
    EXPECT_EQ(window.buttons, 2);  // the mask follows the buttons even without callbacks
}

// Three posts before the loop and two inside one batch each give a single D; the other steps call
// the idle callback.
TEST_F(GlutTest, RedisplayRequestsCoalesceBetweenIdleSteps) {
    glutDisplayFunc(on_display);
    glutIdleFunc(on_idle);
    ASSERT_NE(glutCreateWindow("loop"), 0);
    glutPostRedisplay();
    glutPostRedisplay();
    glutPostRedisplay();
    system.batches = {
        [] {},
        [] {
            glutPostRedisplay();
            glutPostRedisplay();
        },
        [] {},
        [] {},
    };
    wkit::run_event_loop();
    // One display per burst of requests; idle steps only while nothing is to be drawn, and
    // no sleeping while the idle callback is set.
    EXPECT_EQ(trace, "DDII");
}

// Registering and then clearing the idle callback leaves none, so the loop waits instead of
// polling.
TEST_F(GlutTest, WithoutIdleCallbackTheLoopSleepsButStillDisplays) {
    glutDisplayFunc(on_display);
    glutIdleFunc(on_idle);
    glutIdleFunc(nullptr);
    ASSERT_NE(glutCreateWindow("paused"), 0);
    system.batches = {
        [] {},
        [] { glutPostRedisplay(); },  // arrives while the loop sleeps
        [] {},
    };
    wkit::run_event_loop();
    EXPECT_EQ(trace, "WD");
}

// The entry: the start hook hands program_main the process's arguments.
TEST_F(GlutTest, EntryPassesNullTerminatedArgumentsAndRunsTheLoop) {
    std::vector<std::string> seen;
    bool terminated = false;
    test_main = [&](int argc, char **argv) {
        for (int i = 0; i < argc; ++i) {
            seen.push_back(argv[i]);
        }
        terminated = argv[argc] == nullptr;
        glutInitWindowSize(320, 240);
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
        glutDisplayFunc(on_display);
        glutReshapeFunc(on_reshape);
        glutMainLoop();
        return 0;
    };
    // One batch requests a display; the next delivery closes the window and ends the loop.
    system.batches = {[] { glutPostRedisplay(); }};
    char arg0[] = "tumbra", arg1[] = "-c", arg2[] = "host";
    char *argv[] = {arg0, arg1, arg2, nullptr};

    EXPECT_EQ(wkit::run(3, argv), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"tumbra", "-c", "host"}));
    EXPECT_TRUE(terminated);
    // program_main made no window: the entry makes it before the loop.
    EXPECT_EQ(system.create_calls, 1);
    EXPECT_EQ(system.created.width, 320);
    EXPECT_EQ(trace, "R320x240D");
}

// program_main asks for the loop without a window, and the entry's own window fails to be made, so
// run returns 1.
TEST_F(GlutTest, EntryFailsWhenTheWindowCannotBeMade) {
    test_main = [](int, char **) {
        glutMainLoop();
        return 0;
    };
    system.fail_create = true;
    char arg0[] = "tumbra";
    char *argv[] = {arg0, nullptr};
    EXPECT_EQ(wkit::run(1, argv), 1);
}

// A program_main that returns without entering the loop ends the process at once with its result,
// except that 0 becomes 1; atexit handlers still run.
TEST(GlutEntryDeathTest, FailedStartUpEndsTheProcessWithoutALoop) {
    // The threadsafe style runs the statement in a freshly started child process, so the scripted
    // system is built inside the statement rather than taken from outside.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct exit_case {
        int result;
        int status;
    };
    // A failure that returns 0 must still not look like success.
    for (exit_case c : {exit_case{0, 1}, exit_case{7, 7}}) {
        SCOPED_TRACE(c.result);
        test_main = [c](int, char **) {
            atexit([] { fprintf(stderr, "exit handler\n"); });
            glutInitWindowSize(320, 240);
            return c.result;
        };
        char arg0[] = "tumbra";
        char *argv[] = {arg0, nullptr};
        // The child's stderr must show the exit handler but no "event loop", which announce_loop
        // would have printed on any delivery.
        EXPECT_EXIT(
            {
                scripted_system system;
                system.announce_loop = true;
                wkit::set_window_system(&system);
                wkit::run(1, argv);
            },
            testing::ExitedWithCode(c.status),
            AllOf(HasSubstr("exit handler"), Not(HasSubstr("event loop"))));
    }
}

}  // namespace
