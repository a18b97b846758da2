#include "src/app/run_time.h"

#include "src/portability/clock.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

ClockFunc app_clock = get_time_msec;
uint32_t paused_at = 0;
uint32_t last_sample = 0;

namespace {

uint32_t advanced_to = 0;  // the running time the world was last advanced to

}  // namespace

uint32_t running_time() {
    return (paused_at ? paused_at : app_clock()) - start_time;
}

bool is_paused() {
    return paused_at != 0;
}

bool toggle_pause() {
    if (paused_at) {
        start_time += app_clock() - paused_at;
        paused_at = 0;
        return false;
    }
    paused_at = app_clock();
    if (paused_at == 0) {
        paused_at = 1;  // 0 means running; a millisecond off is nothing
    }
    return true;
}

void start_running_time() {
    start_time = app_clock();
    paused_at = 0;
    last_sample = 0;
    advanced_to = 0;
}

uint32_t advance_world(SimWorld *world, uint32_t t) {
    uint32_t owed = t - advanced_to;
    if (owed > MAX_FRAME_MS) {
        uint32_t dropped = owed - MAX_FRAME_MS;
        start_time += dropped;
        t -= dropped;
    }
    while (advanced_to != t) {
        advanced_to = t - advanced_to > SLICE_MS ? advanced_to + SLICE_MS : t;
        world->advance(advanced_to / 1000.0);
        world->remove_escaped();
    }
    return t;
}
