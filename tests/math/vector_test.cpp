#include "math/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <type_traits>
#include <utility>

#include "tests/math/expect.h"

namespace {

// Detects whether an expression on the two types compiles, so that the operators each size
// deliberately lacks can be checked absent (and not reached through a size conversion).
#define DETECT_BINARY(name, op)                                                                \
    template <class A, class B, class = void>                                                  \
    struct name : std::false_type {};                                                          \
    template <class A, class B>                                                                \
    struct name<A, B, std::void_t<decltype(std::declval<A &>() op std::declval<const B &>())>> \
        : std::true_type {};

DETECT_BINARY(HasPlus, +)
DETECT_BINARY(HasMinus, -)
DETECT_BINARY(HasTimes, *)
DETECT_BINARY(HasDivide, /)
DETECT_BINARY(HasPlusAssign, +=)
DETECT_BINARY(HasMinusAssign, -=)
DETECT_BINARY(HasTimesAssign, *=)
DETECT_BINARY(HasDivideAssign, /=)

template <class A, class = void>
struct HasNegate : std::false_type {};
template <class A>
struct HasNegate<A, std::void_t<decltype(-std::declval<const A &>())>> : std::true_type {};

template <class A, class = void>
struct HasCross : std::false_type {};
template <class A>
struct HasCross<A, std::void_t<decltype(cross_product(std::declval<A>(), std::declval<A>()))>>
    : std::true_type {};

template <class A, class = void>
struct HasLengthSq : std::false_type {};
template <class A>
struct HasLengthSq<A, std::void_t<decltype(std::declval<A>().length_sq())>> : std::true_type {};

template <class A, class = void>
struct HasLength : std::false_type {};
template <class A>
struct HasLength<A, std::void_t<decltype(std::declval<A>().length())>> : std::true_type {};

// The operator table: Vector2 has a - b and s * a; Vector4 has a + b, a - b, a * s, a / s;
// Vector3 has them all.
static_assert(!HasPlus<Vector2, Vector2>::value, "v2 + v2 must not become a Vector3 sum");
static_assert(HasMinus<Vector2, Vector2>::value);
static_assert(!HasNegate<Vector2>::value);
static_assert(!HasTimes<Vector2, float>::value);
static_assert(HasTimes<float, Vector2>::value);
static_assert(!HasTimes<Vector2, Vector2>::value);
static_assert(!HasDivide<Vector2, float>::value);
static_assert(!HasPlus<Vector2, float>::value);
static_assert(!HasMinus<Vector2, float>::value);
static_assert(!HasPlusAssign<Vector2, Vector2>::value);
static_assert(!HasMinusAssign<Vector2, Vector2>::value);
static_assert(!HasTimesAssign<Vector2, float>::value);
static_assert(!HasDivideAssign<Vector2, float>::value);
static_assert(!HasCross<Vector2>::value);
static_assert(!HasLengthSq<Vector2>::value);

static_assert(HasPlus<Vector3, Vector3>::value);
static_assert(HasMinus<Vector3, Vector3>::value);
static_assert(HasNegate<Vector3>::value);
static_assert(HasTimes<Vector3, float>::value);
static_assert(HasTimes<float, Vector3>::value);
static_assert(HasTimes<Vector3, Vector3>::value);
static_assert(HasDivide<Vector3, float>::value);
static_assert(HasPlus<Vector3, float>::value);
static_assert(!HasMinus<Vector3, float>::value);
static_assert(!HasDivide<Vector3, Vector3>::value);
static_assert(HasPlusAssign<Vector3, Vector3>::value);
static_assert(HasMinusAssign<Vector3, Vector3>::value);
static_assert(HasTimesAssign<Vector3, float>::value);
static_assert(HasTimesAssign<Vector3, Vector3>::value);
static_assert(HasDivideAssign<Vector3, float>::value);
static_assert(!HasPlusAssign<Vector3, float>::value);
static_assert(HasCross<Vector3>::value);
static_assert(std::is_void_v<decltype(std::declval<Vector3 &>() += Vector3())>);
static_assert(std::is_void_v<decltype(std::declval<Vector3 &>() *= 2.0f)>);
static_assert(std::is_void_v<decltype(std::declval<Vector3 &>().normalize())>);

static_assert(HasPlus<Vector4, Vector4>::value);
static_assert(HasMinus<Vector4, Vector4>::value);
static_assert(!HasNegate<Vector4>::value);
static_assert(HasTimes<Vector4, float>::value);
static_assert(!HasTimes<float, Vector4>::value);
static_assert(!HasTimes<Vector4, Vector4>::value);
static_assert(HasDivide<Vector4, float>::value);
static_assert(!HasPlus<Vector4, float>::value);
static_assert(!HasPlusAssign<Vector4, Vector4>::value);
static_assert(!HasTimesAssign<Vector4, float>::value);
static_assert(!HasCross<Vector4>::value);
static_assert(!HasLength<Vector4>::value);

// Mixed sizes never meet in an operator.
static_assert(!HasPlus<Vector3, Vector4>::value);
static_assert(!HasMinus<Vector2, Vector3>::value);
static_assert(!HasTimes<Vector3, Vector2>::value);

// Size conversions happen only when written out; a lone float is no vector.
static_assert(!std::is_convertible_v<Vector2, Vector3>);
static_assert(!std::is_convertible_v<Vector3, Vector2>);
static_assert(!std::is_convertible_v<Vector3, Vector4>);
static_assert(!std::is_convertible_v<Vector4, Vector3>);
static_assert(!std::is_convertible_v<float, Vector2>);
static_assert(!std::is_convertible_v<float, Vector3>);
static_assert(!std::is_convertible_v<SphVector, Vector3>);
static_assert(std::is_constructible_v<Vector3, SphVector>);

// Packed floats, so vector arrays go to OpenGL as float arrays.
static_assert(sizeof(Vector2) == 2 * sizeof(float) && sizeof(Vector3) == 3 * sizeof(float) &&
              sizeof(Vector4) == 4 * sizeof(float));
static_assert(std::is_standard_layout_v<Vector3> && std::is_trivially_copyable_v<Vector3>);

void ExpectEq(const Vector4 &want, const Vector4 &got) {
    EXPECT_EQ(want.x, got.x);
    EXPECT_EQ(want.y, got.y);
    EXPECT_EQ(want.z, got.z);
    EXPECT_EQ(want.w, got.w);
}

TEST(Vector, ConstructionAndSizeConversions) {
    ExpectEq(Vector4(0, 0, 0, 0), Vector4());
    EXPECT_EQ("[0 0 0]", Text(Vector3()));
    EXPECT_EQ("[0 0]", Text(Vector2()));
    EXPECT_EQ("[5 0 0]", Text(Vector3(5)));
    EXPECT_EQ("[2 3 1]", Text(Vector3(Vector2(2, 3))));        // homogeneous 2-D point
    EXPECT_EQ("[2 4 6]", Text(Vector3(Vector4(2, 4, 6, 2))));  // w dropped, not divided
    ExpectEq(Vector4(2, 3, 1, 1), Vector4(Vector2(2, 3)));
    ExpectEq(Vector4(1, 2, 3, 1), Vector4(Vector3(1, 2, 3)));
    EXPECT_EQ("[1 2]", Text(Vector2(Vector3(1, 2, 3))));
    EXPECT_EQ("[1 2]", Text(Vector2(Vector4(1, 2, 3, 4))));
}

TEST(Vector, IndexOutsideTheVectorGivesTheLastComponent) {
    Vector2 v2(1, 2);
    Vector3 v3(1, 2, 3);
    Vector4 v4(1, 2, 3, 4);
    const struct {
        int index;
        float want2, want3, want4;
    } cases[] = {
        {0, 1, 1, 1}, {1, 2, 2, 2}, {2, 2, 3, 3}, {3, 2, 3, 4}, {7, 2, 3, 4}, {-1, 2, 3, 4},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.want2, v2[c.index]) << c.index;
        EXPECT_EQ(c.want3, v3[c.index]) << c.index;
        EXPECT_EQ(c.want4, v4[c.index]) << c.index;
    }
    v3[9] = 7;
    EXPECT_EQ(7, v3.z);
    const Vector4 &c4 = v4;
    EXPECT_EQ(4, c4[-5]);
}

TEST(Vector, SphericalToCartesian) {
    const struct {
        SphVector s;
        Vector3 want;
    } cases[] = {
        {{0, kPi / 2, 2}, {2, 0, 0}},
        {{0, 0, 3}, {0, 3, 0}},              // phi from +y
        {{kPi / 2, kPi / 2, 1}, {0, 0, 1}},  // theta from +x toward +z
        {{kPi, kPi / 2, 1}, {-1, 0, 0}},
    };
    for (const auto &c : cases) {
        ExpectNear(c.want, Vector3(c.s));
        Vector3 v(9, 9, 9);
        Vector3 &same = (v = c.s);
        EXPECT_EQ(&v, &same);
        ExpectNear(c.want, v);
    }
}

TEST(Vector, Arithmetic) {
    Vector3 a(1, 2, 3);
    Vector3 b(4, -1, 0.5f);
    EXPECT_EQ("[5 1 3.5]", Text(a + b));
    EXPECT_EQ("[-3 3 2.5]", Text(a - b));
    EXPECT_EQ("[-1 -2 -3]", Text(-a));
    EXPECT_EQ("[2 4 6]", Text(a * 2));
    EXPECT_EQ("[2 4 6]", Text(2 * a));
    EXPECT_EQ("[4 -2 1.5]", Text(a * b));
    EXPECT_EQ("[0.5 1 1.5]", Text(a / 2));
    EXPECT_EQ("[2 3 4]", Text(a + 1));
    EXPECT_EQ(4 - 2 + 1.5f, dot_product(a, b));
    // (2*0.5 - 3*-1, 3*4 - 1*0.5, 1*-1 - 2*4)
    EXPECT_EQ("[4 11.5 -9]", Text(cross_product(a, b)));
    EXPECT_EQ(14, a.length_sq());

    Vector3 v = a;
    v += b;
    v -= Vector3(1, 1, 1);
    EXPECT_EQ("[4 0 2.5]", Text(v));
    v *= 2;
    v *= Vector3(0.5f, 3, -1);
    v /= 4;
    EXPECT_EQ("[1 0 -1.25]", Text(v));

    // A third of a float is not exactly representable: dividing must not multiply by 1/s.
    EXPECT_EQ(1.0f / 3.0f, (Vector3(1, 1, 1) / 3).x);
    EXPECT_EQ(1.0f / 3.0f, (Vector4(1, 1, 1, 1) / 3).w);
    v = Vector3(1, 1, 1);
    v /= 3;
    EXPECT_EQ(1.0f / 3.0f, v.y);

    EXPECT_EQ("[3 -1]", Text(Vector2(4, 1) - Vector2(1, 2)));
    EXPECT_EQ("[8 2]", Text(2 * Vector2(4, 1)));
    EXPECT_EQ(4 + 2, dot_product(Vector2(4, 1), Vector2(1, 2)));

    Vector4 p(1, 2, 3, 4);
    Vector4 q(0.5f, 0, -1, 2);
    EXPECT_EQ("[1.5 2 2 6]", Text(p + q));
    EXPECT_EQ("[0.5 2 4 2]", Text(p - q));
    EXPECT_EQ("[3 6 9 12]", Text(p * 3));
    EXPECT_EQ("[0.5 1 1.5 2]", Text(p / 2));
    EXPECT_EQ(0.5f - 3 + 8, dot_product(p, q));
}

TEST(Vector, LengthAndNormalisation) {
    EXPECT_EQ(5, Vector2(3, 4).length());
    EXPECT_EQ(13, Vector3(3, 4, 12).length());
    ExpectNear(Vector3(0.6f, 0.8f, 0), Vector3(3, 4, 0).normalized());
    ExpectNear(Vector2(0.6f, -0.8f), Vector2(3, -4).normalized());
    Vector4 c(1, 1, 1, 1);
    c.normalize();
    ExpectEq(Vector4(0.5f, 0.5f, 0.5f, 0.5f), c);  // 4-D length 2
    Vector3 v(0, 0, 5);
    v.normalize();
    EXPECT_EQ("[0 0 1]", Text(v));
    Vector3 zero = Vector3().normalized();
    EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));
}

TEST(Vector, Rotation2D) {
    ExpectNear(Vector2(0, 1), Vector2(1, 0).rotated(kPi / 2));
    ExpectNear(Vector2(-2, 1), Vector2(1, 2).rotated(kPi / 2));  // both from the old values
    Vector2 v(1, 1);
    v.rotate(kPi);
    ExpectNear(Vector2(-1, -1), v);
}

TEST(Vector, Reflection) {
    ExpectNear(Vector3(1, 1, 0), Vector3(1, -1, 0).reflection(Vector3(0, 1, 0)));
    // The 2-D form mirrors about the line of n: the negation of the 3-D result.
    ExpectNear(Vector2(-1, -1), Vector2(1, -1).reflection(Vector2(0, 1)));
    ExpectNear(Vector2(1, 1),
               Vector2(1, 1).reflection(Vector2(0.6f, 0.8f)).reflection(Vector2(0.6f, 0.8f)));
    ExpectEq(Vector4(1, 2, 3, 4), Vector4(1, 2, 3, 4).reflection(Vector4(0, 1, 0, 0)));
    ExpectEq(Vector4(1, 2, 3, 4), Vector4(1, 2, 3, 4).refraction(Vector4(0, 1, 0, 0), 1, 2));
}

TEST(Vector, Refraction) {
    const float s = std::sqrt(0.5f);
    const Vector3 up(0, 1, 0);
    // Equal indices: passes through unchanged.
    ExpectNear(Vector3(0.6f, -0.8f, 0), Vector3(0.6f, -0.8f, 0).refraction(up, 1.3f, 1.3f));
    // Head-on: no bending whatever the indices.
    ExpectNear(Vector3(0, -1, 0), Vector3(0, -1, 0).refraction(up, 1, 1.5f));
    // Air into a medium of index 2 at 45 degrees: r = 0.5, c = s, k = 0.25 (0.5 - 1) + 1 =
    // 0.875, so the result is (0.5 s, -0.5 s) + (0.5 s - sqrt(0.875)) (0, 1): a unit vector
    // whose sine is s / 2, as Snell's law wants.
    ExpectNear(Vector3(s / 2, -std::sqrt(0.875f), 0), Vector3(s, -s, 0).refraction(up, 1, 2));
    // Denser into thinner at grazing incidence: total internal reflection.
    Vector3 grazing(0.999f, -0.0447f, 0);
    ExpectNear(grazing.reflection(up), grazing.refraction(up, 1.5f, 1));
    // The 2-D form embeds both as (x, y, 1): (0, -1, 1) at the normal (0, 1, 1) with r = 0.5
    // gives c = 0, k = 0.75 and 0.5 (0, -1, 1) - sqrt(0.75) (0, 1, 1).
    ExpectNear(Vector2(0, -0.5f - std::sqrt(0.75f)),
               Vector2(0, -1).refraction(Vector2(0, 1), 1, 2));
}

TEST(Vector, TextForm) {
    EXPECT_EQ("[1 2.5 -3]", Text(Vector3(1, 2.5f, -3)));
    EXPECT_EQ("[0.25 -4]", Text(Vector2(0.25f, -4)));
    EXPECT_EQ("[1 0 0 1]", Text(Vector4(1, 0, 0, 1)));
    // The stream's own float format, without a line end.
    std::ostringstream out;
    out.precision(2);
    out << std::fixed << Vector3(1, 2.5f, -3) << "|";
    EXPECT_EQ("[1.00 2.50 -3.00]|", out.str());
}

}  // namespace
