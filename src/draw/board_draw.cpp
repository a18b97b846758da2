#include "src/draw/board_draw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "math/matrix.h"
#include "morva/src/base/log.h"
#include "morva/src/mesh/mesh.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/shader.h"
#include "morva/src/scene/material.h"
#include "morva/src/scene/robject.h"
#include "src/draw/text.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

using morva::robject;

namespace {

const Vector4 GREY(0.7f, 0.7f, 0.7f, 1);
const Vector4 BLUE_GREY(0.34f, 0.44f, 0.5f, 1);
const Vector4 MISSING_RED(0.6f, 0, 0, 1);
const Vector4 NONE_MISSING_GREEN(0.4f, 0.65f, 0.4f, 1);
const Vector4 WHITE(1, 1, 1, 1);
const Vector4 OUTLINE(0, 0, 0, 0.8f);

// The totals line's base line, and where its missing count stands while the counts before it
// leave room, in fractions of the window.
constexpr float HUD_Y = 0.05f;
constexpr float MISSING_LABEL_X = 0.4f;

// Labels are 60 units tall, just in front of the front pane.
constexpr float LABEL_SCALE = 60;

// The slot labels read their geometry once, with their own defaults.
int exit_label_slots = -1;
float exit_label_pin_dist;
float exit_label_pin_length;

void check_env_error(int line) {
    GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        morva::log_error("OpenGL error: %s\n", morva::gl_error_name(err));
        morva::log_error("%s:%d: %s\n", "src/draw", line, "envball_render");
        abort();
    }
}

// The inverse of the camera's rotation: the model-view matrix (which holds only the camera
// when the scene calls back) inverted, its translation dropped.
Matrix4x4 inverse_view_rotation() {
    glMatrixMode(GL_MODELVIEW);
    Matrix4x4 view;
    morva::get_matrix(&view);
    Matrix4x4 inv = view.inverse();
    for (int i = 0; i < 3; i++) {
        inv[i][3] = 0;
        inv[3][i] = 0;
    }
    inv[3][3] = 1;
    return inv;
}

// Pushes the texture matrix and loads the inverse camera rotation into it, so that generated
// reflection and normal coordinates look up the cube map in world directions.
void push_world_texture_matrix() {
    Matrix4x4 view_matrix = inverse_view_rotation();
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    morva::load_matrix(view_matrix);
}

// Undoes the material's shader, the attributes pushed after push_world_texture_matrix and the
// texture matrix; the model-view matrix is selected afterwards.
void end_env_drawing(const morva::material *mat) {
    if (mat->get_shader()) {
        morva::set_shader(nullptr);
    }
    glPopAttrib();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void texgen_cube(GLint mode) {
    for (GLenum coord : {GL_S, GL_T, GL_R}) {
        glTexGeni(coord, GL_TEXTURE_GEN_MODE, mode);
    }
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_R);
}

// Prints the text in its colour at the cursor, over a dark outline one pixel wide: the board can
// stand behind the totals line in any colour, the counts' own blue-grey among them (a side wall),
// and the outline keeps every glyph apart from it.
void print_in(const Vector4 &colour, const char *text) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const Vector2 pixel(1.0f / std::max(viewport[2], 1), 1.0f / std::max(viewport[3], 1));
    const Vector2 at = get_text_pos();
    set_text_color(OUTLINE.x, OUTLINE.y, OUTLINE.z, OUTLINE.w);
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            if (dx != 0 || dy != 0) {
                set_text_pos(at.x + dx * pixel.x, at.y + dy * pixel.y);
                print_text(text);
            }
        }
    }
    set_text_pos(at.x, at.y);
    set_text_color(colour.x, colour.y, colour.z, colour.w);
    print_text(text);
}

}  // namespace

void draw_balls(int /*time*/, void *data) {
    SimWorld *w = static_cast<SimWorld *>(data);
    std::vector<BallVis> balls;
    pt::pthread_mutex_lock(&w->vis_lock);
    balls.assign(w->vis.begin(), w->vis.begin() + w->num_vis);
    pt::pthread_mutex_unlock(&w->vis_lock);
    for (const BallVis &ball : balls) {
        if (ball.material == BALL_VIS_EMPTY) {
            continue;
        }
        robject *obj = get_ball_mesh(ball.material);
        obj->set_position(ball.pos, 0);
        obj->render(0);
    }
}

void envball_render(robject *obj, int time, void * /*data*/) {
    push_world_texture_matrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    morva::mult_matrix(obj->get_xform_matrix(time));
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT);

    morva::material *mat = obj->get_material();
    mat->setup(morva::MAT_SETUP_ALL);
    texgen_cube(GL_REFLECTION_MAP);
    check_env_error(__LINE__);
    morva::set_tex_combine_rgb(0, GL_ADD, GL_PREVIOUS, GL_TEXTURE, -1);
    check_env_error(__LINE__);
    obj->get_mesh()->draw();
    morva::reset_tex_combine(0);
    end_env_drawing(mat);
    glPopMatrix();
}

void sky_render(robject *obj, int /*time*/, void * /*data*/) {
    push_world_texture_matrix();
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT);
    texgen_cube(GL_NORMAL_MAP);
    glDisable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    morva::material *mat = obj->get_material();
    mat->setup(morva::MAT_SETUP_ALL);
    // Culling keeps the inside of the sphere.
    glFrontFace(GL_CW);
    obj->get_mesh()->draw();
    glFrontFace(GL_CCW);
    end_env_drawing(mat);
}

void draw_exit_count(int /*time*/, void *data) {
    if (exit_label_slots < 0) {
        exit_label_slots =
            exit_slot_count(read_setting(game_keys::rows), read_setting(game_keys::columns));
        exit_label_pin_dist = read_setting(game_keys::pin_dist);
        exit_label_pin_length = read_setting(game_keys::pin_length);
    }
    const int *count = static_cast<const int *>(data);
    char text[16];
    pt::pthread_mutex_lock(&stats_lock);
    snprintf(text, sizeof text, "%d", *count);
    int slot = static_cast<int>(count - stats.exits);
    pt::pthread_mutex_unlock(&stats_lock);

    float x = exit_slot_centre(slot, exit_label_slots, exit_label_pin_dist);
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    // Whatever the camera puts before the slot, the ball or pin or wall, the count stays over it.
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(x, 0, exit_label_pin_length / 2 + 0.01f);
    glScalef(LABEL_SCALE, LABEL_SCALE, LABEL_SCALE);
    set_text_pos(0.5f - text_width(text) / 2, 0.5f);
    set_text_color(WHITE.x, WHITE.y, WHITE.z, WHITE.w);
    set_text_mode(1);
    print_text(text);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void draw_exit_counts() {
    pt::pthread_mutex_lock(&stats_lock);
    int *exits = stats.exits;
    int num_exits = stats.num_exits;
    pt::pthread_mutex_unlock(&stats_lock);
    for (int i = 0; i < num_exits; i++) {
        draw_exit_count(0, &exits[i]);
    }
}

void draw_hud() {
    pt::pthread_mutex_lock(&stats_lock);
    int spawned = stats.spawned;
    int collected = stats.collected;
    pt::pthread_mutex_unlock(&stats_lock);
    // Both counters stop at INT_MAX; the difference of two non-negative ints cannot overflow.
    int missing = spawned - collected;

    char number[16];
    set_text_pos(0.01f, HUD_Y);
    set_text_mode(0);
    set_text_size(0.75f);
    print_in(GREY, "Balls collected: ");
    snprintf(number, sizeof number, "%d ", collected);
    print_in(BLUE_GREY, number);
    print_in(GREY, "/ ");
    snprintf(number, sizeof number, "%d ", spawned);
    print_in(BLUE_GREY, number);

    // Large counts reach past the label's place: it then follows them, never over them.
    if (get_text_pos().x < MISSING_LABEL_X) {
        set_text_pos(MISSING_LABEL_X, HUD_Y);
    }
    print_in(GREY, "Missing: ");
    snprintf(number, sizeof number, "%d", missing);
    print_in(missing != 0 ? MISSING_RED : NONE_MISSING_GREEN, number);
    set_text_color(WHITE.x, WHITE.y, WHITE.z, WHITE.w);
    set_text_size(1.0f);
}
