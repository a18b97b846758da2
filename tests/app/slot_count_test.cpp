// One ball dropped over each gap of the bottom row is counted once, in the slot under that gap,
// with an even and an odd number of slots, on boards that end on a short row and on a full one.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "src/board/colliders.h"
#include "src/board/spawn.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

TEST(SlotCountTest, BallOverEachBottomGapCountsOnceInItsSlot) {
    const struct { int rows, columns; } boards[] = {{12, 10}, {12, 11}, {11, 10}, {11, 11}, {1, 3}};
    for (const auto &board : boards) {
        game_config = morva::config();
        game_config.set_float("threads", 1);
        game_config.set_float("rows", static_cast<float>(board.rows));
        game_config.set_float("columns", static_cast<float>(board.columns));
        read_board_params();
        // The gaps between neighbouring pins of the bottom row (at y = 0), left to right.
        std::vector<float> gaps;
        const std::vector<Vector3> pins = pin_layout().pins;
        for (size_t i = 1; i < pins.size(); i++) {
            if (pins[i - 1].y == 0 && pins[i].y == 0) {
                gaps.push_back((pins[i - 1].x + pins[i].x) / 2);
            }
        }
        for (size_t gap = 0; gap < gaps.size(); gap++) {
            SCOPED_TRACE(testing::Message()
                         << board.rows << " rows, " << board.columns << " columns, gap " << gap);
            auto w = std::make_unique<SimWorld>();
            ASSERT_TRUE(create_board_colliders(w.get(), collect_ball));
            ASSERT_EQ(stats.num_exits, static_cast<int>(gaps.size()));
            w->set_gravity(Vector3(0, -980, 0));
            stats.spawned = stats.collected = 0;
            SimBall *ball = new SimBall(Vector3(gaps[gap], 3, 0), ball_rad, ball_mass[BALL_RUBBER],
                                        ball_elasticity[BALL_RUBBER]);
            new_ball_made(ball);
            w->add_ball(ball);
            w->advance(1.0);  // it falls, and bounces up through the slot once more

            EXPECT_EQ(stats.collected, 1);
            for (int slot = 0; slot < stats.num_exits; slot++) {
                EXPECT_EQ(stats.exits[slot], slot == static_cast<int>(gap) ? 1 : 0)
                    << "slot " << slot;
            }
            // Its number is drawn under it.
            EXPECT_EQ(
                exit_slot_centre(static_cast<int>(gap), stats.num_exits, board_params.pin_dist),
                gaps[gap]);
            w.reset();
            forget_collected_balls();
            free_board_colliders();
        }
    }
}

}  // namespace
