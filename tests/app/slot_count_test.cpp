// One ball dropped over each gap of the bottom row is counted once, in the slot under that gap,
// with an even and an odd number of slots.
#include <gtest/gtest.h>

#include <memory>

#include "src/board/colliders.h"
#include "src/board/spawn.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

TEST(SlotCountTest, BallOverEachBottomGapCountsOnceInItsSlot) {
    for (int columns : {10, 11}) {
        game_config = morva::config();
        game_config.set_float("threads", 1);
        game_config.set_float("columns", static_cast<float>(columns));
        read_board_params();
        const BoardParams &p = board_params;
        // The bottom row is an odd one of columns - 1 pins: its columns - 2 gaps lie over the
        // slots, left to right.
        int gaps = p.columns - 2;
        for (int gap = 0; gap < gaps; gap++) {
            SCOPED_TRACE(testing::Message() << columns << " columns, gap " << gap);
            float x = (gap - (gaps - 1) * 0.5f) * p.pin_dist;
            auto w = std::make_unique<SimWorld>();
            ASSERT_TRUE(create_board_colliders(w.get(), collect_ball));
            w->set_gravity(Vector3(0, -980, 0));
            stats.spawned = stats.collected = 0;
            SimBall *ball = new SimBall(Vector3(x, 3, 0), ball_rad, ball_mass[BALL_RUBBER],
                                        ball_elasticity[BALL_RUBBER]);
            new_ball_made(ball);
            w->add_ball(ball);
            w->advance(1.0);  // it falls, and bounces up through the slot once more

            EXPECT_EQ(stats.collected, 1);
            for (int slot = 0; slot < stats.num_exits; slot++) {
                EXPECT_EQ(stats.exits[slot], slot == gap ? 1 : 0) << "slot " << slot;
            }
            w.reset();
            forget_collected_balls();
            free_board_colliders();
        }
    }
}

}  // namespace
