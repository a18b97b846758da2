// Component-wise comparisons of vectors for the library's tests.
#ifndef TESTS_MORVA_MESH_EXPECT_VEC_H_
#define TESTS_MORVA_MESH_EXPECT_VEC_H_

#include <gtest/gtest.h>

#include "math/vector.h"

inline void expect_vec(const Vector3 &v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

#endif  // TESTS_MORVA_MESH_EXPECT_VEC_H_
