/*
 * Turns monotonic clock readings into a 32-bit millisecond count, and sleeps on that same clock
 * for the whole requested number of milliseconds.
 */
#include "src/portability/clock.h"

#include <cerrno>

uint32_t time_msec_of(const timespec &time) {
    const uint64_t msec =
        static_cast<uint64_t>(time.tv_sec) * 1000u + static_cast<uint64_t>(time.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(msec);
}

uint32_t get_time_msec() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return time_msec_of(now);
}

void sleep_msec(unsigned n) {
    timespec remaining;
    remaining.tv_sec = n / 1000;
    // For n = 1500 this gives 1 s and 500000000 ns.
    remaining.tv_nsec = static_cast<long>(n % 1000) * 1000000;
    // A signal cuts the sleep short; sleep the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
    }
}
