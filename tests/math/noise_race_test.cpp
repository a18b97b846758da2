// The first noise calls of a fresh process, made from two threads at once, must build the
// tables exactly once and never read them half-built. This binary holds no other test, so
// its first noise call is the raced one.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "math/noise.h"
#include "tests/math/noise_tables.h"

namespace {

TEST(NoiseRace, FirstCallsFromTwoThreadsBuildTheTablesOnce) {
    ASSERT_FALSE(noise_ready);
    ASSERT_EQ(1u, park_miller_state);
    std::promise<void> start;
    std::shared_future<void> go = start.get_future().share();
    float results[2] = {};
    auto first_call = [&](int k) {
        go.wait();
        results[k] = perlin_noise3(0.3f, 0.6f, 0.9f);
    };
    std::thread a(first_call, 0);
    std::thread b(first_call, 1);
    start.set_value();
    a.join();
    b.join();
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(perlin_noise3(0.3f, 0.6f, 0.9f), results[0]);
    // A second build would have drawn 1792 more numbers.
    ExpectBuiltNoiseTables();
}

}  // namespace
