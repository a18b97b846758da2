// The math tests' vector comparison, with the expected vector given by its components.
#ifndef TESTS_MORVA_MESH_EXPECT_VEC_H_
#define TESTS_MORVA_MESH_EXPECT_VEC_H_

#include "math/vector.h"
#include "tests/math/expect.h"

inline void expect_vec(const Vector3 &v, float x, float y, float z, float eps = 1e-5f) {
    ExpectNear(Vector3(x, y, z), v, eps);
}

#endif  // TESTS_MORVA_MESH_EXPECT_VEC_H_
