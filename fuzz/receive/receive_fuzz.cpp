// Arbitrary bytes from a peer through the receive loop, over a socket pair, into a world with
// the board's colliders, which then runs a few hundred steps as the frame runs them. Whatever a
// peer sends, every ball stays finite and the balls stay within what the bytes could carry.
#include <sys/socket.h>
#include <unistd.h>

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
constexpr int STEPS = 300;

bool finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The client's own handling of the other types is not what is tried here.
bool ignore(const MsgHeader &, const char *) {
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fds[2];
    if (!peer_sent(data, size, MAX_INPUT, fds)) {
        return 0;
    }
    shutdown(fds[1], SHUT_WR);  // the loop's pings and answers still go through

    game_config.set_float("threads", 1);
    world = new SimWorld();
    check(create_board_colliders(world, collect_ball));
    world->set_gravity(Vector3(0, -980, 0));

    static std::atomic<bool> quit{false};
    static pt::pthread_mutex_t send_lock = nullptr;
    const PeerSide side = {&quit, &send_lock, true, nullptr, ignore};
    run_receive_loop(fds[0], side);
    close(fds[0]);
    close(fds[1]);

    const int most = static_cast<int>(size / (MSG_HEADER_SIZE + PASS_BALL_SIZE));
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
    delete world;
    world = nullptr;
    forget_collected_balls();
    free_board_colliders();
    return 0;
}
