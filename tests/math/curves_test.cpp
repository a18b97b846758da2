#include "math/curves.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/math/expect.h"

namespace {

TEST(Curves, Lerp) {
    EXPECT_EQ(2.5f, lerp(2, 4, 0.25f));
    EXPECT_EQ(5, lerp(2, 4, 1.5f));  // t is not clamped
    EXPECT_EQ(1, lerp(2, 4, -0.5f));
    EXPECT_EQ("[1 2 3]", Text(lerp(Vector3(0, 2, 4), Vector3(4, 2, 0), 0.25f)));
    EXPECT_EQ("[0.5 0.5 0.5 0.5]", Text(lerp(Vector4(0, 0, 0, 1), Vector4(1, 1, 1, 0), 0.5f)));
}

TEST(Curves, CubicSegments) {
    const struct {
        const char *name;
        float (*curve)(float, float, float, float, float);
        float p0, p1, p2, p3, t, want;
    } cases[] = {
        // Four equidistant values lie on the straight line 1 + t.
        {"catmull_rom", catmull_rom, 0, 1, 2, 3, -0.5f, 0.5f},
        {"catmull_rom", catmull_rom, 0, 1, 2, 3, 0.25f, 1.25f},
        {"catmull_rom", catmull_rom, 0, 1, 2, 3, 2, 3},
        // Through p1 and p2 whatever the outer values.
        {"catmull_rom", catmull_rom, 9, 1, 2, -7, 0, 1},
        {"catmull_rom", catmull_rom, 9, 1, 2, -7, 1, 2},
        // Only p2: 0.5 (t + 4 t^2 - 3 t^3) at 0.5 = 0.5 (0.5 + 1 - 0.375).
        {"catmull_rom", catmull_rom, 0, 0, 1, 0, 0.5f, 0.5625f},
        {"bspline", bspline, 0, 0, 0, 0, 0.3f, 0},
        {"bspline", bspline, 1, 1, 1, 1, 0.3f, 1},
        {"bspline", bspline, 1, 1, 1, 1, 1.7f, 1},
        {"bspline", bspline, 0, 6, 0, 0, 0, 4},  // passes through no control value
        {"bspline", bspline, 0, 6, 0, 0, 1, 1},  // 4 - 6 + 3
        {"bspline", bspline, 0, 0, 6, 0, 1, 4},  // 1 + 3 + 3 - 3
        {"bspline", bspline, 0, 0, 0, 6, 1, 1},
        {"bezier", bezier, 3, 7, -1, 5, 0, 3},
        {"bezier", bezier, 3, 7, -1, 5, 1, 5},
        {"bezier", bezier, 0, 0, 1, 1, 0.5f, 0.5f},
        {"bezier", bezier, 0, 1, 1, 0, 0.5f, 0.75f},  // 3 (1/8) + 3 (1/8)
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(c.want, c.curve(c.p0, c.p1, c.p2, c.p3, c.t), 1e-6f)
            << c.name << " at t = " << c.t;
    }
}

float square(float x) {
    return x * x;
}
float cube(float x) {
    return x * x * x;
}
float one(float) {
    return 1;
}

TEST(Curves, SimpsonIntegral) {
    EXPECT_NEAR(1.0f / 3, integral(square, 0, 1, 2), 1e-6f);
    EXPECT_NEAR(4, integral(cube, 0, 2, 4), 1e-5f);  // exact for cubics
    EXPECT_NEAR(-4, integral(cube, 2, 0, 4), 1e-5f);
    // n is not checked: n = 1 gives (h / 3) (f(a) + f(b)); an odd n keeps the weights
    // 1 4 2 ... 1; a negative n sums nothing; n = 0 divides by zero.
    EXPECT_NEAR(9, integral(square, 0, 3, 1), 1e-5f);
    EXPECT_NEAR(8.0f / 3, integral(one, 0, 3, 3), 1e-6f);
    EXPECT_EQ(0, integral(square, 0, 1, -2));
    EXPECT_TRUE(std::isnan(integral(square, 0, 1, 0)));
}

TEST(Curves, Gaussian) {
    EXPECT_NEAR(0.3989423f, gaussian(0, 0, 1), 1e-7f);
    EXPECT_NEAR(0.19947114f, gaussian(5, 5, 2), 1e-7f);   // 1 / (2 sqrt(2 pi))
    EXPECT_NEAR(0.24197072f, gaussian(1, 0, 1), 1e-7f);   // e^-0.5 / sqrt(2 pi)
    EXPECT_NEAR(0.12098536f, gaussian(-1, 1, 2), 1e-7f);  // the same point one sigma out
}

}  // namespace
