// The board's shared records: its geometry, the ball properties per material, the ball
// objects drawn for each material, and the statistics with their lock.
#ifndef SETTINGS_BOARD_PARAMS_H_
#define SETTINGS_BOARD_PARAMS_H_

#include <algorithm>

#include "src/portability/threads.h"
#include "src/settings/settings.h"

namespace morva {
class robject;
}  // namespace morva

constexpr float board_width(int columns, float pin_dist, float pin_rad) {
    return (columns - 1) * pin_dist + 2 * pin_rad;
}

constexpr float board_height(int rows, float row_dist, float pin_rad) {
    return rows * row_dist + 2 * pin_rad;
}

// One exit slot under each gap of the bottom row: rows alternate full rows of `columns` pins
// (the top row) and rows of one fewer, so an even number of rows ends on a short row and an odd
// number on a full one.
constexpr int exit_slot_count(int rows, int columns) {
    return rows % 2 == 0 ? columns - 2 : columns - 1;
}

// The middle of slot i of n, under the gap between two pins of the bottom row: the slots stand
// pin_dist apart, centred on the board.
constexpr float exit_slot_centre(int slot, int slots, float pin_dist) {
    return (slot - slots / 2.0f + 0.5f) * pin_dist;
}

// The slot of n whose gap lies above x, the slot's width pin_dist either side of its centre; -1
// beyond the outermost pins of the bottom row, where no slot is.
inline int exit_slot_under(float x, int slots, float pin_dist) {
    const float across = x / pin_dist + slots / 2.0f;  // slot widths from the left end
    if (!(across >= 0 && across <= slots)) {
        return -1;
    }
    return std::min(static_cast<int>(across), slots - 1);
}

// Filled by the board construction, read-only afterwards; until then it holds the default
// geometry.
struct BoardParams {
    int rows = game_keys::rows.default_value;
    int columns = game_keys::columns.default_value;  // pins in a full row (the top one)
    float pin_rad = game_keys::pin_rad.default_value;
    float pin_length = game_keys::pin_length.default_value;  // the board's depth
    float row_dist = game_keys::row_dist.default_value;
    float pin_dist = game_keys::pin_dist.default_value;
    float width = board_width(columns, pin_dist, pin_rad);
    float height = board_height(rows, row_dist, pin_rad);
};

extern BoardParams board_params;

// A ball holds one of the first three; a spawn request may ask for BALL_RANDOM.
enum BallMaterial {
    BALL_RUBBER = 0,
    BALL_WOOD = 1,
    BALL_STEEL = 2,
    BALL_RANDOM = 3,
};

constexpr int NUM_BALL_MATERIALS = 3;

// Indexed by BallMaterial; read-only once the board is built.
extern float ball_mass[NUM_BALL_MATERIALS];
extern float ball_elasticity[NUM_BALL_MATERIALS];
// The settings they are read from, indexed by BallMaterial.
inline constexpr const FloatSetting *BALL_MASS_SETTINGS[NUM_BALL_MATERIALS] = {
    &game_keys::mass_rubber, &game_keys::mass_wood, &game_keys::mass_steel};
inline constexpr const FloatSetting *BALL_ELASTICITY_SETTINGS[NUM_BALL_MATERIALS] = {
    &game_keys::e_rubber, &game_keys::e_wood, &game_keys::e_steel};
// The material of the lightest balls, the first of those as light; drag slows them most.
int lightest_ball_material();
extern float ball_rad;  // one radius for every material
extern morva::robject *ball_meshes[NUM_BALL_MATERIALS];

// The material must be 0, 1 or 2: nothing is checked here, received values are checked by
// the network.
morva::robject *get_ball_mesh(int material);
float get_ball_mass(int material);
float get_ball_elasticity(int material);
float get_ball_radius(int material);

// Reads the geometry into board_params (height and width computed from it), and ball_rad,
// ball_mass and ball_elasticity from game_config, each key with its default.
void read_board_params();

struct Stats {
    int spawned = 0;
    int collected = 0;
    int *exits = nullptr;  // per-slot counts, num_exits long
    int num_exits = 0;
};

// Every change of stats, and every read that needs a consistent view, holds stats_lock.
// Code holding it takes no other lock.
extern Stats stats;
extern pt::pthread_mutex_t stats_lock;

#endif  // SETTINGS_BOARD_PARAMS_H_
