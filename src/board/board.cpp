/*
 * Builds the board's scene objects and the world's colliders: the sky, the ground and its floor,
 * two panes, the pins with strips between them, one template object per ball material, and the
 * exits. create_board runs these parts in that order and stops at the first that fails, leaving
 * whatever was already added in the scene. Each part places its drawn objects from board_params
 * and the ball radius, then adds the matching colliders to the world. Balls are not scene objects
 * of their own: draw_balls is registered as a render function with the world, and the templates go
 * into ball_meshes.
 */
#include "src/board/board.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>

#include "morva/src/base/datapath.h"
#include "morva/src/mesh/meshgen.h"
#include "morva/src/scene/material.h"
#include "morva/src/scene/robject.h"
#include "morva/src/scene/scene.h"
#include "morva/src/texture/texture_cache.h"
#include "src/board/colliders.h"
#include "src/board/spawn.h"
#include "src/draw/board_draw.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"

using morva::material;
using morva::mesh;
using morva::robject;

namespace {

const Vector4 DEFAULT_GREY(0.5f, 0.5f, 0.5f, 1);
constexpr float HALF_PI = 1.5707964f;

// A plane seen from both sides: a copy with the winding and the normals turned, merged in.
void make_double_sided(mesh *m) {
    mesh back(*m);
    back.invert_winding();
    back.flip_normals();
    m->merge(back);
}

// A board without its cube maps cannot be built: say which one, the details are in the log.
morva::texture *cube_map(const char *name) {
    morva::texture *tex = morva::get_texture(name, GL_TEXTURE_CUBE_MAP);
    if (!tex) {
        fprintf(stderr, "failed to load texture: %s\n", name);
    }
    return tex;
}

material pane_material() {
    material mat(DEFAULT_GREY);
    // The panes are pale blue at alpha 0.2.
    mat.set_color(Vector4(0.5f, 0.7f, 1, 1), morva::MAT_ATTR_COLOR);
    mat.set_attrib(0.2f, morva::MAT_ATTR_ALPHA);
    return mat;
}

// Upright in the x-y plane at depth z, covering the board's width and height.
void add_pane(morva::scene *sc, float z, const material &mat) {
    const BoardParams &p = board_params;
    robject *pane = new robject;
    morva::gen_plane(pane->get_mesh(), 9, 3, morva::TEXGEN_XZ);
    make_double_sided(pane->get_mesh());
    // The plane is scaled by half the board's width and height about its centre, then a quarter
    // turn about x stands it upright.
    pane->set_position(Vector3(0, p.height / 2 - p.pin_rad, z), 0);
    pane->set_scaling(Vector3(p.width / 2, 1, p.height / 2), 0);
    pane->set_rotation(Vector3(-HALF_PI, 0, 0), 0);
    sc->add_object(pane);
    pane->set_material(mat);
}

void add_pin(morva::scene *sc, const Vector3 &pos, const material &mat) {
    const BoardParams &p = board_params;
    robject *pin = new robject;
    // The generator's radius argument is the tube's width: drawn pins are half as thick as
    // their colliders.
    morva::gen_cylinder(pin->get_mesh(), p.pin_rad, 16, 4, 1, morva::TEXGEN_UV);
    pin->set_rotation(Vector3(HALF_PI, 0, 0), 0);
    pin->set_scaling(Vector3(1, p.pin_length, 1), 0);
    pin->set_position(pos, 0);
    pin->set_material(mat);
    // Pins use the same render function as the mirror balls, with the dark cube map as their
    // texture.
    pin->set_render_func(envball_render, nullptr);
    sc->add_object(pin);
}

// A strip from the pin centre a to the pin centre b across the board's depth.
void add_deflector(morva::scene *sc, const Vector3 &a, const Vector3 &b) {
    // For example, a at (0,0,0) and b at (3,4,0) give a length of 5 and a tangent of (0.6, 0.8).
    // The strip is centred at (1.5, 2, 0), scaled by 2.5 along its length, and turned about z by
    // acos 0.6, about 0.93 radians.
    Vector3 d = b - a;
    Vector3 tang = d / d.length();
    robject *strip = new robject;
    morva::gen_plane(strip->get_mesh(), 1, 1, morva::TEXGEN_XZ);
    make_double_sided(strip->get_mesh());
    strip->set_position((a + b) / 2, 0);
    strip->set_rotation(Vector3(0, 0, std::acos(tang.x)), 0);
    strip->set_scaling(Vector3(d.length() / 2, 1, board_params.pin_length / 2), 0);
    sc->add_object(strip);
}

struct BallLook {
    Vector4 colour;  // ambient and diffuse
    Vector4 specular;
    float shininess;
    bool mirror;  // the dark cube map reflected, drawn by envball_render
};

// There is one look per material, by index. Only the third, with mirror set, gets the cube map and
// the mirror render function.
const BallLook BALL_LOOKS[NUM_BALL_MATERIALS] = {
    {Vector4(0.2f, 0.2f, 0.2f, 1), Vector4(0, 0, 0, 1), 0, false},
    {Vector4(0.59f, 0.423f, 0.211f, 1), Vector4(0.6f, 0.6f, 0.6f, 1), 60, false},
    {Vector4(0.2f, 0.2f, 0.2f, 1), Vector4(1, 1, 1, 1), 80, true},
};

}  // namespace

bool create_board(morva::scene *sc, SimWorld *world) {
    morva::add_path("data");
    if (!create_sky(sc) || !create_ground(sc, world) || !create_frame(sc, world) ||
        !create_balls(sc, world) || !create_exits(world)) {
        return false;
    }
    glEnable(GL_NORMALIZE);  // the nodes are scaled
    return true;
}

bool create_sky(morva::scene *sc) {
    // Loaded even when the sky is not shown: the board needs its data either way.
    morva::texture *sky = cube_map("sky.cube");
    if (!sky) {
        return false;
    }
    // Only the sky sphere depends on the setting. Its radius of 5000 keeps it within the far plane
    // of 10000.
    if (read_setting(game_keys::sky)) {
        robject *sphere = new robject;
        morva::gen_sphere(sphere->get_mesh(), 5000, 16, 8, 1, 1, morva::TEXGEN_UV);
        sphere->set_render_func(sky_render, nullptr);
        sphere->get_material()->set_texture(sky, 0);
        sc->add_object(sphere);
    }
    return true;
}

bool create_ground(morva::scene *sc, SimWorld *world) {
    // The ground lies two row distances below the origin, for example 60 below for a row distance
    // of 30. Its plane is scaled by 100 on every axis.
    float y = -2 * board_params.row_dist;
    robject *ground = new robject;
    morva::gen_plane(ground->get_mesh(), 5, 5, morva::TEXGEN_XZ);
    ground->set_scaling(Vector3(100, 100, 100), 0);
    ground->set_position(Vector3(0, y, 0), 0);
    sc->add_object(ground);
    if (read_setting(game_keys::groundtex)) {
        material *mat = ground->get_material();
        mat->set_texture(morva::get_texture("overlap.png", 0), 0);  // null: untextured
        mat->get_tex_xform()->set_scaling(Vector3(8, 16, 1), 0);
    }
    // The floor collider is added whether or not the ground is textured.
    add_floor_collider(world);
    return true;
}

bool create_frame(morva::scene *sc, SimWorld *world) {
    return create_walls(sc, world) && create_pins(sc, world);
}

bool create_walls(morva::scene *sc, SimWorld *world) {
    material mat = pane_material();
    // The two panes close the board at half the pin length in front and behind, the depth the pins
    // and strips span.
    add_pane(sc, -board_params.pin_length / 2, mat);
    add_pane(sc, board_params.pin_length / 2, mat);
    add_pane_colliders(world);
    return true;
}

bool create_pins(morva::scene *sc, SimWorld *world) {
    morva::texture *env = cube_map("dark_sky.cube");
    if (!env) {
        return false;
    }
    material pin_mat(DEFAULT_GREY);
    pin_mat.set_color(Vector4(0.2f, 0.2f, 0.2f, 1), morva::MAT_ATTR_COLOR);
    pin_mat.set_color(Vector4(1, 1, 1, 1), morva::MAT_ATTR_SPECULAR);
    pin_mat.set_attrib(80, morva::MAT_ATTR_SHININESS);
    pin_mat.set_texture(env, 0);

    PinLayout layout = pin_layout();
    for (const Vector3 &centre : layout.pins) {
        add_pin(sc, centre, pin_mat);
    }
    // Strip k joins left[k - 1] to left[k], and likewise on the right, so each side of the layout
    // needs rows + 1 points. With 4 rows, 4 strips join points 0..4 on each side.
    for (int k = 1; k <= board_params.rows; k++) {
        add_deflector(sc, layout.left[k - 1], layout.left[k]);
        add_deflector(sc, layout.right[k - 1], layout.right[k]);
    }
    add_pin_colliders(world);
    return true;
}

bool create_balls(morva::scene *sc, SimWorld *world) {
    morva::texture *env = cube_map("dark_sky.cube");
    if (!env) {
        return false;
    }
    for (int m = 0; m < NUM_BALL_MATERIALS; m++) {
        const BallLook &look = BALL_LOOKS[m];
        robject *ball = new robject;
        morva::gen_sphere(ball->get_mesh(), ball_rad, 20, 10, 1, 1, morva::TEXGEN_UV);
        // The templates sit side by side along x, one diameter apart, with their bottoms at y = 0.
        ball->set_position(Vector3(2 * m * ball_rad, ball_rad, 0), 0);
        material mat(DEFAULT_GREY);
        mat.set_color(look.colour, morva::MAT_ATTR_COLOR);
        mat.set_color(look.specular, morva::MAT_ATTR_SPECULAR);
        mat.set_attrib(look.shininess, morva::MAT_ATTR_SHININESS);
        if (look.mirror) {
            mat.set_texture(env, 0);
            ball->set_render_func(envball_render, nullptr);
        }
        ball->set_material(mat);
        delete ball_meshes[m];  // a board built again replaces its ball objects
        ball_meshes[m] = ball;
    }
    // The balls are drawn by this render function, with the world passed to it.
    sc->add_render_func(morva::render_func(draw_balls, world));
    return true;
}

bool create_exits(SimWorld *world) {
    // collect_ball is handed over with the exit colliders; this part always succeeds.
    add_exit_colliders(world, collect_ball);
    return true;
}
