#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "src/settings/board_params.h"
#include "src/settings/settings.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        game_config = morva::config();
        board_params = BoardParams();
        testing::internal::CaptureStderr();
        check_unusable_numbers();  // forgets what an earlier case left
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override {
        if (!path.empty()) {
            remove(path.c_str());
        }
    }

    // A settings file of this test's own (cases may run side by side in one directory).
    void load_settings(const char *text) {
        path =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".cfg";
        std::ofstream(path) << text;
        ASSERT_TRUE(game_config.load(path.c_str()));
    }

    std::string path;
};

TEST_F(SettingsTest, EveryKeyKeepsItsDefaultWithoutGameCfg) {
    EXPECT_FALSE(game_config.load("game.cfg"));

    read_window_settings();
    EXPECT_EQ(xres, 800);
    EXPECT_EQ(yres, 600);
    EXPECT_FALSE(fullscreen);
    EXPECT_FLOAT_EQ(timestep, 0.0025f);
    EXPECT_EQ(read_setting(game_keys::drag), 0.0f);
    EXPECT_TRUE(read_setting(game_keys::border));
    EXPECT_EQ(read_setting(game_keys::port), 1234);
    EXPECT_EQ(read_setting(game_keys::threads), 0);
    EXPECT_TRUE(read_setting(game_keys::sky));
    EXPECT_TRUE(read_setting(game_keys::groundtex));

    read_board_params();
    const BoardParams &p = board_params;
    EXPECT_EQ(p.rows, 12);
    EXPECT_EQ(p.columns, 10);
    EXPECT_FLOAT_EQ(p.pin_rad, 1.25f);
    EXPECT_FLOAT_EQ(p.pin_length, 20.0f);
    EXPECT_FLOAT_EQ(p.row_dist, 10.0f);
    EXPECT_FLOAT_EQ(p.pin_dist, 10.0f);
    EXPECT_FLOAT_EQ(p.width, 92.5f);
    EXPECT_FLOAT_EQ(p.height, 122.5f);
    EXPECT_FLOAT_EQ(get_ball_radius(BALL_WOOD), 2.0f);
    const float masses[3] = {0.1f, 0.15f, 0.3f};
    const float elasticities[3] = {0.95f, 0.75f, 0.4f};
    for (int m = BALL_RUBBER; m <= BALL_STEEL; ++m) {
        EXPECT_FLOAT_EQ(get_ball_mass(m), masses[m]) << m;
        EXPECT_FLOAT_EQ(get_ball_elasticity(m), elasticities[m]) << m;
    }
}

// Code that reads board_params before the board is built sees the same geometry.
TEST_F(SettingsTest, InitialBoardIsTheDefaultBoard) {
    const BoardParams initial;
    read_board_params();
    EXPECT_EQ(initial.rows, board_params.rows);
    EXPECT_EQ(initial.columns, board_params.columns);
    EXPECT_EQ(initial.width, board_params.width);
    EXPECT_EQ(initial.height, board_params.height);
    EXPECT_EQ(initial.width, 92.5f);
    EXPECT_EQ(initial.height, 122.5f);
}

TEST_F(SettingsTest, ReadValuesReplaceDefaultsAndBadOnesKeepThem) {
    load_settings(
        "rows many\n"
        "columns 11\n"
        "pin_dist 5\n"
        "pin_rad = 0.5\n"
        "ball_rad: 3\n"
        "mass_steel heavy\n"
        "e_wood 0.5\n"
        "xres 1024 # wide\n"
        "yres nano.png\n"
        "fullscreen yes\n"
        "timestep 0.01\n"
        "sky off\n"
        "groundtex 0\n");

    read_window_settings();
    EXPECT_EQ(xres, 1024);
    EXPECT_EQ(yres, 600);
    EXPECT_TRUE(fullscreen);
    EXPECT_FLOAT_EQ(timestep, 0.01f);
    EXPECT_TRUE(read_setting(game_keys::sky));
    EXPECT_FALSE(read_setting(game_keys::groundtex));

    read_board_params();
    EXPECT_FALSE(check_unusable_numbers());  // each bad value is named: see the next case
    EXPECT_EQ(board_params.rows, 12);
    EXPECT_EQ(board_params.columns, 11);
    EXPECT_FLOAT_EQ(board_params.width, 10 * 5 + 2 * 0.5f);
    EXPECT_FLOAT_EQ(board_params.height, 12 * 10 + 2 * 0.5f);
    EXPECT_FLOAT_EQ(get_ball_radius(BALL_RUBBER), 3.0f);
    EXPECT_FLOAT_EQ(get_ball_radius(BALL_STEEL), 3.0f);
    EXPECT_FLOAT_EQ(get_ball_mass(BALL_STEEL), 0.3f);
    EXPECT_FLOAT_EQ(get_ball_elasticity(BALL_WOOD), 0.5f);
}

// Every key read as start-up reads them, each once.
void read_every_key() {
    read_window_settings();
    read_board_params();
    namespace k = game_keys;
    for (const IntSetting &s : {k::port, k::threads}) {
        read_setting(s);
    }
    read_setting(k::drag);
    for (const BoolSetting &s : {k::border, k::sky, k::groundtex}) {
        read_setting(s);
    }
}

// A value that stands in game.cfg and does not convert keeps its default, but is never
// passed over in silence: a number is refused, as out of range, and a truth value warned of.
TEST_F(SettingsTest, ValuesThatDoNotConvertAreNamed) {
    struct Case {
        const char *line;
        const char *message;  // empty: taken silently
        bool refused;
    };
    const Case cases[] = {
        {"xres = abc", "game.cfg: xres \"abc\" refused: not a number\n", true},
        {"xres = 1e10",
         "game.cfg: xres \"1e10\" refused: a number outside -2147483648..2147483647\n", true},
        {"rows = 1e10",
         "game.cfg: rows \"1e10\" refused: a number outside -2147483648..2147483647\n", true},
        {"port = -3e9",
         "game.cfg: port \"-3e9\" refused: a number outside -2147483648..2147483647\n", true},
        {"threads = 1e40",  // beyond a float: infinity
         "game.cfg: threads \"1e40\" refused: a number outside -2147483648..2147483647\n", true},
        {"columns = nan", "game.cfg: columns \"nan\" refused: not a number\n", true},
        {"ball_rad = abc", "game.cfg: ball_rad \"abc\" refused: not a number\n", true},
        {"drag = nan", "game.cfg: drag \"nan\" refused: not a number\n", true},
        {"timestep = fast", "game.cfg: timestep \"fast\" refused: not a number\n", true},
        {"e_steel = -", "game.cfg: e_steel \"-\" refused: not a number\n", true},
        {"fullscreen = maybe",
         "game.cfg: warning: fullscreen \"maybe\" is not a truth value (true, false, yes, no or "
         "a number): the default false is used\n",
         false},
        // The blank before the comment belongs to the value.
        {"border = false # no frame",
         "game.cfg: warning: border \"false \" is not a truth value (true, false, yes, no or "
         "a number): the default true is used\n",
         false},
        {"groundtex = off",
         "game.cfg: warning: groundtex \"off\" is not a truth value (true, false, yes, no or a "
         "number): the default true is used\n",
         false},
        {"xres = 1024", "", false},
        {"rows = 2.9", "", false},
        {"threads = yes", "", false},
        {"mass_wood = 3d", "", false},
        {"sky = 0", "", false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.line);
        game_config = morva::config();
        load_settings(tc.line);
        testing::internal::CaptureStderr();
        read_every_key();
        read_board_params();  // read twice, as the exit labels read three of these again
        const bool ok = check_unusable_numbers();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), tc.message);
        EXPECT_EQ(ok, !tc.refused);
    }
}

TEST_F(SettingsTest, WindowSizesThatCannotBeAWindowAreRefused) {
    struct Case {
        int xres, yres;
        const char *message;  // empty: accepted, silently
    };
    const Case cases[] = {
        {800, 600, ""},
        {1, 1, ""},
        {MAX_WINDOW_SIDE, MAX_WINDOW_SIDE, ""},
        {-5, 600, "game.cfg: xres -5 refused: a window's width lies in 1..32767 pixels\n"},
        {800, 0, "game.cfg: yres 0 refused: a window's height lies in 1..32767 pixels\n"},
        {70000, 600, "game.cfg: xres 70000 refused: a window's width lies in 1..32767 pixels\n"},
        {800, MAX_WINDOW_SIDE + 1, "yres 32768 refused"},
        {0, -1,
         "xres 0 refused: a window's width lies in 1..32767 pixels\n"
         "game.cfg: yres -1 refused"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.xres << " x " << tc.yres);
        xres = tc.xres;
        yres = tc.yres;
        testing::internal::CaptureStderr();
        bool ok = check_window_size();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, tc.message[0] == 0);
        if (ok) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(tc.message), std::string::npos) << err;
        }
    }
    xres = game_keys::xres.default_value;
    yres = game_keys::yres.default_value;
}

// A refusal names the settings of its rule that game.cfg changes: a key it leaves out, or writes
// out at its default, is not at fault. Only where none is changed (code set the values) are they
// all named.
TEST_F(SettingsTest, ARuleNamesTheSettingsGameCfgChanges) {
    struct Case {
        const char *game_cfg;
        const char *named;
    };
    const Case cases[] = {
        {"rows 40\n", "rows 40"},
        {"row_dist 105\n", "row_dist 105"},
        {"rows 40\nrow_dist 105\n", "rows 40 with row_dist 105"},
        {"pin_rad 3\nrow_dist 105\nrows 40\n", "rows 40 with row_dist 105 and pin_rad 3"},
        {"rows 40\nrow_dist 105\npin_rad 3\nball_rad 4\n",
         "rows 40 with row_dist 105, pin_rad 3 and ball_rad 4"},
        // As the game.cfg that comes with the program writes them.
        {"rows = 12\nrow_dist = 10\npin_rad = 3000\nball_rad = 2\n", "pin_rad 3000"},
        {"rows = 12.0\nrow_dist = 1e1\nball_rad = 3\n", "ball_rad 3"},
        // Nothing changed: a value that does not convert keeps its default (start-up refuses it
        // by itself).
        {"", "rows 12 with row_dist 10, pin_rad 1.25 and ball_rad 2"},
        {"rows = 12\nrow_dist = many\n", "rows 12 with row_dist 10, pin_rad 1.25 and ball_rad 2"},
    };
    namespace k = game_keys;
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.game_cfg);
        game_config = morva::config();
        load_settings(tc.game_cfg);
        testing::internal::CaptureStderr();
        read_board_params();
        check_unusable_numbers();
        testing::internal::GetCapturedStderr();
        const BoardParams &p = board_params;
        EXPECT_EQ(name_settings({{k::rows, p.rows},
                                 {k::row_dist, p.row_dist},
                                 {k::pin_rad, p.pin_rad},
                                 {k::ball_rad, ball_rad}}),
                  tc.named);
    }
    EXPECT_EQ(name_settings({{k::drag, 1e9f}}), "drag 1e+09");
    EXPECT_EQ(name_settings({{k::rows, 2000000000}}), "rows 2000000000");
}

// Drag slows the lightest balls most: the first of the lightest materials.
TEST_F(SettingsTest, LightestBallMaterial) {
    struct Case {
        float rubber, wood, steel;
        int lightest;
    };
    const Case cases[] = {
        {0.1f, 0.15f, 0.3f, BALL_RUBBER},
        {0.3f, 0.15f, 0.1f, BALL_STEEL},
        {0.2f, 0.1f, 0.1f, BALL_WOOD},
        {0.1f, 0.1f, 0.1f, BALL_RUBBER},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.rubber << " " << tc.wood << " " << tc.steel);
        ball_mass[BALL_RUBBER] = tc.rubber;
        ball_mass[BALL_WOOD] = tc.wood;
        ball_mass[BALL_STEEL] = tc.steel;
        EXPECT_EQ(lightest_ball_material(), tc.lightest);
    }
    read_board_params();
}

// A zero-filled lock is valid before the board initialises it.
TEST(StatsTest, StartsEmptyWithAUsableLock) {
    EXPECT_EQ(stats.spawned, 0);
    EXPECT_EQ(stats.collected, 0);
    EXPECT_EQ(stats.exits, nullptr);
    EXPECT_EQ(stats.num_exits, 0);
    ASSERT_EQ(pt::pthread_mutex_lock(&stats_lock), 0);
    EXPECT_EQ(pt::pthread_mutex_unlock(&stats_lock), 0);
}

}  // namespace
