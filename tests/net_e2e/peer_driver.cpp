// Test driver, not part of the program: one peer of the network without drawing. It builds the
// world with the board's colliders, runs the server (-s [-p port]) or the client (-c host
// -p port), and steps the world as the frame does: up to the running time in whole steps,
// then the escaped balls are removed. A number setting may be given as -k key=value, as in
// game.cfg. Commands on standard input, one a line:
//   spawn N [material]   spawn balls (server), steel unless a material 0..3 is given
//   heap N               lay N steel balls at rest on the floor beneath the slots, uncounted,
//                        as balls collected long ago lie there
//   timescale F          each step simulates F times its length from now on (slow motion)
//   stats                print "stats: spawned S collected C slots n0 n1 ... balls B above A
//                        fell F outside O over M": B balls in the world, A of them above the
//                        exit slots, F balls that left the world through its lower limit so far
//                        (on a server, with the balls it keeps below the middle in every frame),
//                        O balls in the world off the board (beyond its sides or panes), and M
//                        above the middle of the board
//   quit                 clean up and leave (as does the end of the input)
// The program's console lines go to standard output, line by line.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/board/colliders.h"
#include "src/board/spawn.h"
#include "src/net/client.h"
#include "src/net/server.h"
#include "src/portability/clock.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

constexpr int POLL_MS = 5;
constexpr uint32_t MAX_FRAME_MS = 20;

int balls_fell = 0;

// Balls of the last step's snapshot below the lower limit, above the exit slots, off the board
// and above its middle.
struct BallCounts {
    int below = 0, above = 0, outside = 0, over = 0;
};
BallCounts count_balls() {
    double lower, upper;
    world->get_limits(&lower, &upper);
    BallCounts n;
    pt::pthread_mutex_lock(&world->vis_lock);
    for (int i = 0; i < world->num_vis; i++) {
        const Vector3 &p = world->vis[i].pos;
        n.below += p.y < lower;
        n.above += p.y > -ball_rad;
        n.outside +=
            std::fabs(p.x) > board_params.width / 2 || std::fabs(p.z) > board_params.pin_length / 2;
        n.over += p.y > board_middle();
    }
    pt::pthread_mutex_unlock(&world->vis_lock);
    return n;
}

void print_stats() {
    pt::pthread_mutex_lock(&stats_lock);
    std::string line = "stats: spawned " + std::to_string(stats.spawned) + " collected " +
                       std::to_string(stats.collected) + " slots";
    for (int i = 0; i < stats.num_exits; i++) {
        line += " " + std::to_string(stats.exits[i]);
    }
    pt::pthread_mutex_unlock(&stats_lock);
    const BallCounts n = count_balls();
    printf("%s balls %d above %d fell %d outside %d over %d\n", line.c_str(),
           world->get_num_balls(), n.above, balls_fell, n.outside, n.over);
}

// The stepping half of the frame: the world up to the running time t (ms) in whole steps, then
// the balls beyond its limits are removed.
void run_frame(uint32_t t) {
    double stepped_to = world->get_sim_time();
    world->advance(t / 1000.0);
    if (world->get_sim_time() != stepped_to) {  // a fresh snapshot
        balls_fell += count_balls().below;
    }
    world->remove_escaped();
}

// Rows of balls touching the floor, 4.5 apart.
void heap_on_floor(int count) {
    const float y = -2 * board_params.row_dist + ball_rad;
    for (int i = 0; i < count; i++) {
        SimBall *ball = new SimBall(Vector3(-60 + 4.5f * (i % 27), y, -4.5f + 4.5f * (i / 27 % 3)),
                                    ball_rad, ball_mass[BALL_STEEL], ball_elasticity[BALL_STEEL]);
        ball->material = BALL_STEEL;
        world->add_ball(ball);
    }
}

// False for quit.
bool run_command(const std::string &line) {
    int count = 0, material = BALL_STEEL;
    double scale = 1;
    if (sscanf(line.c_str(), "spawn %d %d", &count, &material) >= 1) {
        spawn_balls(world, count, material);
    } else if (sscanf(line.c_str(), "heap %d", &count) == 1) {
        heap_on_floor(count);
    } else if (sscanf(line.c_str(), "timescale %lf", &scale) == 1) {
        world->set_time_scale(scale);
    } else if (line == "stats") {
        print_stats();
    } else if (line == "quit") {
        return false;
    } else {
        fprintf(stderr, "unknown command: %s\n", line.c_str());
    }
    return true;
}

// Reads what standard input has ready, waiting up to wait_ms, and runs its whole lines; false
// for quit or the end of the input.
bool read_commands(std::string *pending, int wait_ms) {
    pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) {
        return true;
    }
    char buf[256];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
        return false;
    }
    pending->append(buf, n);
    for (size_t end; (end = pending->find('\n')) != std::string::npos;) {
        std::string line = pending->substr(0, end);
        pending->erase(0, end + 1);
        if (!run_command(line)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char *host = nullptr;
    int port = read_setting(game_keys::port);
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-s")) {
            server_mode = true;
        } else if (!strcmp(argv[i], "-c") && i + 1 < argc) {
            server_mode = false;
            host = argv[++i];
        } else if (!strcmp(argv[i], "-p") && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "-f") && i + 1 < argc) {
            full_world_balls = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "-k") && i + 1 < argc && strchr(argv[i + 1], '=')) {
            std::string setting = argv[++i];
            const size_t eq = setting.find('=');
            game_config.set_float(setting.substr(0, eq).c_str(),
                                  static_cast<float>(atof(setting.c_str() + eq + 1)));
        } else {
            fprintf(stderr,
                    "usage: %s -s [-p port] [-f balls] [-k key=value]... | -c host -p port [-f "
                    "balls] [-k key=value]...\n",
                    argv[0]);
            return 2;
        }
    }

    read_board_params();
    world = new SimWorld();
    world->set_gravity(Vector3(0, -980, 0));
    world->set_drag(read_setting(game_keys::drag));
    world->set_timestep(read_setting(game_keys::timestep));
    if (!create_board_colliders(world, collect_ball)) {
        return 1;
    }
    if (server_mode) {
        if (!server_start(port)) {
            return 1;
        }
        printf("listening on port: %d\n", server_port());
    } else if (!client_connect(host, port)) {
        return 1;
    }

    start_time = get_time_msec();
    uint32_t frame_time = 0;
    std::string pending;
    for (;;) {
        // Frames of at most MAX_FRAME_MS of running time, as at a steady frame rate: a run
        // slowed down (by the sanitizers) must not let a ball fall from the middle of the board
        // through the server's slots within one frame. Commands are read between any two.
        uint32_t t = get_time_msec() - start_time;
        if (!read_commands(&pending, frame_time < t ? 0 : POLL_MS)) {
            break;
        }
        frame_time = std::min(t, frame_time + MAX_FRAME_MS);
        run_frame(frame_time);
    }

    server_stop();
    client_disconnect();
    delete world;
    world = nullptr;
    free_board_colliders();
    return 0;
}
