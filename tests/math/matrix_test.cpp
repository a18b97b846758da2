/*
 * Checks the 4x4 and 3x3 matrix types: what the compiler can prove (a constant identity, a packed
 * layout, no implicit conversion between the two sizes, compound operators that return void),
 * element and row/column access, arithmetic, transform builders, rotations, inversion and the text
 * form. Results are compared through Text() strings or ExpectNear from expect.h, with tolerance 0
 * where float arithmetic is exact. Constructor arguments are in row-major order, a vector is
 * multiplied as a column on the right, and translation sits in the last column. Each builder
 * multiplies onto the right of the current matrix, so the transform added last acts first on a
 * point.
 */
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <type_traits>

#include "tests/math/expect.h"

namespace {

// Constant-initialised: usable while other globals are still being built.
static_assert(Matrix4x4::identity.m[0][0] == 1 && Matrix4x4::identity.m[3][3] == 1 &&
              Matrix4x4::identity.m[0][3] == 0);
static_assert(Matrix3x3::identity.m[2][2] == 1 && Matrix3x3::identity.m[2][0] == 0);
static_assert(Matrix4x4().m[1][1] == 1 && Matrix3x3().m[0][1] == 0);
// Exactly 16 and 9 floats, with no padding or extra members.
static_assert(sizeof(Matrix4x4) == 16 * sizeof(float) && sizeof(Matrix3x3) == 9 * sizeof(float));
static_assert(!std::is_convertible_v<Matrix4x4, Matrix3x3>);
static_assert(!std::is_convertible_v<Matrix3x3, Matrix4x4>);
// Compound operators and builders return void, so they cannot be chained.
static_assert(std::is_void_v<decltype(std::declval<Matrix4x4 &>() *= Matrix4x4())>);
static_assert(std::is_void_v<decltype(std::declval<Matrix3x3 &>() += Matrix3x3())>);
static_assert(std::is_void_v<decltype(std::declval<Matrix4x4 &>().translate(Vector3()))>);

// A matrix is built before main from another translation unit's constant: must be identity.
const Matrix4x4 built_during_static_init;

Matrix4x4 Diagonal(float a, float b, float c, float d) {
    return Matrix4x4(a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d);
}

TEST(Matrix, ConstructionAndAccess) {
    // The global was built during static initialisation, yet it must print the same as the
    // identity.
    EXPECT_EQ(Text(Matrix4x4::identity), Text(built_during_static_init));
    // The 3x3 fills the upper left, and the fourth row and column come from the identity.
    Matrix4x4 wide(Matrix3x3(2, 2, 2, 2, 2, 2, 2, 2, 2));
    ExpectNear(Matrix4x4(2, 2, 2, 0, 2, 2, 2, 0, 2, 2, 2, 0, 0, 0, 0, 1), wide, 0);
    Matrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(8, m[1][3]);  // row 1, column 3
    // Narrowing keeps the upper-left 3x3 and drops row 3 and column 3.
    EXPECT_EQ(Text(Matrix3x3(1, 2, 3, 5, 6, 7, 9, 10, 11)), Text(Matrix3x3(m)));
    EXPECT_EQ("[3 7 11 15]", Text(m.get_column(2)));
    EXPECT_EQ("[9 10 11 12]", Text(m.get_row(2)));
    m.set_column(Vector4(-1, -2, -3, -4), 1);
    m.set_row(Vector4(0, 0.5f, 0, 0), 3);
    ExpectNear(Matrix4x4(1, -1, 3, 4, 5, -2, 7, 8, 9, -3, 11, 12, 0, 0.5f, 0, 0), m, 0);
    m.transpose();
    ExpectNear(Matrix4x4(1, 5, 9, 0, -1, -2, -3, 0.5f, 3, 7, 11, 0, 4, 8, 12, 0), m, 0);
    ExpectNear(m, m.transposed().transposed(), 0);
    m.reset_identity();
    ExpectNear(Matrix4x4(), m, 0);

    Matrix3x3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
    a.set_column(Vector3(0, 0, 1), 0);
    a.set_row(Vector3(-1, -1, -1), 1);
    EXPECT_EQ("[-1 -1 -1]", Text(a.get_row(1)));
    EXPECT_EQ("[0 -1 1]", Text(a.get_column(0)));
    Matrix3x3 copy;
    EXPECT_EQ(&copy, a.transposed().copy_to(&copy));
    EXPECT_EQ(Text(Matrix3x3(0, -1, 1, 2, -1, 8, 3, -1, 9)), Text(copy));
}

TEST(Matrix, Arithmetic) {
    Matrix3x3 a(1, 2, 0, 0, 1, 0, 0, 0, 1);
    Matrix3x3 b(1, 0, 0, 3, 1, 0, 0, 0, 2);
    // Row 0 of a times column 0 of b: 1 * 1 + 2 * 3 = 7.
    EXPECT_EQ(Text(Matrix3x3(7, 2, 0, 3, 1, 0, 0, 0, 2)), Text(a * b));
    EXPECT_EQ(Text(Matrix3x3(1, 2, 0, 3, 7, 0, 0, 0, 2)), Text(b * a));
    EXPECT_EQ(Text(Matrix3x3(2, 2, 0, 3, 2, 0, 0, 0, 3)), Text(a + b));
    EXPECT_EQ(Text(Matrix3x3(0, 2, 0, -3, 0, 0, 0, 0, -1)), Text(a - b));
    EXPECT_EQ(Text(Matrix3x3(2, 4, 0, 0, 2, 0, 0, 0, 2)), Text(a * 2));
    EXPECT_EQ(Text(a * 2), Text(2 * a));
    Matrix3x3 c = a;
    c *= b;  // b on the right
    EXPECT_EQ(Text(a * b), Text(c));
    c += a;
    c -= b;
    c *= 0.5f;
    EXPECT_EQ(Text((a * b + a - b) * 0.5f), Text(c));

    Matrix4x4 p = Diagonal(1, 2, 3, 4);
    Matrix4x4 q;
    q.set_translation(Vector3(1, 1, 1));
    Matrix4x4 r = p;
    r *= q;
    // The diagonal scales each row of q, so the translation column (1, 1, 1) becomes (1, 2, 3) and
    // the corner becomes 4.
    ExpectNear(Matrix4x4(1, 0, 0, 1, 0, 2, 0, 2, 0, 0, 3, 3, 0, 0, 0, 4), r, 0);
    r += p;
    r -= q;
    r *= 2;
    // r + p - q gives the diagonal 1, 3, 5, 7 with last column 0, 1, 2; doubled, that is 2, 6, 10,
    // 14 and 0, 2, 4.
    ExpectNear(Matrix4x4(2, 0, 0, 0, 0, 6, 0, 2, 0, 0, 10, 4, 0, 0, 0, 14), r, 0);
    ExpectNear(r, 2 * (p * q + p - q), 0);
}

TEST(Matrix, BuildersMultiplyOnTheRight) {
    Matrix4x4 m;
    m.set_translation(Vector3(1, 2, 3));
    // A Vector3 is transformed as a point, so the translation applies.
    EXPECT_EQ("[1 2 3]", Text(Vector3(0, 0, 0).transformed(m)));
    // A direction (w = 0) is not moved.
    EXPECT_EQ("[0 0 0 0]", Text(Vector4(0, 0, 0, 0).transformed(m)));
    EXPECT_EQ("[2 3 4 1]", Text(Vector4(1, 1, 1, 1).transformed(m)));

    // The new transform acts first.
    m.set_scaling(Vector4(2, 2, 2, 1));
    m.translate(Vector3(1, 0, 0));
    // The matrix is S * T: the origin first moves to (1, 0, 0), then doubles to (2, 0, 0).
    ExpectNear(Vector3(2, 0, 0), Vector3(0, 0, 0).transformed(m));
    m.set_translation(Vector3(1, 0, 0));
    m.scale(Vector4(2, 2, 2, 1));
    ExpectNear(Vector3(1, 0, 0), Vector3(0, 0, 0).transformed(m));
    // Now it is T * S: (1, 1, 0) doubles to (2, 2, 0), then moves to (3, 2, 0).
    ExpectNear(Vector3(3, 2, 0), Vector3(1, 1, 0).transformed(m));

    // 2-D: translate by (3, 4) then rotate by a quarter turn: the rotation acts first.
    Matrix3x3 t;
    t.set_translation(Vector2(3, 4));
    EXPECT_EQ("[4 5]", Text(Vector2(1, 1).transformed(t)));
    // (1, 0) turns to (0, 1), then moves by (3, 4) to (3, 5).
    t.rotate(kPi / 2);
    Vector2 p(1, 0);
    p.transform(t);
    EXPECT_NEAR(3, p.x, 1e-6f);
    EXPECT_NEAR(5, p.y, 1e-6f);
    // Scaling now acts first: (1, 0) becomes (2, 0), turns to (0, 2), then moves to (3, 6).
    t.scale(Vector3(2, 2, 1));
    Vector2 s = Vector2(1, 0).transformed(t);
    EXPECT_NEAR(3, s.x, 1e-6f);
    EXPECT_NEAR(6, s.y, 1e-6f);
}

TEST(Matrix, Rotations) {
    const struct {
        Vector3 euler;
        Vector3 in, want;
    } euler_cases[] = {
        {{0, 0, kPi / 2}, {1, 0, 0}, {0, 1, 0}},
        {{kPi / 2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, kPi / 2, 0}, {1, 0, 0}, {0, 0, -1}},
        {{kPi / 2, 0, kPi / 2}, {1, 0, 0}, {0, 0, 1}},  // z first, then x
        {{0, kPi / 2, kPi / 2}, {1, 0, 0}, {0, 1, 0}},  // z takes x to y, which y keeps
        {{kPi / 2, kPi / 2, 0}, {0, 0, 1}, {1, 0, 0}},  // y takes z to x, which x keeps
    };
    // Each case goes through four routes (4x4, 3x3, rotated and rotate in place), which must
    // agree; the paired cases show z acting before y and x, and y before x.
    for (const auto &c : euler_cases) {
        Matrix4x4 m4;
        m4.set_rotation(c.euler);
        ExpectNear(c.want, c.in.transformed(m4));
        Matrix3x3 m3;
        m3.set_rotation(c.euler);
        ExpectNear(c.want, c.in.transformed(m3));
        ExpectNear(c.want, c.in.rotated(c.euler));
        Vector3 v = c.in;
        v.rotate(c.euler);
        ExpectNear(c.want, v);
    }

    // The axis is used as given: a length-2 axis scales along itself.
    Matrix4x4 m;
    m.set_rotation(Vector3(0, 0, 2), kPi / 2);
    ExpectNear(Vector3(0, 2, 0), Vector3(1, 0, 0).transformed(m));
    ExpectNear(Vector3(0, 0, 4), Vector3(0, 0, 1).transformed(m));
    Matrix3x3 a;
    a.set_rotation(Vector3(1, 0, 0), kPi / 2);
    ExpectNear(Vector3(0, 0, 1), Vector3(0, 1, 0).transformed(a));
    // Axis-angle about the x axis composes on the right like the other builders.
    a.rotate(Vector3(0, 0, 1), kPi / 2);
    ExpectNear(Vector3(0, 0, 1), Vector3(1, 0, 0).transformed(a));
    m.set_translation(Vector3(5, 0, 0));
    m.rotate(Vector3(0, 1, 0), kPi);
    // (1, 0, 0) turned half a turn about y becomes (-1, 0, 0), which the translation moves to (4,
    // 0, 0).
    ExpectNear(Vector3(4, 0, 0), Vector3(1, 0, 0).transformed(m));
    m.rotate(Vector3(0, 0, kPi / 2));
    ExpectNear(Vector3(5, 1, 0), Vector3(1, 0, 0).transformed(m));  // z: x to y; y keeps y

    Vector3 v(1, 2, 3);
    // The result (2, 3, 1) needs every old component, so writing any component before all three
    // are read would fail.
    v.transform(Matrix3x3(0, 1, 0, 0, 0, 1, 1, 0, 0));  // in place, from the old components
    EXPECT_EQ("[2 3 1]", Text(v));
}

TEST(Matrix, DeterminantAdjugateInverse) {
    EXPECT_EQ(1, Matrix4x4().determinant());
    ExpectNear(Diagonal(0.5f, 0.25f, 0.125f, 1), Diagonal(2, 4, 8, 1).inverse(), 0);

    // x and w coupled by [[2, 1], [1, 1]] (determinant 1, inverse [[1, -1], [-1, 2]]),
    // y and z scaled by 3 and 4.
    Matrix4x4 coupled(2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 4, 0, 1, 0, 0, 1);
    // The coupled block has determinant 1, so the product is 1 * 3 * 4.
    EXPECT_EQ(12, coupled.determinant());
    // The adjugate is the determinant times the inverse: 12 times [[1, -1], [-1, 2]], and 12 / 3 =
    // 4 and 12 / 4 = 3 for y and z.
    ExpectNear(Matrix4x4(12, 0, 0, -12, 0, 4, 0, 0, 0, 0, 3, 0, -12, 0, 0, 24), coupled.adjoint(),
               0);
    ExpectNear(Matrix4x4(1, 0, 0, -1, 0, 1.0f / 3, 0, 0, 0, 0, 0.25f, 0, -1, 0, 0, 2),
               coupled.inverse());

    // Not symmetric: catches a missing transposition in the adjugate.
    Matrix4x4 shear(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    ExpectNear(Matrix4x4(1, -2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), shear.inverse(), 0);
    Matrix4x4 t;
    t.set_translation(Vector3(1, 2, 3));
    Matrix4x4 back;
    back.set_translation(Vector3(-1, -2, -3));
    ExpectNear(back, t.inverse(), 0);

    Matrix4x4 affine;
    affine.set_translation(Vector3(3, -2, 7));
    affine.rotate(Vector3(0.3f, -1.1f, 2.0f));
    affine.scale(Vector4(2, 0.5f, 3, 1));
    // The rotation's sines and cosines are inexact, hence 1e-5 instead of 0.
    ExpectNear(Matrix4x4(), affine * affine.inverse(), 1e-5f);
    EXPECT_NEAR(3, affine.determinant(), 1e-5f);  // rotations keep volume: 2 * 0.5 * 3

    // A determinant of 0 makes every entry of the inverse 0 / 0, which is NaN.
    Matrix4x4 zero = 0 * Matrix4x4();
    Matrix4x4 inv = zero.inverse();
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_TRUE(std::isnan(inv[i][j]));
        }
    }
}

TEST(Matrix, TextForm) {
    // Each entry is a space followed by a field of at least 12 characters with 5 decimals, so
    // 12.345678 prints as 12.34568 and -12345 fills the field exactly.
    EXPECT_EQ(
        "[      1.00000      0.00000      0.00000 ]\n"
        "[      0.00000      1.00000      0.00000 ]\n"
        "[      0.00000      0.00000      1.00000 ]\n",
        Text(Matrix3x3()));
    EXPECT_EQ(
        "[      1.50000     -2.00000      0.00000     12.34568 ]\n"
        "[      0.00000      1.00000      0.00000 -12345.00000 ]\n"
        "[      0.00000      0.00000      1.00000      0.00000 ]\n"
        "[      0.00000      0.00000      0.00000      1.00000 ]\n",
        Text(Matrix4x4(1.5f, -2, 0, 12.345678f, 0, 1, 0, -12345, 0, 0, 1, 0, 0, 0, 0, 1)));

    // Rows far longer than any transform produces are written whole.
    const std::string big = "-340282346638528859811704183484516925440.00000";
    std::string row = "[";
    for (int j = 0; j < 4; j++) {
        row += " " + big;
    }
    row += " ]\n";
    // Every entry is -FLT_MAX, which prints with all of its digits, so each row must come out
    // untruncated.
    Matrix4x4 huge = -FLT_MAX * Matrix4x4(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(row + row + row + row, Text(huge));
    // 68 characters span the whole first row: "[ ", the 37-character number, two 13-character
    // zeros and " ]\n".
    EXPECT_EQ("[ 1000000015047466219876688855040.00000      0.00000      0.00000 ]\n",
              Text(Matrix3x3(1e30f, 0, 0, 0, 1, 0, 0, 0, 1)).substr(0, 68));
}

}  // namespace
