#include "src/settings/settings.h"

#include <cstdio>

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

int read_setting(const IntSetting &setting) {
    int value = setting.default_value;
    game_config.get_int(setting.key, &value);
    return value;
}

float read_setting(const FloatSetting &setting) {
    float value = setting.default_value;
    game_config.get_float(setting.key, &value);
    return value;
}

bool read_setting(const BoolSetting &setting) {
    bool value = setting.default_value;
    game_config.get_bool(setting.key, &value);
    return value;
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
    for (const Side &side : sides) {
        if (side.value < 1 || side.value > MAX_WINDOW_SIDE) {
            fprintf(stderr, "game.cfg: %s %d refused: a window's %s lies in 1..%d pixels\n",
                    side.setting.key, side.value, side.name, MAX_WINDOW_SIDE);
            ok = false;
        }
    }
    return ok;
}
