// The running time of the program, pauses excluded, and the world's stepping up to it.
//
// Running time t = (paused_at when paused, else the clock now) - start_time, in wrapping
// 32-bit milliseconds; resuming moves start_time forward by the pause's length. Only intervals
// of it are taken (right across a wrap); the world is stepped to a count of its own that does
// not wrap, extended by those intervals, so it keeps going past 2^32 ms (49.7 days). The world is
// advanced in slices of at most SLICE_MS with the escaped balls removed after each, so that
// a long frame cannot carry a ball across the middle of the board and through a slot before
// it is handed to the peer. One frame simulates at most MAX_FRAME_MS of running time, and
// stops stepping once it has spent MAX_STEPPING_MS by the clock (looked at between steps): when
// the steps cost more than the time they simulate (a crowded world, a flood of balls from the
// peer), the running time not simulated is written off (start_time moves forward as for a
// pause), so the simulation runs slower than the clock instead of owing ever more steps, and
// the window keeps drawing several frames a second.
//
// Main thread only.
#ifndef SRC_APP_RUN_TIME_H_
#define SRC_APP_RUN_TIME_H_

#include <cstdint>

class SimWorld;

constexpr uint32_t SLICE_MS = 20;
constexpr uint32_t MAX_FRAME_MS = 100;
constexpr uint32_t MAX_STEPPING_MS = 100;

// The clock the running time is read from; tests replace it.
using ClockFunc = uint32_t (*)();
extern ClockFunc app_clock;

extern uint32_t paused_at;    // clock value when the pause began; 0 = running
extern uint32_t last_sample;  // running time of the last load-graph sample

uint32_t running_time();
bool is_paused();
// Pauses or resumes; true when now paused.
bool toggle_pause();

// Starts the running time at at_ms now, running, with the world stepped to it: at 0 for the
// program; later for a test of a program that has run for weeks.
void start_running_time(uint64_t at_ms = 0);

// Advances the world towards the running time t in slices, at most MAX_FRAME_MS beyond the
// last call and for at most about MAX_STEPPING_MS of the clock, and returns the running time
// actually reached (t, or less when some was written off).
uint32_t advance_world(SimWorld *world, uint32_t t);

#endif  // SRC_APP_RUN_TIME_H_
