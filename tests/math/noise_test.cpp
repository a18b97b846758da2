#include "math/noise.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/math/noise_tables.h"

namespace {

TEST(Noise, ParkMillerSequence) {
    unsigned int state = 1;
    EXPECT_EQ(16807, park_miller_rand_r(&state));  // below 32768, so the state itself
    EXPECT_EQ(16807u, state);
    EXPECT_EQ(282475249 % 32768, park_miller_rand_r(&state));  // 16807^2 fits below 2^31 - 1
    EXPECT_EQ(282475249u, state);
    for (int k = 3; k <= 20; k++) {
        int got = park_miller_rand_r(&state);
        EXPECT_EQ(MinimalStandardPower(k), state) << k;
        EXPECT_EQ(static_cast<int>(MinimalStandardPower(k) % 32768), got) << k;
    }
    // State 0 would stay 0 forever: it restarts from 123459876.
    state = 0;
    unsigned int restarted = 123459876;
    EXPECT_EQ(park_miller_rand_r(&restarted), park_miller_rand_r(&state));
    EXPECT_EQ(static_cast<unsigned int>(123459876ull * 16807 % 2147483647), state);
}

TEST(Noise, TablesAfterTheFirstCall) {
    perlin_noise1(0.5f);
    ExpectBuiltNoiseTables();
    // park_miller_rand steps the module's own state.
    unsigned int saved = park_miller_state;
    unsigned int copy = saved;
    EXPECT_EQ(park_miller_rand_r(&copy), park_miller_rand());
    EXPECT_EQ(copy, park_miller_state);
    park_miller_state = saved;
}

TEST(Noise, ZeroAtLatticePoints) {
    EXPECT_EQ(0, perlin_noise1(3));
    EXPECT_EQ(0, perlin_noise1(-4100));  // below -4096: negative cell numbers still wrap
    EXPECT_EQ(0, perlin_noise2(1, -2));
    EXPECT_EQ(0, perlin_noise3(-5, 7, 100));
    EXPECT_EQ(0, fbm3(1, 2, 3, 4));
    // Between lattice points the noise is not flat, and stays within its bounds.
    EXPECT_NE(0, perlin_noise1(3.5f));
    for (float x = -4096; x < 4500; x += 37.3f) {
        EXPECT_LT(std::fabs(perlin_noise3(x, x * 0.5f, 0.25f)), 1) << x;
    }
    // Below -4096 the cell offsets lie in -1 to 0 and -2 to -1: unusual values, but read from
    // inside the tables.
    for (float x = -4500; x < -4096; x += 3.7f) {
        EXPECT_TRUE(std::isfinite(perlin_noise3(x, x * 0.5f, -4200.25f))) << x;
    }
}

TEST(Noise, OneDimensionalCellWorkedByHand) {
    perlin_noise1(0);  // builds the tables read below
    // At x = 0.5: t = 4096.5, cell 4096 (index 0), offsets 0.5 and -0.5, weight 0.5, so the
    // noise is the mean of 0.5 g(perm[0]) and -0.5 g(perm[1]).
    float want = 0.5f * (0.5f * noise_grad1[noise_perm[0]] - 0.5f * noise_grad1[noise_perm[1]]);
    EXPECT_FLOAT_EQ(want, perlin_noise1(0.5f));
    // Period 256 along each axis.
    EXPECT_EQ(perlin_noise2(0.3f, 0.7f), perlin_noise2(256.3f, 0.7f));
}

TEST(Noise, ContinuousAcrossCellFaces) {
    const float z = 3;
    float below = perlin_noise3(0.3f, 0.6f, z - 1.0f / 1024);
    float at = perlin_noise3(0.3f, 0.6f, z);
    float above = perlin_noise3(0.3f, 0.6f, z + 1.0f / 1024);
    EXPECT_NEAR(at, below, 2e-3f);
    EXPECT_NEAR(at, above, 2e-3f);
}

TEST(Noise, FractalSums) {
    const float x = 1.37f, y = -2.21f, z = 0.58f;
    EXPECT_EQ(0, fbm1(x, 0));
    EXPECT_EQ(0, turbulence1(x, 0));
    EXPECT_EQ(perlin_noise1(x), fbm1(x, 1));
    EXPECT_FLOAT_EQ(
        perlin_noise2(x, y) + perlin_noise2(2 * x, 2 * y) / 2 + perlin_noise2(4 * x, 4 * y) / 4,
        fbm2(x, y, 3));
    EXPECT_FLOAT_EQ(
        std::fabs(perlin_noise3(x, y, z)) + std::fabs(perlin_noise3(2 * x, 2 * y, 2 * z)) / 2,
        turbulence3(x, y, z, 2));
    for (float t = -3; t < 3; t += 0.37f) {
        EXPECT_GE(turbulence1(t, 5), 0);
        EXPECT_GE(turbulence2(t, -t, 5), 0);
        EXPECT_GE(turbulence3(t, 1, -t, 5), 0);
        EXPECT_GE(turbulence1(t, 3), std::fabs(fbm1(t, 3)));
        EXPECT_GE(turbulence2(t, 0.5f, 3), std::fabs(fbm2(t, 0.5f, 3)));
        EXPECT_GE(turbulence3(t, 0.5f, 2, 3), std::fabs(fbm3(t, 0.5f, 2, 3)));
    }
}

// Converting a float beyond the int range (or NaN) to int is undefined: coordinates that huge
// are lattice points, and non-finite ones give NaN.
TEST(Noise, HugeAndNonFiniteCoordinates) {
    EXPECT_EQ(0, perlin_noise1(3e9f));
    EXPECT_EQ(0, perlin_noise1(-3e9f));
    EXPECT_EQ(0, perlin_noise1(1e30f));
    // 2^32 - 4096 puts t at 2^32, cell index 0: the same as x = -4096, where t is 0.
    EXPECT_EQ(perlin_noise2(-4096, 0.5f), perlin_noise2(4294963200.0f, 0.5f));
    EXPECT_EQ(perlin_noise3(-4096, 0.5f, 0.25f), perlin_noise3(-4294971392.0f, 0.5f, 0.25f));
    EXPECT_NE(0, perlin_noise2(-4096, 0.5f));
    EXPECT_TRUE(std::isnan(perlin_noise1(NAN)));
    EXPECT_TRUE(std::isnan(perlin_noise2(0.5f, INFINITY)));
    EXPECT_TRUE(std::isnan(perlin_noise3(0.5f, 0.5f, -INFINITY)));
    EXPECT_TRUE(std::isnan(fbm1(NAN, 3)));
}

}  // namespace
