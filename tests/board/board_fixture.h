// A board built as start-up builds it, with exit slots that count like the program's own.
#ifndef TESTS_BOARD_BOARD_FIXTURE_H_
#define TESTS_BOARD_BOARD_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "src/board/colliders.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

// Counts like the exit slots' own callback: each crossing once, and the ball passes.
inline bool count_crossing(SimStaticObj *, SimBall *, Contact *, void *data) {
    pt::pthread_mutex_lock(&stats_lock);
    stats.collected++;
    (*static_cast<int *>(data))++;
    pt::pthread_mutex_unlock(&stats_lock);
    return false;
}

// The defaults of game.cfg's board keys: what they read as without a game.cfg.
inline void reset_board_settings() {
    game_config = morva::config();
    read_board_params();
    stats.spawned = 0;
    stats.collected = 0;
}

// A number game.cfg gives a key.
struct CfgValue {
    const char *key;
    float value;
};

// The board settings as start-up reads them from a game.cfg that gives these keys these values
// (the others keep their defaults).
inline void read_board_settings(const std::vector<CfgValue> &values) {
    reset_board_settings();
    for (const CfgValue &v : values) {
        game_config.set_float(v.key, v.value);
    }
    read_board_params();
}

// Another board size; the rest of the geometry as it is.
inline void set_geometry(int rows, int columns) {
    board_params.rows = rows;
    board_params.columns = columns;
    board_params.width = board_width(columns, board_params.pin_dist, board_params.pin_rad);
    board_params.height = board_height(rows, board_params.row_dist, board_params.pin_rad);
}

class BoardTest : public testing::Test {
protected:
    void SetUp() override { reset_board_settings(); }
    void TearDown() override {
        world.reset();
        free_board_colliders();
    }

    // A world as start-up makes it: the board first, then gravity.
    bool build(int threads = 2, ContactCallback collect = count_crossing) {
        game_config.set_float("threads", static_cast<float>(threads));
        world = std::make_unique<SimWorld>();
        if (!create_board_colliders(world.get(), collect)) {
            return false;
        }
        world->set_gravity(Vector3(0, -980, 0));
        return true;
    }

    std::unique_ptr<SimWorld> world;
};

#endif  // TESTS_BOARD_BOARD_FIXTURE_H_
