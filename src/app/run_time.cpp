#include "src/app/run_time.h"

#include "src/portability/clock.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

ClockFunc app_clock = get_time_msec;
uint32_t paused_at = 0;
uint32_t last_sample = 0;

namespace {

// The running time the world was last advanced to, in 64 bits extended by the 32-bit intervals
// (right across a wrap): a 32-bit count would wrap to 0 after 49.7 days, and the world, whose
// time only grows, would then stand still for as long again.
uint64_t advanced_to = 0;

// Running time the world will never simulate leaves the running time, as a pause does, so
// that the frames after it do not owe it.
void write_off(uint32_t ms) {
    start_time += ms;
}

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

void start_running_time(uint64_t at_ms) {
    start_time = app_clock() - static_cast<uint32_t>(at_ms);
    paused_at = 0;
    last_sample = static_cast<uint32_t>(at_ms);
    advanced_to = at_ms;
}

uint32_t advance_world(SimWorld *world, uint32_t t) {
    const uint32_t began = app_clock();
    uint32_t owed = t - static_cast<uint32_t>(advanced_to);
    if (owed > MAX_FRAME_MS) {
        write_off(owed - MAX_FRAME_MS);
        owed = MAX_FRAME_MS;
    }
    uint64_t target = advanced_to + owed;
    uint64_t slice_start = advanced_to;
    while (advanced_to != target) {
        // A millisecond of running time at a time, so that the clock is looked at between
        // steps: a slice of 8 steps can cost far more than the whole frame may take.
        if (app_clock() - began >= MAX_STEPPING_MS) {
            write_off(static_cast<uint32_t>(target - advanced_to));
            target = advanced_to;
            break;
        }
        advanced_to++;
        world->advance(advanced_to / 1000.0);
        if (advanced_to - slice_start == SLICE_MS) {
            world->remove_escaped();
            slice_start = advanced_to;
        }
    }
    if (slice_start != advanced_to) {
        world->remove_escaped();
    }
    return static_cast<uint32_t>(target);
}
