// What the noise tables hold once built, checked by the noise tests and by the race test.
#ifndef TESTS_MATH_NOISE_TABLES_H_
#define TESTS_MATH_NOISE_TABLES_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "math/noise.h"

// 16807^k mod (2^31 - 1) by plain 64-bit arithmetic: the generator's state after k draws
// from state 1, worked out without Schrage's decomposition.
inline std::uint32_t MinimalStandardPower(int k) {
    const std::uint64_t modulus = 2147483647;
    std::uint64_t result = 1;
    for (int i = 0; i < k; i++) {
        result = result * 16807 % modulus;
    }
    return static_cast<std::uint32_t>(result);
}

inline void ExpectBuiltNoiseTables() {
    ASSERT_TRUE(noise_ready);
    const int perm_head[] = {184, 10, 7, 191, 132, 255, 88, 98};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(perm_head[i], noise_perm[i]) << i;
    }
    const float grad1_head[] = {0.65234375f, -0.15625f, -0.453125f, 0.59375f};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(grad1_head[i], noise_grad1[i]) << i;
    }
    bool seen[256] = {};
    for (int i = 0; i < 256; i++) {
        ASSERT_TRUE(noise_perm[i] >= 0 && noise_perm[i] < 256) << i;
        EXPECT_FALSE(seen[noise_perm[i]]) << "repeated " << noise_perm[i];
        seen[noise_perm[i]] = true;
        EXPECT_NEAR(1, noise_grad2[i].length(), 1e-6f) << i;
        EXPECT_NEAR(1, noise_grad3[i].length(), 1e-6f) << i;
    }
    for (int i = 0; i < 258; i++) {
        EXPECT_EQ(noise_perm[i], noise_perm[256 + i]) << i;
        EXPECT_EQ(noise_grad1[i], noise_grad1[256 + i]) << i;
        EXPECT_EQ(noise_grad2[i].y, noise_grad2[256 + i].y) << i;
        EXPECT_EQ(noise_grad3[i].z, noise_grad3[256 + i].z) << i;
    }
    // Six draws for each of the 256 gradients, then one for each of the 256 exchanges.
    EXPECT_EQ(MinimalStandardPower(256 * 6 + 256), park_miller_state);
}

#endif  // TESTS_MATH_NOISE_TABLES_H_
