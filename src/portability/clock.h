// The program's wall clock: a millisecond counter from an arbitrary origin, and a sleep.
#ifndef SRC_PORTABILITY_CLOCK_H
#define SRC_PORTABILITY_CLOCK_H

#include <cstdint>
#include <ctime>

// Milliseconds of the monotonic clock, wrapping to 0 after 2^32 ms (about 49.7 days).
// Measure an interval as later - earlier in uint32_t: that stays right across one wrap.
uint32_t get_time_msec();

// A clock reading in milliseconds, truncated to 32 bits as get_time_msec gives it.
uint32_t time_msec_of(const timespec &time);

// Suspends the calling thread for at least n milliseconds, signals or not.
void sleep_msec(unsigned n);

#endif
