// The game.cfg shipped at the repository's root names every key the program reads, each at
// the default the program has without it.
#include <gtest/gtest.h>

#include "src/settings/settings.h"

namespace {

TEST(GameCfgTest, EveryKeyStandsAtItsDefault) {
    morva::config cfg;
    ASSERT_TRUE(cfg.load(GAME_CFG));
    namespace k = game_keys;
    for (const IntSetting &s : {k::xres, k::yres, k::port, k::threads, k::rows, k::columns}) {
        SCOPED_TRACE(s.key);
        int value = s.default_value + 1;
        EXPECT_TRUE(cfg.get_int(s.key, &value));
        EXPECT_EQ(value, s.default_value);
    }
    for (const FloatSetting &s :
         {k::timestep, k::drag, k::pin_rad, k::pin_length, k::row_dist, k::pin_dist, k::ball_rad,
          k::mass_rubber, k::mass_wood, k::mass_steel, k::e_rubber, k::e_wood, k::e_steel}) {
        SCOPED_TRACE(s.key);
        float value = s.default_value + 1;
        EXPECT_TRUE(cfg.get_float(s.key, &value));
        EXPECT_EQ(value, s.default_value);
    }
    for (const BoolSetting &s : {k::fullscreen, k::border, k::sky, k::groundtex}) {
        SCOPED_TRACE(s.key);
        bool value = !s.default_value;
        EXPECT_TRUE(cfg.get_bool(s.key, &value));
        EXPECT_EQ(value, s.default_value);
    }
}

}  // namespace
