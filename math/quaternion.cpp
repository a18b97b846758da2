#include "math/quaternion.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

// Below this sine of the arc the slerp weights divide by zero or by rounding. acos of a float
// cosine next to 1 is either 0 or above 3e-4, and at the far end sin(acos(-1)) is only the
// rounding of pi (about 9e-8), so the blend takes over exactly where the arc formula would
// give NaN or noise; every other arc, however short or long, follows the formula.
constexpr float kMinArcSine = 1e-6f;

// wa a + wb b, all four components.
Quaternion weighted_sum(const Quaternion &a, float wa, const Quaternion &b, float wb) {
    return Quaternion(a.w * wa + b.w * wb, a.v.x * wa + b.v.x * wb, a.v.y * wa + b.v.y * wb,
                      a.v.z * wa + b.v.z * wb);
}

}  // namespace

Quaternion Quaternion::operator+(const Quaternion &p) const {
    return Quaternion(w + p.w, v + p.v);
}

Quaternion Quaternion::operator-(const Quaternion &p) const {
    return Quaternion(w - p.w, v - p.v);
}

Quaternion Quaternion::operator-() const {
    return Quaternion(-w, -v);
}

Quaternion Quaternion::operator*(const Quaternion &p) const {
    return Quaternion(w * p.w - dot_product(v, p.v), p.v * w + v * p.w + cross_product(v, p.v));
}

void Quaternion::operator+=(const Quaternion &p) {
    *this = *this + p;
}

void Quaternion::operator-=(const Quaternion &p) {
    *this = *this - p;
}

void Quaternion::operator*=(const Quaternion &p) {
    *this = *this * p;
}

void Quaternion::reset_identity() {
    *this = Quaternion();
}

Quaternion Quaternion::conjugate() const {
    return Quaternion(w, -v);
}

float Quaternion::length() const {
    return std::sqrt(length_sq());
}

float Quaternion::length_sq() const {
    return v.x * v.x + v.y * v.y + v.z * v.z + w * w;
}

void Quaternion::normalize() {
    float len = length();
    w /= len;
    v /= len;
}

Quaternion Quaternion::normalized() const {
    Quaternion q = *this;
    q.normalize();
    return q;
}

Quaternion Quaternion::inverse() const {
    Quaternion q = conjugate();
    float len_sq = length_sq();
    q.w /= len_sq;
    q.v /= len_sq;
    return q;
}

void Quaternion::set_rotation(const Vector3 &axis, float angle) {
    w = std::cos(angle / 2);
    v = axis * std::sin(angle / 2);
}

void Quaternion::rotate(const Vector3 &axis, float angle) {
    *this *= Quaternion(axis, angle);
}

void Quaternion::rotate(const Quaternion &p) {
    *this = p * *this * p.conjugate();
}

Matrix3x3 Quaternion::get_rotation_matrix() const {
    float x = v.x, y = v.y, z = v.z;
    return Matrix3x3(1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y,
                     2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x,
                     2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y);
}

Quaternion slerp(const Quaternion &a, const Quaternion &b, float t) {
    float d = a.w * b.w + a.v.x * b.v.x + a.v.y * b.v.y + a.v.z * b.v.z;
    // Rounding puts the cosine of (nearly) equal unit keys just past 1, where acos is NaN.
    d = std::clamp(d, -1.0f, 1.0f);
    float theta = std::acos(d);
    float s = std::sin(theta);
    if (std::fabs(s) < kMinArcSine) {
        // Equal keys (the keyframe tracks pass them) or opposite ones: blend linearly. For
        // exactly opposite keys the blend vanishes at t = 0.5; both keys are the same
        // orientation then, so a stands for it.
        Quaternion blend = weighted_sum(a, 1 - t, b, t);
        return blend.length_sq() > 0 ? blend.normalized() : a.normalized();
    }
    float s1 = std::sin((1 - t) * theta);
    float s2 = std::sin(t * theta);
    Quaternion r = weighted_sum(a, s1, b, s2);
    r.w /= s;
    r.v /= s;
    return r.normalized();
}

std::ostream &operator<<(std::ostream &out, const Quaternion &q) {
    return out << "(" << q.w << ", " << q.v << ")";
}

void Vector3::transform(const Quaternion &q) {
    *this = (q * Quaternion(0, *this) * q.inverse()).v;
}

Vector3 Vector3::transformed(const Quaternion &q) const {
    Vector3 r = *this;
    r.transform(q);
    return r;
}
