/*
 * Turns key presses, button presses and drags into changes of the camera, the spawn settings and
 * the world's switches. keyboard handles the material keys first and then looks the key up in a
 * table of actions. mouse records which buttons are held and where the pointer was at a press, and
 * motion turns the movement from there into turns, pans and distance. These variables are globals
 * read by the frame code, and reset_input_state puts them back to their start values.
 */
#include "src/app/input.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>

#include "src/app/frame.h"
#include "src/app/run_time.h"
#include "src/board/spawn.h"
#include "src/glut/gxglut.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

constexpr float START_PITCH = 5;
constexpr float START_DIST = 200;
constexpr float START_HEIGHT = 60;

}  // namespace

float cam_pitch = START_PITCH;
float cam_yaw = 0;
float cam_dist = START_DIST;
float cam_height = START_HEIGHT;
float cam_pan_x = 0;
int balls_per_press = 1;
int spawn_material = BALL_RUBBER;
// Without initialisers these start false, and the button flags start at 0, as zero-initialised
// globals.
bool slow_motion, wind, wireframe;
bool trace_collisions, trace_contacts;
bool show_colliders, show_graphs;
int button_down[NUM_MOUSE_BUTTONS];
int last_x = -1;
int last_y = 0;

namespace {

constexpr float SLOW_MOTION_SCALE = 0.1f;
constexpr float WHEEL_STEP = 20;
constexpr float DRAG_DEGREES_PER_PIXEL = 0.5f;
constexpr float PAN_PER_PIXEL = 0.5f;
const Vector3 GRAVITY(0, -980, 0);
// Wind adds a sideways pull of 1000 along x to the same downward 980.
const Vector3 GRAVITY_WITH_WIND(1000, -980, 0);

void spawn() {
    // Only the server spawns balls; in client mode the spawn keys do nothing.
    if (server_mode) {
        spawn_balls(world, balls_per_press, spawn_material);
    }
}

void quit() {
    exit(0);
}

void toggle_slow_motion() {
    slow_motion = !slow_motion;
    // Slow motion sets the world's time scale to a tenth.
    world->set_time_scale(slow_motion ? SLOW_MOTION_SCALE : 1.0);
}

void fewer_balls() {
    // Zero is allowed, so a spawn press can ask for no balls at all.
    balls_per_press = std::max(balls_per_press - 1, 0);
}

void more_balls() {
    balls_per_press = std::min(balls_per_press + 1, MAX_BALLS_PER_PRESS);
}

void toggle_wireframe() {
    wireframe = !wireframe;
    glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
    glut::glutPostRedisplay();
}

void toggle_collision_trace() {
    trace_collisions = !trace_collisions;
    world->set_trace_collisions(trace_collisions);
    // Switching tracing off also drops the contacts already collected, so none from before the
    // switch are drawn.
    if (!trace_collisions) {
        world->collision_trace.clear();
    }
}

void toggle_contact_trace() {
    trace_contacts = !trace_contacts;
    world->set_trace_contacts(trace_contacts);
    if (!trace_contacts) {
        world->contact_trace.clear();
    }
}

void toggle_colliders() {
    show_colliders = !show_colliders;
    glut::glutPostRedisplay();
}

// While paused no idle steps come: frames are drawn only when something asks for one.
void toggle_pause_key() {
    glut::glutIdleFunc(toggle_pause() ? nullptr : idle);
}

void toggle_graphs() {
    show_graphs = !show_graphs;
}

void toggle_wind() {
    wind = !wind;
    world->set_gravity(wind ? GRAVITY_WITH_WIND : GRAVITY);
}

struct KeyBinding {
    unsigned char key;
    void (*action)();
};

// 'w' and 'W' are different keys. The material keys are handled apart: their value is the
// key itself.
const KeyBinding KEY_BINDINGS[] = {
    {8, spawn},
    {127, spawn},
    {27, quit},
    {'x', quit},
    {' ', toggle_slow_motion},
    {'-', fewer_balls},
    {'=', more_balls},
    {'W', toggle_wireframe},
    {'[', toggle_collision_trace},
    {']', toggle_contact_trace},
    {'c', toggle_colliders},
    {'s', toggle_pause_key},
    {'u', toggle_graphs},
    {'w', toggle_wind},
};

}  // namespace

void reset_input_state() {
    cam_pitch = START_PITCH;
    cam_yaw = 0;
    cam_dist = START_DIST;
    cam_height = START_HEIGHT;
    cam_pan_x = 0;
    balls_per_press = 1;
    spawn_material = BALL_RUBBER;
    slow_motion = wind = wireframe = false;
    trace_collisions = trace_contacts = false;
    show_colliders = show_graphs = false;
    std::fill(button_down, button_down + NUM_MOUSE_BUTTONS, 0);
    last_x = -1;
    last_y = 0;
}

void keyboard(unsigned char key, int /*x*/, int /*y*/) {
    // The material keys are checked before the table: '1' gives material 0 and '4' gives 3.
    if (key >= '1' && key <= '4') {
        spawn_material = key - '1';
        return;
    }
    // The first binding with a matching key runs; keys not in the table are ignored.
    for (const KeyBinding &binding : KEY_BINDINGS) {
        if (binding.key == key) {
            binding.action();
            return;
        }
    }
}

void mouse(int button, int state, int x, int y) {
    if (button < 0 || button >= NUM_MOUSE_BUTTONS) {
        return;
    }
    bool press = state == glut::GLUT_DOWN;
    button_down[button] = press ? 1 : 0;
    // A release marks the pointer as released with -1.
    if (!press) {
        last_x = -1;
        return;
    }
    // Buttons 3 and 4 step the distance by WHEEL_STEP: 3 moves it closer and holds it at 0 or
    // more, 4 moves it further. Every other button records the pointer, so the first drag is
    // measured from the press point.
    if (button == 3) {
        cam_dist -= WHEEL_STEP;
        glut::glutPostRedisplay();
        if (cam_dist < 0) {
            cam_dist = 0;
        }
    } else if (button == 4) {
        cam_dist += WHEEL_STEP;
        glut::glutPostRedisplay();
    } else {
        last_x = x;
        last_y = y;
    }
}

void motion(int x, int y) {
    int dx = x - last_x;
    int dy = y - last_y;
    // For example, 10 pixels right and 4 down turn the yaw by 5 degrees and the pitch by 2, with
    // the pitch held within -90..90. Buttons held together each act on the same movement.
    if (button_down[glut::GLUT_LEFT_BUTTON]) {
        cam_yaw += dx * DRAG_DEGREES_PER_PIXEL;
        cam_pitch = std::clamp(cam_pitch + dy * DRAG_DEGREES_PER_PIXEL, -90.0f, 90.0f);
        glut::glutPostRedisplay();
    }
    if (button_down[glut::GLUT_MIDDLE_BUTTON]) {
        // The pan moves against the pointer: 10 pixels right takes cam_pan_x down by 5.
        cam_pan_x -= dx * PAN_PER_PIXEL;
        cam_height -= dy * PAN_PER_PIXEL;
        glut::glutPostRedisplay();
    }
    if (button_down[glut::GLUT_RIGHT_BUTTON]) {
        cam_dist += dy;
        glut::glutPostRedisplay();
    }
    last_x = x;
    last_y = y;
}
