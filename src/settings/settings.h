// The program's settings, read from game.cfg, and its process-wide state.
#ifndef SETTINGS_SETTINGS_H_
#define SETTINGS_SETTINGS_H_

#include <cstdint>
#include <initializer_list>
#include <string>

#include "morva/src/base/config.h"

class SimWorld;
class LoadGraph;
namespace morva {
class scene;
class texture;
}  // namespace morva

// Filled from game.cfg at start-up; made before main and destroyed after the exit handlers
// registered later (the program's clean-up among them).
extern morva::config game_config;

extern int xres, yres;   // window size, also the overlay's aspect
extern bool fullscreen;  // game mode at xres x yres instead of a window
extern float timestep;   // the world's fixed step, seconds
extern bool server_mode;
extern SimWorld *world;
extern morva::scene *main_scene;
extern int font_id;
extern bool show_border;
extern morva::texture *border_tex;
extern LoadGraph *load_graphs;  // one per worker thread
extern int num_load_graphs;
extern uint32_t start_time;  // clock at the end of start-up, ms

// A game.cfg key with the default it keeps when missing or when its value does not convert.
// A value that stands in game.cfg but does not convert is never passed over in silence: every
// number the program reads has a range that start-up refuses outside of, so a number that does
// not convert is kept for start-up to refuse (check_unusable_numbers); a truth value that does
// not convert is warned about as it is read, and the default is used.
struct IntSetting {
    const char *key;
    int default_value;
};
struct FloatSetting {
    const char *key;
    float default_value;
};
struct BoolSetting {
    const char *key;
    bool default_value;
};

// Every key the program reads, each in one place with its default.
namespace game_keys {
inline constexpr IntSetting xres{"xres", 800};
inline constexpr IntSetting yres{"yres", 600};
inline constexpr BoolSetting fullscreen{"fullscreen", false};
inline constexpr FloatSetting timestep{"timestep", 0.0025f};
inline constexpr FloatSetting drag{"drag", 0.0f};
inline constexpr BoolSetting border{"border", true};
inline constexpr IntSetting port{"port", 1234};
inline constexpr IntSetting threads{"threads", 0};  // 0: one worker per processor
inline constexpr IntSetting rows{"rows", 12};
inline constexpr IntSetting columns{"columns", 10};
inline constexpr FloatSetting pin_rad{"pin_rad", 1.25f};
inline constexpr FloatSetting pin_length{"pin_length", 20.0f};
inline constexpr FloatSetting row_dist{"row_dist", 10.0f};
inline constexpr FloatSetting pin_dist{"pin_dist", 10.0f};
inline constexpr FloatSetting ball_rad{"ball_rad", 2.0f};
inline constexpr FloatSetting mass_rubber{"mass_rubber", 0.1f};
inline constexpr FloatSetting mass_wood{"mass_wood", 0.15f};
inline constexpr FloatSetting mass_steel{"mass_steel", 0.3f};
inline constexpr FloatSetting e_rubber{"e_rubber", 0.95f};
inline constexpr FloatSetting e_wood{"e_wood", 0.75f};
inline constexpr FloatSetting e_steel{"e_steel", 0.4f};
inline constexpr BoolSetting sky{"sky", true};
inline constexpr BoolSetting groundtex{"groundtex", true};
}  // namespace game_keys

// The key's value from game_config, or its default.
int read_setting(const IntSetting &setting);
float read_setting(const FloatSetting &setting);
bool read_setting(const BoolSetting &setting);

// Whether game.cfg gives the key a value, whatever it is; a key it leaves out keeps its default.
bool setting_is_set(const char *key);

// A setting as start-up read it, for a refusal or a warning to name: its key, its value, and
// whether it is changed, that is, game.cfg sets it to a value other than its default. The
// defaults pass every rule, so a setting at its default is never the one at fault, even where
// game.cfg writes it out (the game.cfg that comes with the program writes out every key).
struct SettingValue {
    SettingValue(const IntSetting &setting, int value);
    SettingValue(const FloatSetting &setting, float value);

    const char *key;
    double value;
    bool is_int;
    bool changed;
};

// "key value" of each changed setting of those a rule reads, in the order given, the first
// joined to the rest by " with " and the last by " and " ("rows 40 with row_dist 105 and
// pin_rad 3"); every one of them when none is changed (only where code, not game.cfg, set
// them).
std::string name_settings(std::initializer_list<SettingValue> settings);

// False, with one line on standard error for each, when a number read so far stood in
// game.cfg with a value that did not convert (not a number, or for an int a number beyond the
// int range): start-up refuses those as it refuses a value out of range. Each such key is told
// once, however often it was read, and then forgotten.
bool check_unusable_numbers();

// xres, yres, fullscreen and timestep from game_config, as start-up reads them before it
// opens the window.
void read_window_settings();

// The window system carries a window's size in 16 bits and its coordinates in signed 16 bits:
// a larger side wraps around (70000 makes a window 4464 wide), and past 32767 no coordinate
// reaches the window's far pixels.
constexpr int MAX_WINDOW_SIDE = 32767;

// False, with one line on standard error for each side outside 1..MAX_WINDOW_SIDE, when xres
// or yres cannot be a window: start-up refuses them before it makes one.
bool check_window_size();

#endif  // SETTINGS_SETTINGS_H_
