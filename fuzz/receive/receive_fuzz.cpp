// Arbitrary bytes from a peer through the receive loop, over a socket pair, into a world with
// the board's colliders, which then runs a few steps as the frame runs them. Whatever a peer
// sends, every ball stays finite and the balls stay within what the bytes could carry and
// within the full world's count. The side is quiet (no console line per message) and its world
// full at FUZZ_FULL_WORLD balls, so that an input runs in milliseconds and a full world is
// within reach of a short input. One world serves every input, emptied after each: laying out
// a new world's broad phase for the board costs more than a whole input.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/peer_bytes.h"
#include "src/board/colliders.h"
#include "src/board/spawn.h"
#include "src/proto/protocol.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

constexpr size_t MAX_INPUT = 4096;  // fits the socket pair's buffer, and keeps the steps quick
constexpr int STEPS = 10;
constexpr int FUZZ_FULL_WORLD = 64;

bool finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The client's own handling of the other types is not what is tried here.
bool ignore(const MsgHeader &, const char *) {
    return true;
}

SimWorld *fuzz_world() {
    static SimWorld *made = [] {
        game_config.set_float("threads", 1);
        SimWorld *w = new SimWorld();
        check(create_board_colliders(w, collect_ball));
        w->set_gravity(Vector3(0, -980, 0));
        return w;
    }();
    return made;
}

// Every ball is beyond limits that cross: all leave, told to no exit callback.
void empty(SimWorld *w) {
    double lower, upper;
    w->get_limits(&lower, &upper);
    w->set_limits(HUGE_VAL, -HUGE_VAL);
    w->remove_escaped();
    w->set_limits(lower, upper);
    check(w->get_num_balls() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fds[2];
    if (!peer_sent(data, size, MAX_INPUT, fds)) {
        return 0;
    }
    shutdown(fds[1], SHUT_WR);  // the loop's pings and answers still go through

    world = fuzz_world();
    static std::atomic<bool> quit{false};
    static pt::pthread_mutex_t send_lock = nullptr;
    full_world_balls = FUZZ_FULL_WORLD;
    const PeerSide side = {&quit, &send_lock, true, nullptr, ignore, true};
    run_receive_loop(fds[0], side);
    close(fds[0]);
    close(fds[1]);

    const int most =
        std::min(static_cast<int>(size / (MSG_HEADER_SIZE + PASS_BALL_SIZE)), FUZZ_FULL_WORLD);
    check(world->get_num_balls() <= most);
    for (int i = 0; i < STEPS; i++) {
        world->step(world->get_timestep());
        world->remove_escaped();
        check(world->get_num_balls() <= most);
        world->update_vis();
        pt::pthread_mutex_lock(&world->vis_lock);
        for (int k = 0; k < world->num_vis; k++) {
            check(finite(world->vis[k].pos));
        }
        pt::pthread_mutex_unlock(&world->vis_lock);
    }
    empty(world);
    forget_collected_balls();
    return 0;
}
