#include "math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "tests/math/expect.h"

namespace {

constexpr float kHalfSqrt2 = 0.70710678f;

static_assert(sizeof(Quaternion) == 4 * sizeof(float));
static_assert(std::is_void_v<decltype(std::declval<Quaternion &>() *= Quaternion())>);
static_assert(std::is_void_v<decltype(std::declval<Quaternion &>().rotate(Quaternion()))>);

TEST(Quaternion, Arithmetic) {
    EXPECT_EQ("(1, [0 0 0])", Text(Quaternion()));
    const Quaternion p(0.5f, 1, -2, 3);
    EXPECT_EQ(Text(p), Text(Quaternion() * p));
    EXPECT_EQ(Text(p), Text(p * Quaternion()));

    const Quaternion i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
    EXPECT_EQ(Text(k), Text(i * j));
    EXPECT_EQ("(0, [0 0 -1])", Text(j * i));
    EXPECT_EQ(Text(i), Text(j * k));
    EXPECT_EQ(Text(Quaternion(-1, 0, 0, 0)), Text(i * i));
    // (1 + i)(1 + j) = 1 + i + j + k
    EXPECT_EQ(Text(Quaternion(1, 1, 1, 1)), Text(Quaternion(1, 1, 0, 0) * Quaternion(1, 0, 1, 0)));

    EXPECT_EQ("(1.5, [1 -2 3.5])", Text(p + Quaternion(1, 0, 0, 0.5f)));
    EXPECT_EQ("(-0.5, [1 -2 2.5])", Text(p - Quaternion(1, 0, 0, 0.5f)));
    EXPECT_EQ("(-0.5, [-1 2 -3])", Text(-p));
    Quaternion q = i;
    q *= j;
    q += Quaternion(1, 0, 0, 0);
    q -= Quaternion(0, 0, 0, 2);
    EXPECT_EQ("(1, [0 0 -1])", Text(q));
    q.reset_identity();
    EXPECT_EQ("(1, [0 0 0])", Text(q));

    const Quaternion r(4, 1, 2, 2);  // length 5
    EXPECT_EQ(25, r.length_sq());
    EXPECT_EQ(5, r.length());
    EXPECT_EQ("(4, [-1 -2 -2])", Text(r.conjugate()));
    EXPECT_EQ("(0.8, [0.2 0.4 0.4])", Text(r.normalized()));
    EXPECT_EQ("(0.16, [-0.04 -0.08 -0.08])", Text(r.inverse()));
    ExpectNear(Quaternion(), r * r.inverse());
    EXPECT_EQ("(0.5, [-0 -0 -0])", Text(Quaternion(2, 0, 0, 0).inverse()));
    Quaternion zero = Quaternion(0, 0, 0, 0).inverse();
    EXPECT_TRUE(std::isnan(zero.w) && std::isnan(zero.v.x));
}

TEST(Quaternion, AxisAngleAndRotation) {
    const Quaternion quarter_z(Vector3(0, 0, 1), kPi / 2);
    ExpectNear(Quaternion(kHalfSqrt2, 0, 0, kHalfSqrt2), quarter_z);
    ExpectNear(Vector3(0, 1, 0), Vector3(1, 0, 0).transformed(quarter_z));
    Vector3 v(0, 1, 0);
    v.transform(quarter_z);
    ExpectNear(Vector3(-1, 0, 0), v);
    // A non-unit quaternion still rotates: q^-1 absorbs the length.
    ExpectNear(Vector3(0, 1, 0), Vector3(1, 0, 0).transformed(Quaternion(2, 0, 0, 2)));

    // The axis is not normalised.
    const Quaternion long_axis(Vector3(0, 0, 2), kPi / 2);
    ExpectNear(Quaternion(kHalfSqrt2, 0, 0, 1.4142136f), long_axis);
    EXPECT_NEAR(1.5811388f, long_axis.length(), 1e-6f);

    // rotate(axis, angle) multiplies on the right: the new rotation acts first.
    Quaternion q(Vector3(1, 0, 0), kPi / 2);
    q.rotate(Vector3(0, 0, 1), kPi / 2);
    ExpectNear(Vector3(0, 0, 1), Vector3(1, 0, 0).transformed(q));  // z: x to y; x: y to z

    // rotate(p) conjugates: the x axis turned a quarter about z becomes the y axis.
    Quaternion pure_x(0, 1, 0, 0);
    pure_x.rotate(quarter_z);
    ExpectNear(Quaternion(0, 0, 1, 0), pure_x);
}

TEST(Quaternion, RotationMatrixIsTheTransposeOfTransform) {
    const Quaternion quarter_z(Vector3(0, 0, 1), kPi / 2);
    Matrix3x3 m = quarter_z.get_rotation_matrix();
    ExpectNear(Matrix3x3(0, 1, 0, -1, 0, 0, 0, 0, 1), m);
    ExpectNear(Vector3(0, -1, 0), Vector3(1, 0, 0).transformed(m));

    // For any unit q: M applied after transform(q) gives the vector back.
    Quaternion q(Vector3(0.48f, 0.6f, 0.64f), 1.2f);
    const Vector3 p(0.3f, -2, 5);
    ExpectNear(p, p.transformed(q).transformed(q.get_rotation_matrix()), 1e-5f);
    // Not normalised first: a quaternion of length 2 scales the diagonal's squares by 4.
    EXPECT_EQ(1 - 2 * 4, Quaternion(0, 0, 2, 0).get_rotation_matrix()[0][0]);
}

TEST(Quaternion, SlerpAlongTheArc) {
    const Quaternion identity;
    ExpectNear(Quaternion(kHalfSqrt2, 0, 0, kHalfSqrt2),
               slerp(identity, Quaternion(0, 0, 0, 1), 0.5f));
    // No turn toward the shorter arc: a third of the way to 3 pi / 2 about z is + pi / 2.
    ExpectNear(Quaternion(kHalfSqrt2, 0, 0, kHalfSqrt2),
               slerp(identity, Quaternion(-kHalfSqrt2, 0, 0, kHalfSqrt2), 1.0f / 3));
    // The ends are the keys, normalised; t is not clamped.
    const Quaternion a(2, 0, 0, 0), b(0, 0, 3, 0);
    ExpectNear(Quaternion(1, 0, 0, 0), slerp(a, b, 0));
    ExpectNear(Quaternion(0, 0, 1, 0), slerp(a, b, 1));
    ExpectNear(Quaternion(-1, 0, 0, 0), slerp(a, b, 2));
}

// Keys just short of opposite have a small but well-defined arc sine: the long arc between
// them is followed, not snapped by the blend kept for a sine at rounding level. The float
// cosine of such keys is only good to a few hundredths of a degree of arc, which the sine
// near pi turns into a degree or two of turn.
TEST(Quaternion, SlerpOfNearlyOppositeKeysFollowsTheLongArc) {
    constexpr float kDegree = 3.14159265f / 180;
    const struct {
        float degrees;  // the second key's turn about z; the first is the identity
        float t;
    } cases[] = {{359.9f, 0.25f}, {359.9f, 0.5f}, {359.5f, 0.75f}, {359.9f, 0.01f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, t " << c.t);
        const Quaternion r =
            slerp(Quaternion(), Quaternion(Vector3(0, 0, 1), c.degrees * kDegree), c.t);
        EXPECT_NEAR(1, r.length(), 1e-6f);
        EXPECT_EQ(0, r.v.x);
        EXPECT_EQ(0, r.v.y);
        EXPECT_NEAR(c.t * c.degrees, 2 * std::atan2(r.v.z, r.w) / kDegree, 2);
    }
}

// Equal keys (keyframe tracks pass them) and opposite keys made the arc formula divide by a
// zero sine, and a cosine rounded past 1 made acos NaN.
TEST(Quaternion, SlerpOfEqualOrOppositeKeysStaysFinite) {
    const Quaternion q = Quaternion(Vector3(0.48f, 0.6f, 0.64f), 1.2f);
    const Quaternion past_one(1.0000001f, 0, 0, 0);  // its cosine with itself rounds above 1
    const float ts[] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (float t : ts) {
        SCOPED_TRACE(t);
        ExpectNear(q, slerp(q, q, t));
        ExpectNear(Quaternion(), slerp(past_one, past_one, t));
        ExpectNear(Quaternion(), slerp(Quaternion(), Quaternion(), t));

        // q and -q are one orientation: any unit result of either sign holds it.
        Quaternion r = slerp(q, -q, t);
        EXPECT_NEAR(1, r.length(), 1e-6f);
        ExpectNear(q.get_rotation_matrix(), r.get_rotation_matrix(), 1e-5f);
    }
    // Nearly equal keys still interpolate between them.
    Quaternion near(Vector3(0, 0, 1), 0.002f);
    ExpectNear(Quaternion(Vector3(0, 0, 1), 0.001f), slerp(Quaternion(), near, 0.5f));
}

}  // namespace
