// Interpolation, cubic curve segments, Simpson integration and the normal density. None of
// them clamps t: values outside 0 to 1 extrapolate.
#ifndef MATH_CURVES_H_
#define MATH_CURVES_H_

#include "math/matrix.h"
#include "math/vector.h"

// Bases of the matrix form: Q = basis * (p0, p1, p2, p3), result (t^3, t^2, t, 1) . Q.
inline constexpr Matrix4x4 bspline_basis(-1, 3, -3, 1, 3, -6, 3, 0, -3, 0, 3, 0, 1, 4, 1, 0);
inline constexpr Matrix4x4 catmull_rom_basis(-1, 3, -3, 1, 2, -5, 4, -1, -1, 0, 1, 0, 0, 2, 0, 0);

float lerp(float a, float b, float t);
Vector3 lerp(const Vector3 &a, const Vector3 &b, float t);
Vector4 lerp(const Vector4 &a, const Vector4 &b, float t);

// Uniform cubic B-spline segment: passes through none of the control values.
float bspline(float p0, float p1, float p2, float p3, float t);
// Catmull-Rom segment from p1 (t = 0) to p2 (t = 1).
float catmull_rom(float p0, float p1, float p2, float p3, float t);
// Cubic Bezier curve from p0 (t = 0) to p3 (t = 1).
float bezier(float p0, float p1, float p2, float p3, float t);

// Simpson's rule over n intervals (n even, at least 2). n is not checked: an odd n uses the
// same weights, a negative n gives 0 and n = 0 gives not-a-number.
float integral(float (*f)(float), float a, float b, int n);

// The normal probability density of mean and standard deviation sigma at x.
float gaussian(float x, float mean, float sigma);

#endif  // MATH_CURVES_H_
