#include "tests/net/net_fixture.h"

#include "src/board/spawn.h"
#include "src/net/client.h"
#include "src/net/server.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

Counts read_counts() {
    pt::pthread_mutex_lock(&stats_lock);
    Counts c = {stats.spawned, stats.collected,
                std::vector<int>(stats.exits, stats.exits + stats.num_exits)};
    pt::pthread_mutex_unlock(&stats_lock);
    return c;
}

int balls_in_world() {
    return world->get_num_balls();
}

std::ostream &operator<<(std::ostream &out, const Counts &c) {
    out << "spawned " << c.spawned << " collected " << c.collected << " slots";
    for (int e : c.exits) {
        out << ' ' << e;
    }
    return out;
}

void NetFixture::SetUp() {
    world = new SimWorld();
    pt::pthread_mutex_lock(&stats_lock);
    stats.exits = new int[8]();
    stats.num_exits = 8;
    stats.spawned = 0;
    stats.collected = 0;
    pt::pthread_mutex_unlock(&stats_lock);
}

void NetFixture::TearDown() {
    client_disconnect();
    server_stop();
    delete world;
    world = nullptr;
    forget_collected_balls();
    pt::pthread_mutex_lock(&stats_lock);
    delete[] stats.exits;
    stats = Stats();
    pt::pthread_mutex_unlock(&stats_lock);
}

void NetFixture::set_counts(const Counts &c) {
    pt::pthread_mutex_lock(&stats_lock);
    stats.spawned = c.spawned;
    stats.collected = c.collected;
    for (int i = 0; i < stats.num_exits; i++) {
        stats.exits[i] = c.exits[i];
    }
    pt::pthread_mutex_unlock(&stats_lock);
}
