/*
 * Implements what curves.h declares. The two matrix-form segments multiply the control values by a
 * basis and dot the result with (t^3, t^2, t, 1), while bezier applies the Bernstein weights
 * directly.
 */
#include "math/curves.h"

#include <math.h>

#include <cmath>

namespace {

// (t^3, t^2, t, 1) . Q, with Q the basis times the control values.
float cubic_in_matrix_form(const Vector4 &q, float t) {
    float t2 = t * t;
    float t3 = t2 * t;
    return dot_product(Vector4(t3, t2, t, 1), q);
}

}  // namespace

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

Vector3 lerp(const Vector3 &a, const Vector3 &b, float t) {
    return a + (b - a) * t;
}

Vector4 lerp(const Vector4 &a, const Vector4 &b, float t) {
    return a + (b - a) * t;
}

float bspline(float p0, float p1, float p2, float p3, float t) {
    // Vector4::transformed gives basis * p. At t = 0 only Q.w remains, which is (p0 + 4 p1 + p2) /
    // 6: a weighted average, not p1.
    Vector4 q = Vector4(p0, p1, p2, p3).transformed(bspline_basis) / 6;
    return cubic_in_matrix_form(q, t);
}

float catmull_rom(float p0, float p1, float p2, float p3, float t) {
    Vector4 q = Vector4(p0, p1, p2, p3).transformed(catmull_rom_basis) * 0.5f;
    return cubic_in_matrix_form(q, t);
}

float bezier(float p0, float p1, float p2, float p3, float t) {
    float u = 1 - t;
    return p0 * u * u * u + 3 * p1 * t * u * u + 3 * p2 * t * t * u + p3 * t * t * t;
}

float integral(float (*f)(float), float a, float b, int n) {
    float h = (b - a) / n;
    float sum = 0;
    for (int i = 0; i <= n; i++) {
        float x = a + i * h;
        float y = f(x);
        // The weights run 1, 4, 2, 4, ..., 4, 1. For f(x) = x^2 on [0, 2] with n = 2: h = 1 and
        // sum = (0 + 4 + 4) / 3 = 8/3, which is exact.
        float w = (i == 0 || i == n) ? 1 : (i % 2 != 0) ? 4 : 2;
        sum += (h / 3) * w * y;
    }
    return sum;
}

float gaussian(float x, float mean, float sigma) {
    const float e = 2.7182817f;
    const float two_pi = 6.28318531f;
    float d = x - mean;
    float exponent = -(d * d) / (2 * sigma * sigma);
    return powf(e, exponent) / (sigma * std::sqrt(two_pi));
}
