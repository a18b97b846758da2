/*
 * Adds new balls above the board and counts the balls that reach the slots. spawn_balls makes each
 * ball, has place_ball draw random spots in the slab until the ball touches nothing, then gives it
 * its material, adds it to the world, counts it under stats_lock and announces it. collect_ball,
 * called by the slot triggers, hands the counting to the statistics and reports each newly counted
 * ball.
 */
#include "src/board/spawn.h"

#include <cstdio>
#include <cstdlib>

#include "src/board/colliders.h"
#include "src/net/client.h"
#include "src/net/server.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/sim/world.h"

namespace {

// Draws spots until the ball touches nothing; false when none turns up.
bool place_ball(SimWorld *world, SimBall *ball, ContactList *tmp_list) {
    // Width less one ball diameter keeps every centre drawn a full radius inside the sides: width
    // 100, ball_rad 5 gives x from -45 to 45.
    const float xr = board_params.width - 2 * ball_rad;
    const float zr = board_params.pin_length - 2 * ball_rad;
    for (int attempt = 0; attempt < MAX_SPAWN_ATTEMPTS; attempt++) {
        ball->pos.x = frand(xr) - xr / 2;
        ball->pos.y = board_params.height + ball_rad + frand(SPAWN_SLAB);
        ball->pos.z = frand(zr) - zr / 2;
        tmp_list->clear();
        if (world->find_contacts(ball, tmp_list, false) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

float frand(float max) {
    // rand() / RAND_MAX lies in 0..1, both ends included.
    return rand() * max / static_cast<float>(RAND_MAX);
}

void spawn_balls(SimWorld *world, int count, int material) {
    ContactList tmp_list;
    for (int i = 0; i < count; i++) {
        // Mass and elasticity are overwritten from the material's tables once a spot is found.
        SimBall *ball = new SimBall(Vector3(0, 0, 0), ball_rad, 1.0, 1.0);
        new_ball_made(ball);
        if (!place_ball(world, ball, &tmp_list)) {
            delete ball;
            fprintf(stderr, "no free spot above the board: %d balls not spawned\n", count - i);
            return;
        }
        int m = material == BALL_RANDOM ? rand() % NUM_BALL_MATERIALS : material;
        ball->material = m;
        ball->mass = ball_mass[m];
        ball->elasticity = ball_elasticity[m];
        world->add_ball(ball);

        // stats is also read by the drawing, under this same lock.
        pt::pthread_mutex_lock(&stats_lock);
        count_up(&stats.spawned);
        pt::pthread_mutex_unlock(&stats_lock);
        server_send_spawn();
    }
}

bool collect_ball(SimStaticObj *, SimBall *ball, Contact *, void *data) {
    int slot = count_collected_ball(ball, static_cast<int *>(data));
    if (slot >= 0) {
        client_send_collect(slot);
    }
    return false;
}
