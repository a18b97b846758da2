// The GLUT-style interface on the real window system under Xvfb: the context, the first
// reshape, keys and mouse sent with xdotool, and the process entry.
#include <GL/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/glut/gxglut.h"

using namespace glut;

// The entry is not used here: these tests run the interface from their own main.
int program_main(int, char **) {
    return 1;
}

namespace {

std::vector<std::string> events;
bool displayed = false;
size_t expected_events = 0;
std::chrono::steady_clock::time_point deadline;

void on_display() {
    displayed = true;
}
void on_reshape(int w, int h) {
    events.push_back("reshape " + std::to_string(w) + "x" + std::to_string(h));
}
void on_keyboard(unsigned char key, int, int) {
    events.push_back(std::to_string(key));
}
void on_mouse(int button, int state, int x, int y) {
    events.push_back("button " + std::to_string(button) + (state == GLUT_DOWN ? " down " : " up ") +
                     std::to_string(x) + "," + std::to_string(y));
}
void on_motion(int x, int y) {
    events.push_back("motion " + std::to_string(x) + "," + std::to_string(y));
}

// Ends the loop once the expected events (and a first display) arrived, or at the deadline.
void stop_when_done() {
    if ((displayed && events.size() >= expected_events) ||
        std::chrono::steady_clock::now() > deadline) {
        glut_app.window.Close();
    }
}

void run_until(size_t count) {
    expected_events = count;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    glutIdleFunc(stop_when_done);
    wkit::run_event_loop();
}

void open_window(const char *title) {
    glutInitWindowSize(800, 600);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
    ASSERT_NE(glutCreateWindow(title), 0);
    glutDisplayFunc(on_display);
}

void xdotool(const std::string &title, const std::string &commands) {
    std::string command = "xdotool search --sync --name '^" + title + "$' " + commands;
    ASSERT_EQ(system(command.c_str()), 0) << command;
}

TEST(GlutWindowTest, CreatesAContextAndReportsTheSizeOnce) {
    open_window("glut context");
    const GLubyte *version = glGetString(GL_VERSION);
    ASSERT_NE(version, nullptr);
    GLint depth_bits = 0;
    GLboolean double_buffer = GL_FALSE;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    glGetBooleanv(GL_DOUBLEBUFFER, &double_buffer);
    EXPECT_GT(depth_bits, 0);
    EXPECT_TRUE(double_buffer);

    glutReshapeFunc(on_reshape);
    glutMainLoop();
    run_until(1);
    EXPECT_TRUE(displayed);  // the window's first exposure paints it
    EXPECT_EQ(events, std::vector<std::string>{"reshape 800x600"});
}

TEST(GlutWindowTest, GameModeGivesAFullScreenContext) {
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
    glutGameModeString("1024x768");
    ASSERT_NE(glutEnterGameMode(), 0);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    glutReshapeFunc(on_reshape);
    glutMainLoop();
    ASSERT_EQ(events.size(), 1u);
}

TEST(GlutWindowTest, KeysArriveAsCharacters) {
    open_window("glut keys");
    glutKeyboardFunc(on_keyboard);
    // F1 gives nothing; z marks the end.
    const std::vector<std::string> expected = {"119", "87", "45", "91",  "27", "13",
                                               "13",  "8",  "9",  "127", "122"};
    xdotool("glut keys", "windowfocus --sync %1 type 'wW-['");
    xdotool("glut keys", "key --delay 0 Escape Return KP_Enter BackSpace Tab Delete F1 z");
    run_until(expected.size());
    EXPECT_EQ(events, expected);
}

// With Ctrl or Alt held the character still arrives as typed: Ctrl turns it into its control
// character, Alt leaves it as it is. The window system drops a press of a key stamped with the
// same millisecond as that key's last press (it takes it for an input method's copy), and
// Ctrl's characters come from the presses: xdotool waits a millisecond after each event it
// has seen handled, so that every event gets a time of its own.
TEST(GlutWindowTest, CtrlAndAltCharactersArriveAsTyped) {
    open_window("glut modifiers");
    glutKeyboardFunc(on_keyboard);
    // Ctrl+A, Ctrl+Shift+A, Ctrl+[, Alt+b, Shift+a, Ctrl alone (nothing), then z.
    const std::vector<std::string> expected = {"1", "1", "27", "98", "65", "122"};
    xdotool("glut modifiers",
            "windowfocus --sync %1 key --delay 2 ctrl+a ctrl+shift+a "
            "ctrl+bracketleft alt+b shift+a Control_L z");
    run_until(expected.size());
    EXPECT_EQ(events, expected);
}

TEST(GlutWindowTest, ButtonsWheelAndDrag) {
    open_window("glut mouse");
    glutMouseFunc(on_mouse);
    glutMotionFunc(on_motion);
    // Only the move with the button held reaches the motion callback; the wheel gives
    // buttons 3 and 4, the last click shows that the free move still moved the pointer.
    const std::vector<std::string> expected = {
        "button 0 down 10,20", "motion 15,25",        "button 0 up 15,25", "button 2 down 15,25",
        "button 2 up 15,25",   "button 3 down 15,25", "button 3 up 15,25", "button 4 down 15,25",
        "button 4 up 15,25",   "button 1 down 30,35", "button 1 up 30,35"};
    xdotool("glut mouse",
            "mousemove --window %1 10 20 mousedown 1 mousemove --window %1 15 25 mouseup 1 "
            "click 3 click 4 click 5 mousemove --window %1 30 35 click 2");
    run_until(expected.size());
    EXPECT_EQ(events, expected);
}

// The probe runs on the kit's own process entry.
struct probe_result {
    int status;
    std::string output;
};

probe_result run_probe(const std::string &args, const char *env = "") {
    std::string command = std::string(env) + " " + ENTRY_PROBE + " " + args + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    probe_result result{-1, ""};
    if (!pipe) {
        return result;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) {
        result.output += buffer;
    }
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(GlutEntryTest, FailedStartUpEndsWithoutALoopAndNeverWithZero) {
    struct entry_case {
        const char *args;
        int status;
        const char *output;
    };
    const entry_case cases[] = {
        {"fail", 1, "argc 2, argv[argc] null\nexit handler\n"},
        {"fail 3", 3, "argc 3, argv[argc] null\nexit handler\n"},
        {"run", 0, "argc 2, argv[argc] null\nevent loop\nexit handler\n"},
        {"run-late", 0, "argc 2, argv[argc] null\nevent loop\nexit handler\n"},
    };
    for (const entry_case &c : cases) {
        SCOPED_TRACE(c.args);
        probe_result result = run_probe(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
    }
}

TEST(GlutEntryTest, AWindowThatCannotBeMadeSaysWhy) {
    probe_result result = run_probe("run", "env -u DISPLAY");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output, testing::HasSubstr("window system: "));
    EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("event loop")));
}

}  // namespace
