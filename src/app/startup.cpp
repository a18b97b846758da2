#include "src/app/startup.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

#include "morva/src/opengl/library.h"
#include "morva/src/scene/light.h"
#include "morva/src/scene/scene.h"
#include "morva/src/texture/texture_cache.h"
#include "src/app/args.h"
#include "src/app/frame.h"
#include "src/app/input.h"
#include "src/app/run_time.h"
#include "src/board/board.h"
#include "src/board/colliders.h"
#include "src/draw/load_graph.h"
#include "src/draw/text.h"
#include "src/glut/gxglut.h"
#include "src/net/client.h"
#include "src/net/server.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

constexpr const char *WINDOW_TITLE = "Tumbra Box";
constexpr const char *FONT_PATH = "data/kerkis.pfb";
constexpr int FONT_PIXELS = 32;
constexpr int LOAD_GRAPH_SAMPLES = 64;

const Vector3 LIGHT_POS(200, 200, 400);
const Vector4 LIGHT_COLOUR(1, 1, 1, 1);
const Vector3 GRAVITY(0, -980, 0);

// The command line: the host must outlive the client, which reconnects with it.
Options options;

// False, with a line on standard error, when the window system makes no window (it has
// printed why): nothing could be drawn, and the library would find no GL context.
bool open_window() {
    glut::glutInitDisplayMode(glut::GLUT_RGB | glut::GLUT_DOUBLE | glut::GLUT_DEPTH);
    int made;
    if (fullscreen) {
        char game_mode_str[32];
        snprintf(game_mode_str, sizeof game_mode_str, "%dx%d", xres, yres);
        glut::glutGameModeString(game_mode_str);
        made = glut::glutEnterGameMode();
    } else {
        made = glut::glutCreateWindow(WINDOW_TITLE);
    }
    if (!made) {
        fprintf(stderr, "failed to create the window\n");
        return false;
    }
    glut::glutDisplayFunc(display);
    glut::glutReshapeFunc(reshape);
    glut::glutKeyboardFunc(keyboard);
    glut::glutMouseFunc(mouse);
    glut::glutMotionFunc(motion);
    glut::glutIdleFunc(idle);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    return true;
}

// One graph per worker, in a column at the right-hand side of the overlay.
void create_load_graphs() {
    num_load_graphs = world->pool.get_num_threads();
    load_graphs = new LoadGraph[num_load_graphs];
    Vector2 pos(0.9f * static_cast<float>(xres) / static_cast<float>(yres), 0.87f);
    Vector2 sz(0.2f, 0.1f);
    for (int i = 0; i < num_load_graphs; i++) {
        load_graphs[i].init(i, &world->pool, LOAD_GRAPH_SAMPLES);
        load_graphs[i].set_position(pos);
        load_graphs[i].set_size(sz);
        pos.y -= 1.1f * sz.y;
    }
}

}  // namespace

bool init(int argc, char **argv) {
    options = Options();
    game_config.load("game.cfg");  // a missing file leaves every default, and says so
    read_window_settings();
    glut::glutInitWindowSize(xres, yres);  // only kept until the window is made
    glut::glutInit(&argc, argv);
    if (!parse_args(argc, argv, &options)) {
        return false;
    }
    server_mode = options.server_mode;
    // Settings that cannot make a window, a board, a step or a port are refused before any
    // window is made.
    read_board_params();
    const float drag = read_setting(game_keys::drag);
    const int threads = read_setting(game_keys::threads);  // the world reads it again
    int port_setting = game_keys::port.default_value;
    if (!options.port_given) {
        port_setting = read_setting(game_keys::port);  // -p decides: the setting is not read
    }
    int port;
    bool settings_ok = check_unusable_numbers();  // every number the program uses is read now
    settings_ok = check_window_size() && settings_ok;
    settings_ok = SimWorld::check_timestep(timestep) && settings_ok;
    const int lightest = lightest_ball_material();
    settings_ok = SimWorld::check_drag({game_keys::drag, drag}, {game_keys::timestep, timestep},
                                       {*BALL_MASS_SETTINGS[lightest], ball_mass[lightest]}) &&
                  settings_ok;
    settings_ok = SimWorld::check_threads(threads) && settings_ok;
    settings_ok = check_board_params() && settings_ok;
    settings_ok = choose_port(options, port_setting, &port) && settings_ok;
    if (!settings_ok) {
        return false;
    }
    if (!open_window()) {
        return false;
    }

    if (!morva::init_library()) {
        return false;
    }
    main_scene = new morva::scene;
    main_scene->add_light(new morva::light(LIGHT_POS, LIGHT_COLOUR));

    world = new SimWorld;
    if (!create_board(main_scene, world)) {
        return false;
    }
    install_collider_drawing();
    world->set_gravity(GRAVITY);
    world->set_drag(drag);
    if (!world->set_timestep(timestep)) {
        return false;
    }

    font_id = create_font(FONT_PATH, FONT_PIXELS);
    if (!font_id) {
        fprintf(stderr, "failed to load font\n");
        return false;
    }
    show_border = read_setting(game_keys::border);
    border_tex = morva::get_texture("border.png", 0);  // null: no border is drawn
    create_load_graphs();

    if (server_mode) {
        if (!server_start(port)) {
            fprintf(stderr, "server init failed, won't be able to accept connections\n");
        }
    } else if (!client_connect(options.host, port)) {
        return false;
    }
    start_running_time();
    return true;
}

void cleanup() {
    server_stop();
    client_disconnect();
    delete[] load_graphs;
    load_graphs = nullptr;
    num_load_graphs = 0;
    delete_font(font_id);
    delete main_scene;
    main_scene = nullptr;
    delete world;
    world = nullptr;
    morva::cleanup_library();
}

int app_main(int argc, char **argv) {
    if (!init(argc, argv)) {
        return 1;
    }
    atexit(cleanup);
    glut::glutMainLoop();
    return 0;
}
