// A clock the tests set by hand, for the program's running time.
#ifndef TESTS_APP_FAKE_CLOCK_H_
#define TESTS_APP_FAKE_CLOCK_H_

#include <cstdint>

inline uint32_t fake_now = 1000;
inline uint32_t read_fake_clock() {
    return fake_now;
}

#endif  // TESTS_APP_FAKE_CLOCK_H_
