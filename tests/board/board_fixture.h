// A board built as start-up builds it, with exit slots that count like the program's own.
#ifndef TESTS_BOARD_BOARD_FIXTURE_H_
#define TESTS_BOARD_BOARD_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>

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

// The defaults of game.cfg's board keys.
inline void reset_board_settings() {
    board_params = BoardParams();
    ball_mass[0] = 0.1f;
    ball_mass[1] = 0.15f;
    ball_mass[2] = 0.3f;
    ball_elasticity[0] = 0.95f;
    ball_elasticity[1] = 0.75f;
    ball_elasticity[2] = 0.4f;
    ball_rad = 2;
    stats.spawned = 0;
    stats.collected = 0;
}

class BoardTest : public testing::Test {
protected:
    void SetUp() override { reset_board_settings(); }
    void TearDown() override {
        world.reset();
        free_board_colliders();
    }

    // A world as start-up makes it: the board first, then gravity.
    bool build(int threads = 2) {
        game_config.set_float("threads", static_cast<float>(threads));
        world = std::make_unique<SimWorld>();
        if (!create_board_colliders(world.get(), count_crossing)) {
            return false;
        }
        world->set_gravity(Vector3(0, -980, 0));
        return true;
    }

    std::unique_ptr<SimWorld> world;
};

#endif  // TESTS_BOARD_BOARD_FIXTURE_H_
