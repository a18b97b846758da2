/*
 * Draws one frame of the board and its overlays, and serves the window's display, idle and reshape
 * callbacks. display steps the world with advance_world and draws the picture for the time
 * actually reached, which can be less than the time asked. draw_frame sets the camera, then
 * renders the scene, the exit counts, the border, the HUD and the load graphs, and last the debug
 * drawing, so the debug points lie over everything else. The camera, the toggles and last_sample
 * are globals shared with the input and run-time code.
 */
#include "src/app/frame.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include "morva/src/opengl/library.h"
#include "morva/src/scene/scene.h"
#include "src/app/input.h"
#include "src/app/run_time.h"
#include "src/draw/board_draw.h"
#include "src/draw/load_graph.h"
#include "src/glut/gxglut.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

const Vector4 BORDER_COLOUR(0.34f, 0.44f, 0.5f, 0.75f);
const Vector4 COLLIDER_COLOUR(1, 0.4f, 0.3f, 0.5f);

constexpr double FIELD_OF_VIEW = 45;
constexpr double NEAR_PLANE = 1;
constexpr double FAR_PLANE = 10000;

// Pushing the enable and colour-buffer bits lets the pop undo the blending and the disabled
// lighting, texturing and culling; with culling off the quad shows from either side.
void draw_quad(const SimQuad *quad, const Vector4 &colour) {
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    glBegin(GL_QUADS);
    for (const Vector3 &c : quad->corners) {
        glVertex3f(c.x, c.y, c.z);
    }
    glEnd();
    glPopAttrib();
}

// Draws the points of the traced contacts and empties the list.
void draw_trace(ContactList *trace, float r, float g, float b) {
    if (trace->empty()) {
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_CURRENT_BIT);
    // With depth testing off, the points show through any geometry in front of them. Because the
    // list is cleared after drawing, each frame shows only the contacts traced since the frame
    // before.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPointSize(2);
    glColor3f(r, g, b);
    glBegin(GL_POINTS);
    for (const Contact &c : *trace) {
        glVertex3f(c.point.x, c.point.y, c.point.z);
    }
    glEnd();
    glPopAttrib();
    trace->clear();
}

}  // namespace

void install_collider_drawing() {
    set_quad_draw_func(draw_quad);
}

void draw_debug() {
    if (show_colliders) {
        world->draw_colliders(COLLIDER_COLOUR);
    }
    draw_trace(&world->collision_trace, 1, 0, 0);
    draw_trace(&world->contact_trace, 1, 1, 0);
}

void draw_frame(uint32_t t) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // In GL order the board is first turned by yaw, then pitched, then moved, so the camera
    // circles the board's origin.
    glTranslatef(cam_pan_x, -cam_height, -cam_dist);
    glRotatef(cam_pitch, 1, 0, 0);
    glRotatef(cam_yaw, 0, 1, 0);
    main_scene->render(0);
    draw_exit_counts();

    // Without its texture the border would be a plain quad veiling the whole picture.
    if (show_border && border_tex) {
        morva::overlay(border_tex, BORDER_COLOUR, nullptr);
    }
    draw_hud();

    // The unsigned subtraction keeps the interval right across a clock wrap. With last_sample at
    // 1000, t 1499 takes no sample and t 1500 does. The graphs keep sampling while hidden.
    bool sample = t - last_sample >= SAMPLE_INTERVAL_MS;
    if (sample) {
        last_sample = t;
    }
    for (int i = 0; i < num_load_graphs; i++) {
        if (sample) {
            load_graphs[i].update();
        }
        if (show_graphs) {
            load_graphs[i].draw();
        }
    }
    draw_debug();
}

void display() {
    draw_frame(advance_world(world, running_time()));
    glut::glutSwapBuffers();
}

void idle() {
    glut::glutPostRedisplay();
}

void reshape(int width, int height) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A window shrunk to no height keeps a square aspect rather than dividing by zero.
    double aspect = height > 0 ? static_cast<double>(width) / height : 1.0;
    gluPerspective(FIELD_OF_VIEW, aspect, NEAR_PLANE, FAR_PLANE);
    glViewport(0, 0, width, height);
}
