/*
 * Holds the board's shared records, which start at the keys' defaults until read_board_params
 * replaces them from game_config; ball_meshes starts null. The getters index the material arrays
 * without a check, so a material outside 0..2 reads beyond them.
 */
#include "src/settings/board_params.h"

BoardParams board_params;

float ball_mass[NUM_BALL_MATERIALS] = {
    game_keys::mass_rubber.default_value,
    game_keys::mass_wood.default_value,
    game_keys::mass_steel.default_value,
};
float ball_elasticity[NUM_BALL_MATERIALS] = {
    game_keys::e_rubber.default_value,
    game_keys::e_wood.default_value,
    game_keys::e_steel.default_value,
};
float ball_rad = game_keys::ball_rad.default_value;
morva::robject *ball_meshes[NUM_BALL_MATERIALS];

Stats stats;
// Zero-filled, which the threads interface accepts as a mutex made on first use.
pt::pthread_mutex_t stats_lock;

morva::robject *get_ball_mesh(int material) {
    return ball_meshes[material];
}

float get_ball_mass(int material) {
    return ball_mass[material];
}

float get_ball_elasticity(int material) {
    return ball_elasticity[material];
}

float get_ball_radius(int) {
    return ball_rad;
}

void read_board_params() {
    BoardParams &p = board_params;
    p.rows = read_setting(game_keys::rows);
    p.columns = read_setting(game_keys::columns);
    p.pin_rad = read_setting(game_keys::pin_rad);
    p.pin_length = read_setting(game_keys::pin_length);
    p.row_dist = read_setting(game_keys::row_dist);
    p.pin_dist = read_setting(game_keys::pin_dist);
    ball_rad = read_setting(game_keys::ball_rad);

    // Width and height are derived from the geometry just read, so they must come after it: the
    // defaults give height 12*10+2*1.25 = 122.5 and width 9*10+2*1.25 = 92.5.
    p.height = board_height(p.rows, p.row_dist, p.pin_rad);
    p.width = board_width(p.columns, p.pin_dist, p.pin_rad);

    for (int m = 0; m < NUM_BALL_MATERIALS; m++) {
        ball_mass[m] = read_setting(*BALL_MASS_SETTINGS[m]);
    }
    for (int m = 0; m < NUM_BALL_MATERIALS; m++) {
        ball_elasticity[m] = read_setting(*BALL_ELASTICITY_SETTINGS[m]);
    }
}

int lightest_ball_material() {
    int lightest = 0;
    for (int m = 1; m < NUM_BALL_MATERIALS; m++) {
        // The strict comparison keeps the first of equal masses: the defaults 0.1, 0.15 and 0.3
        // give rubber, 0, and a wood mass of 0.1 would still give rubber.
        if (ball_mass[m] < ball_mass[lightest]) {
            lightest = m;
        }
    }
    return lightest;
}
