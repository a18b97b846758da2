// The board's collision objects: layout, insertion order, refused sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "src/sim/step.h"
#include "tests/board/board_fixture.h"

namespace {

template <typename T>
std::vector<T *> of_type(const std::vector<SimStaticObj *> &objs, size_t from, size_t count) {
    std::vector<T *> out;
    for (size_t i = from; i < from + count; i++) {
        EXPECT_EQ(typeid(*objs[i]), typeid(T)) << "object " << i;
        out.push_back(static_cast<T *>(objs[i]));
    }
    return out;
}

TEST_F(BoardTest, DefaultBoardInInsertionOrder) {
    ASSERT_TRUE(build());
    const std::vector<SimStaticObj *> &objs = world->get_statics();
    ASSERT_EQ(objs.size(), 1u + 4 + 114 + 24 + 8);

    SimQuad *floor = of_type<SimQuad>(objs, 0, 1)[0];
    EXPECT_EQ(floor, floor_quad);
    EXPECT_EQ(floor->corners[0].y, -20);
    EXPECT_EQ(floor->normal.y, 1);

    std::vector<SimQuad *> panes = of_type<SimQuad>(objs, 1, 4);
    const float pane_z[] = {-10, -11, 10, 11};
    for (int i = 0; i < 4; i++) {
        for (const Vector3 &c : panes[i]->corners) {
            EXPECT_EQ(c.z, pane_z[i]);
            EXPECT_EQ(std::fabs(c.x), 46.25f);
            EXPECT_TRUE(c.y == -2 || c.y == 172.5f);
        }
        EXPECT_EQ(panes[i]->normal.z, i < 2 ? 1 : -1);  // into the board
    }

    std::vector<SimCylinder *> pins = of_type<SimCylinder>(objs, 5, 114);
    EXPECT_EQ(pins[0]->centre.x, -45);
    EXPECT_EQ(pins[0]->centre.y, 110);
    EXPECT_EQ(pins[10]->centre.x, -40);  // the second row starts half a distance in
    EXPECT_EQ(pins[10]->centre.y, 100);
    EXPECT_EQ(pins[105]->centre.x, -40);  // the bottom row: 9 pins at y 0
    EXPECT_EQ(pins[113]->centre.x, 40);
    EXPECT_EQ(pins[113]->centre.y, 0);
    EXPECT_EQ(pins[0]->radius, 1.25);

    std::vector<SimQuad *> deflectors = of_type<SimQuad>(objs, 119, 24);
    for (int k = 0; k < 24; k++) {
        bool left = k % 2 == 0;
        EXPECT_EQ(deflectors[k]->normal.x > 0, left) << k;  // into the board
        EXPECT_EQ(deflectors[k]->normal.z, 0);
        EXPECT_NEAR(deflectors[k]->normal.length(), 1, 1e-6);
    }
    // The first pair starts 10 above the outermost pins of the top row.
    EXPECT_EQ(deflectors[0]->corners[0].x, -45);
    EXPECT_EQ(deflectors[0]->corners[0].y, 120);
    EXPECT_EQ(deflectors[1]->corners[0].x, 45);

    std::vector<SimTrigger *> slots = of_type<SimTrigger>(objs, 143, 8);
    ASSERT_EQ(stats.num_exits, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(slots[i]->corners[0].x, -35 + 10 * i - 3);
        EXPECT_EQ(slots[i]->corners[1].x, -35 + 10 * i + 3);
        EXPECT_EQ(slots[i]->corners[0].y, -2);
        EXPECT_EQ(slots[i]->data, &stats.exits[i]);
        EXPECT_EQ(stats.exits[i], 0);
    }
}

TEST_F(BoardTest, OtherSizes) {
    struct Case {
        int rows, columns;
        size_t pins;
        int slots;
        float first_slot, last_slot;
        float last_pin_x;  // the right end of the bottom row
    };
    const Case cases[] = {
        {12, 11, 126, 9, -40, 40, 45},  // odd slot count: centred on the board too
        {5, 10, 48, 9, -40, 40, 45},    // odd rows: the bottom row is a full one
        {1, 3, 3, 2, -5, 5, 10},          {13, 61, 787, 60, -295, 295, 300},
        {2, 62, 123, 60, -295, 295, 300},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.rows << " x " << tc.columns);
        set_geometry(tc.rows, tc.columns);
        ASSERT_TRUE(build());
        const std::vector<SimStaticObj *> &objs = world->get_statics();
        size_t deflectors = 2 * tc.rows;
        ASSERT_EQ(objs.size(), 5 + tc.pins + deflectors + tc.slots);
        SimCylinder *last_pin = static_cast<SimCylinder *>(objs[5 + tc.pins - 1]);
        EXPECT_EQ(last_pin->centre.y, 0);
        EXPECT_EQ(last_pin->centre.x, tc.last_pin_x);
        SimQuad *first = static_cast<SimQuad *>(objs[5 + tc.pins + deflectors]);
        SimQuad *last = static_cast<SimQuad *>(objs.back());
        EXPECT_EQ(first->corners[0].x + first->corners[1].x, 2 * tc.first_slot);
        EXPECT_EQ(last->corners[0].x + last->corners[1].x, 2 * tc.last_slot);
        EXPECT_EQ(stats.num_exits, tc.slots);
        world.reset();
        free_board_colliders();
    }
}

TEST_F(BoardTest, RefusesBoardsThatWouldIndexOutOfBounds) {
    struct Case {
        const char *name;
        int rows, columns;
        int material;
        float mass;
        const char *message;
    };
    const Case cases[] = {
        {"no rows", 0, 10, 0, 0.1f, "rows 0"},
        {"negative rows", -3, 10, 0, 0.1f, "rows -3"},
        {"more rows than memory holds", 2000000000, 10, 0, 0.1f, "rows 2000000000"},
        {"just too many rows", 1001, 10, 0, 0.1f, "rows 1001"},
        {"two columns", 12, 2, 0, 0.1f, "columns 2"},
        {"too many columns for a statistics message", 12, 63, 0, 0.1f, "columns 63"},
        {"too many slots under a full bottom row", 13, 62, 0, 0.1f, "columns 62"},
        {"massless wood", 12, 10, 1, 0, "mass_wood 0"},
        {"negative steel", 12, 10, 2, -0.3f, "mass_steel -0.3"},
        {"NaN rubber", 12, 10, 0, std::nanf(""), "mass_rubber"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        reset_board_settings();
        set_geometry(tc.rows, tc.columns);
        ball_mass[tc.material] = tc.mass;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(build());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(tc.message), std::string::npos) << err;
        EXPECT_TRUE(world->get_statics().empty());
        EXPECT_EQ(floor_quad, nullptr);
        world.reset();
    }
}

// Settings changed from the defaults in game.cfg: a geometry that cannot stand is refused with
// one line naming the settings at fault, those of the rule that game.cfg changes, and what they
// must be, and nothing is built.
TEST_F(BoardTest, RefusesGeometriesThatCannotStand) {
    struct Case {
        std::vector<CfgValue> game_cfg;
        const char *message;
    };
    float inf = std::numeric_limits<float>::infinity();
    float nan = std::nanf("");
    const Case cases[] = {
        {{{"ball_rad", 0}}, "board: ball_rad 0 refused: a ball radius must be a positive number\n"},
        {{{"ball_rad", -2}},
         "board: ball_rad -2 refused: a ball radius must be a positive number\n"},
        {{{"ball_rad", nan}}, "board: ball_rad nan refused"},
        {{{"ball_rad", inf}}, "board: ball_rad inf refused"},
        {{{"pin_rad", 0}}, "board: pin_rad 0 refused: a pin radius must be a positive number\n"},
        {{{"pin_rad", -1}}, "board: pin_rad -1 refused"},
        {{{"pin_length", 0}},
         "board: pin_length 0 refused: a pin length must be a positive number\n"},
        {{{"pin_length", nan}}, "board: pin_length nan refused"},
        {{{"row_dist", 0}},
         "board: row_dist 0 refused: a distance between rows must be a positive number\n"},
        {{{"row_dist", -10}}, "board: row_dist -10 refused"},
        {{{"pin_dist", 0}},
         "board: pin_dist 0 refused: a distance between pins must be a positive number\n"},
        {{{"pin_dist", inf}}, "board: pin_dist inf refused"},
        // The trigger of an exit slot spans the gap a ball's centre crosses: pin_dist - 2 r. The
        // setting game.cfg changes is the one at fault; with both changed, both are.
        {{{"ball_rad", 5}},
         "board: ball_rad 5 refused: an exit slot's trigger needs a ball radius (5) below half of "
         "pin_dist (5)\n"},
        {{{"ball_rad", 6}}, "board: ball_rad 6 refused: an exit slot's trigger"},
        {{{"pin_dist", 4}},
         "board: pin_dist 4 refused: an exit slot's trigger needs a ball radius (2) below half "
         "of pin_dist (2)\n"},
        {{{"pin_dist", 3}, {"ball_rad", 2}}, "board: pin_dist 3 refused: an exit slot's trigger"},
        {{{"pin_dist", 6}, {"ball_rad", 3}},
         "board: pin_dist 6 with ball_rad 3 refused: an exit slot's trigger needs a ball radius "
         "(3) below half of pin_dist (3)\n"},
        {{{"e_rubber", -0.1f}},
         "board: e_rubber -0.1 refused: an elasticity must be a number from 0 to 1\n"},
        {{{"e_wood", nan}}, "board: e_wood nan refused"},
        {{{"e_steel", inf}}, "board: e_steel inf refused"},
        // Above 1 a bounce adds energy.
        {{{"e_rubber", 1.0001f}},
         "board: e_rubber 1.0001 refused: an elasticity must be a number from 0 to 1\n"},
        {{{"e_steel", 1.3f}}, "board: e_steel 1.3 refused"},
        // A ball spawns only where it touches no pane: more than its diameter and twice the
        // touching slack between them.
        {{{"pin_length", 1}},
         "board: pin_length 1 refused: a ball spawns only where it touches no pane, and the "
         "panes, pin_length (1) apart, would need to stand more than 4.0002 apart for a ball of "
         "ball_rad 2\n"},
        {{{"pin_length", 4}}, "board: pin_length 4 refused: a ball spawns only"},
        {{{"pin_length", 4.0001f}}, "board: pin_length 4.0001 refused: a ball spawns only"},
        {{{"pin_length", 6}, {"ball_rad", 3}},
         "board: pin_length 6 with ball_rad 3 refused: a ball spawns only"},
        {{{"pin_dist", 30}, {"ball_rad", 10}},
         "board: ball_rad 10 refused: a ball spawns only where it touches no pane, and the panes, "
         "pin_length (20) apart, would need to stand more than 20.0002 apart for a ball of "
         "ball_rad 10\n"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.message);
        read_board_settings(tc.game_cfg);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(build());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(tc.message, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(world->get_statics().empty());
        EXPECT_EQ(floor_quad, nullptr);
        world.reset();
    }
}

// The world drops every ball beyond its reach: a board that does not fit in it is refused,
// naming the settings game.cfg changes of those that reach too far, and one that just fits keeps
// a ball from the top of the spawn slab.
TEST_F(BoardTest, RefusesBoardsBeyondTheWorldsReach) {
    struct Case {
        std::vector<CfgValue> game_cfg;
        const char *message;  // empty: built
    };
    const Case cases[] = {
        // The panes' tops, PANE_HEADROOM above the board's height, bound it.
        {{{"rows", 394}}, ""},
        {{{"rows", 395}},
         "board: rows 395 refused: the board would rise 4002.5 units above its bottom row, "
         "beyond the world's reach of 4000\n"},
        {{{"rows", 1000}, {"row_dist", 10}}, "board: rows 1000 refused"},
        {{{"rows", 36}, {"row_dist", 105}}, ""},
        {{{"rows", 40}, {"row_dist", 105}}, "board: rows 40 with row_dist 105 refused"},
        {{{"pin_rad", 1915}}, ""},
        {{{"pin_rad", 3000}},
         "board: pin_rad 3000 refused: the board would rise 6170 units above its bottom row, "
         "beyond the world's reach of 4000\n"},
        {{{"rows", 100}, {"pin_rad", 2000}},
         "board: rows 100 with pin_rad 2000 refused: the board would rise"},
        // Or the top of a ball at the top of the spawn slab, when the balls are large.
        {{{"columns", 3}, {"pin_dist", 3990}, {"ball_rad", 1990}},
         "board: ball_rad 1990 refused: the board would rise 4117.5 units above its bottom row"},
        // The floor lies two rows below the bottom one.
        {{{"rows", 1}, {"row_dist", 2000}}, ""},
        {{{"rows", 1}, {"row_dist", 2001}},
         "board: row_dist 2001 refused: the floor would lie 4002 units below the bottom row"},
        {{{"columns", 62}, {"pin_dist", 131}}, ""},
        {{{"columns", 62}, {"pin_dist", 132}},
         "board: columns 62 with pin_dist 132 refused: the board would reach 4027.25 units to "
         "each side"},
        {{{"pin_dist", 1000}}, "board: pin_dist 1000 refused: the board would reach 4501.25"},
        {{{"pin_length", 7998}}, ""},
        {{{"pin_length", 8000}}, "board: pin_length 8000 refused: the panes would stand 4001"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &tc - cases);
        read_board_settings(tc.game_cfg);
        testing::internal::CaptureStderr();
        const bool built = build();
        std::string err = testing::internal::GetCapturedStderr();
        if (tc.message[0] != 0) {
            EXPECT_FALSE(built);
            EXPECT_EQ(err.rfind(tc.message, 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_TRUE(world->get_statics().empty());
        } else {
            ASSERT_TRUE(built) << err;
            const float top = board_params.height + ball_rad + SPAWN_SLAB;
            world->add_ball(new SimBall(Vector3(0, top, 0), ball_rad, 1.0, 1.0));
            world->step(world->get_timestep());
            EXPECT_EQ(world->get_num_balls(), 1);
        }
        world.reset();
        free_board_colliders();
    }
}

// A ball too wide for the gaps between pins makes a board that keeps its balls: allowed, with a
// warning naming the settings game.cfg changes of those that make the gap. The defaults, and the
// borders of the rules, build silently.
TEST_F(BoardTest, WarnsOfBallsTooWideToPassThePins) {
    struct Case {
        const char *name;
        std::vector<CfgValue> game_cfg;
        const char *warning;  // empty: nothing on standard error
    };
    const char *none = "";
    const Case cases[] = {
        {"defaults", {}, none},
        {"an elasticity of 0", {{"e_wood", 0}}, none},
        {"elasticities of 1", {{"e_rubber", 1}, {"e_wood", 1}, {"e_steel", 1}}, none},
        {"just narrower than a row's gap", {{"ball_rad", 3.74f}}, none},
        {"as wide as a row's gap",
         {{"ball_rad", 3.75f}},
         "board: warning: ball_rad 3.75: a ball 7.5 across does not pass the 7.5 gap between "
         "neighbouring pins, so balls stay on the pins\n"},
        {"trigger still wide", {{"ball_rad", 4.9f}}, "board: warning: ball_rad 4.9: a ball"},
        // Rows 1 apart: a pin of the next row stands 5.1 from the pins above it.
        {"rows close together",
         {{"row_dist", 1}},
         "board: warning: row_dist 1: a ball 4 across does not pass the 2.59902 gap"},
        {"one row has no next row", {{"rows", 1}, {"row_dist", 1}}, none},
        {"pins that overlap",
         {{"pin_rad", 6}},
         "board: warning: pin_rad 6: a ball 4 across "
         "does not pass the 0 gap"},
        {"pins close together",
         {{"pin_dist", 6}},
         "board: warning: pin_dist 6: a ball 4 across "
         "does not pass the 3.5 gap"},
        {"thick pins and large balls",
         {{"pin_rad", 2}, {"ball_rad", 3}},
         "board: warning: pin_rad 2 with ball_rad 3: a ball 6 across does not pass the 6 gap"},
        {"the thinnest board a ball spawns in", {{"pin_length", 4.0004f}}, none},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        read_board_settings(tc.game_cfg);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(build());
        std::string err = testing::internal::GetCapturedStderr();
        if (tc.warning[0] == 0) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.rfind(tc.warning, 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        EXPECT_FALSE(world->get_statics().empty());
        world.reset();
        free_board_colliders();
    }
}

}  // namespace
