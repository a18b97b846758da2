// Comparisons and text forms shared by the math tests.
#ifndef TESTS_MATH_EXPECT_H_
#define TESTS_MATH_EXPECT_H_

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

template <class T>
std::string Text(const T &value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

inline void ExpectNear(const Vector2 &want, const Vector2 &got, float tol = 1e-6f) {
    EXPECT_NEAR(want.x, got.x, tol);
    EXPECT_NEAR(want.y, got.y, tol);
}

inline void ExpectNear(const Vector3 &want, const Vector3 &got, float tol = 1e-6f) {
    EXPECT_NEAR(want.x, got.x, tol);
    EXPECT_NEAR(want.y, got.y, tol);
    EXPECT_NEAR(want.z, got.z, tol);
}

inline void ExpectNear(const Quaternion &want, const Quaternion &got, float tol = 1e-6f) {
    EXPECT_NEAR(want.w, got.w, tol);
    ExpectNear(want.v, got.v, tol);
}

inline void ExpectNear(const Matrix4x4 &want, const Matrix4x4 &got, float tol = 1e-6f) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(want[i][j], got[i][j], tol) << "row " << i << " column " << j;
        }
    }
}

// Embedded in the identity, so the 3x3 part is compared with the same row and column labels.
inline void ExpectNear(const Matrix3x3 &want, const Matrix3x3 &got, float tol = 1e-6f) {
    ExpectNear(Matrix4x4(want), Matrix4x4(got), tol);
}

constexpr float kPi = 3.14159265f;

#endif  // TESTS_MATH_EXPECT_H_
