/*
 * Reads game.cfg through the typed settings, each falling back to its key's default. Numbers that
 * stand in the file but do not convert are gathered in unusable_numbers, at most once per key.
 * check_unusable_numbers later prints them, empties the list and reports whether it was empty.
 * Truth values that do not convert are warned about at once instead. SettingValue and
 * name_settings let a refusal name only the settings that game.cfg changed.
 */
#include "src/settings/settings.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

morva::config game_config;

// The settings read from game.cfg start at their keys' defaults.
int xres = game_keys::xres.default_value;
int yres = game_keys::yres.default_value;
bool fullscreen = game_keys::fullscreen.default_value;
float timestep = game_keys::timestep.default_value;
bool server_mode = true;
SimWorld *world = nullptr;
morva::scene *main_scene = nullptr;
int font_id = 0;
bool show_border = game_keys::border.default_value;
morva::texture *border_tex = nullptr;
LoadGraph *load_graphs = nullptr;
int num_load_graphs = 0;
uint32_t start_time = 0;

namespace {

// A number key whose value stood in game.cfg and did not convert, with its text and why.
struct UnusableNumber {
    std::string key;
    std::string text;
    const char *why;
};

std::vector<UnusableNumber> unusable_numbers;

// A missing key is no fault: it keeps its default.
void note_unusable_number(const char *key, const char *why) {
    std::string text;
    if (!game_config.get_string(key, &text)) {
        return;
    }
    // A key read by two start-up steps still gives only one line.
    for (const UnusableNumber &unusable : unusable_numbers) {
        if (unusable.key == key) {
            return;
        }
    }
    unusable_numbers.push_back({key, text, why});
}

}  // namespace

bool setting_is_set(const char *key) {
    std::string text;
    return game_config.get_string(key, &text);
}

SettingValue::SettingValue(const IntSetting &setting, int value)
    : key(setting.key),
      value(value),
      is_int(true),
      changed(setting_is_set(setting.key) && value != setting.default_value) {}

SettingValue::SettingValue(const FloatSetting &setting, float value)
    : key(setting.key),
      value(value),
      is_int(false),
      changed(setting_is_set(setting.key) && value != setting.default_value) {}

std::string name_settings(std::initializer_list<SettingValue> settings) {
    // A first pass picks the mode: if any setting is changed, only the changed ones are named;
    // otherwise all of them are.
    bool any_changed = false;
    for (const SettingValue &setting : settings) {
        any_changed = any_changed || setting.changed;
    }
    std::vector<std::string> named;
    for (const SettingValue &setting : settings) {
        if (setting.changed || !any_changed) {
            // 32 bytes hold any int printed with %d and any double printed with %g.
            char value[32];
            if (setting.is_int) {
                snprintf(value, sizeof value, "%d", static_cast<int>(setting.value));
            } else {
                snprintf(value, sizeof value, "%g", setting.value);
            }
            named.push_back(std::string(setting.key) + " " + value);
        }
    }
    std::string text;
    for (size_t i = 0; i < named.size(); i++) {
        if (i > 0) {
            // i == 1 is tested first, so two names give "a with b", three give "a with b and c",
            // and four give "a with b, c and d".
            text += i == 1 ? " with " : i + 1 == named.size() ? " and " : ", ";
        }
        text += named[i];
    }
    return text;
}

int read_setting(const IntSetting &setting) {
    int value = setting.default_value;
    if (!game_config.get_int(setting.key, &value)) {
        float number;
        // get_int fails both on text and on an integer beyond int range; a float reading that
        // succeeds and is not NaN tells the two apart for the message. A missing key fails here
        // too, but note_unusable_number ignores it.
        const bool is_number = game_config.get_float(setting.key, &number) && !std::isnan(number);
        note_unusable_number(
            setting.key, is_number ? "a number outside -2147483648..2147483647" : "not a number");
    }
    return value;
}

float read_setting(const FloatSetting &setting) {
    float value = setting.default_value;
    if (!game_config.get_float(setting.key, &value)) {
        note_unusable_number(setting.key, "not a number");
    }
    return value;
}

bool read_setting(const BoolSetting &setting) {
    bool value = setting.default_value;
    std::string text;
    // Only a key that is present but not a truth value warns; a missing key keeps its default
    // silently. Unlike a number, it is not kept for start-up to refuse.
    if (!game_config.get_bool(setting.key, &value) && game_config.get_string(setting.key, &text)) {
        fprintf(stderr,
                "game.cfg: warning: %s \"%s\" is not a truth value (true, false, yes, no or a "
                "number): the default %s is used\n",
                setting.key, text.c_str(), setting.default_value ? "true" : "false");
    }
    return value;
}

bool check_unusable_numbers() {
    for (const UnusableNumber &unusable : unusable_numbers) {
        fprintf(stderr, "game.cfg: %s \"%s\" refused: %s\n", unusable.key.c_str(),
                unusable.text.c_str(), unusable.why);
    }
    const bool ok = unusable_numbers.empty();
    // Clearing the list means a later call reports only keys read since then, and returns true
    // when there are none.
    unusable_numbers.clear();
    return ok;
}

void read_window_settings() {
    xres = read_setting(game_keys::xres);
    yres = read_setting(game_keys::yres);
    fullscreen = read_setting(game_keys::fullscreen);
    timestep = read_setting(game_keys::timestep);
}

bool check_window_size() {
    struct Side {
        const IntSetting &setting;
        int value;
        const char *name;
    };
    const Side sides[] = {{game_keys::xres, xres, "width"}, {game_keys::yres, yres, "height"}};
    bool ok = true;
    // The loop goes on after the first failure, so each bad side gets its own line: xres 40000
    // with yres 0 prints two lines, while 32767 passes.
    for (const Side &side : sides) {
        if (side.value < 1 || side.value > MAX_WINDOW_SIDE) {
            fprintf(stderr, "game.cfg: %s %d refused: a window's %s lies in 1..%d pixels\n",
                    side.setting.key, side.value, side.name, MAX_WINDOW_SIDE);
            ok = false;
        }
    }
    return ok;
}
