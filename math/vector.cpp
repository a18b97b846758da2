/*
 * Out-of-line members of the vector types: normalising, 2-D rotation, mirror and refraction
 * directions, the spherical-to-Cartesian conversion and stream output. Each copying form
 * (normalized, rotated) copies the vector and calls its in-place member.
 */
#include "math/vector.h"

#include <ostream>

// Divides by the length as it is, so a zero vector gives NaN components, since 0/0 is NaN in IEEE
// floats.
void Vector2::normalize() {
    float len = length();
    x /= len;
    y /= len;
}

Vector2 Vector2::normalized() const {
    Vector2 v = *this;
    v.normalize();
    return v;
}

// The new x waits in nx because the new y still needs the old x. Rotating (1, 0) by pi/2 gives (0,
// 1).
void Vector2::rotate(float angle) {
    float c = std::cos(angle);
    float s = std::sin(angle);
    float nx = x * c - y * s;
    y = x * s + y * c;
    x = nx;
}

Vector2 Vector2::rotated(float angle) const {
    Vector2 v = *this;
    v.rotate(angle);
    return v;
}

// With v = (1, 1) and n = (1, 0), d = 2 and the result is (1, -1): v mirrored across the x axis.
Vector2 Vector2::reflection(const Vector2 &n) const {
    float d = 2.0f * dot_product(*this, n);
    return Vector2(d * n.x - x, d * n.y - y);
}

Vector2 Vector2::refraction(const Vector2 &n, float src_ior, float dst_ior) const {
    return Vector2(Vector3(*this).refraction(Vector3(n), src_ior, dst_ior));
}

Vector3 &Vector3::operator=(const SphVector &s) {
    x = s.r * std::cos(s.theta) * std::sin(s.phi);
    y = s.r * std::cos(s.phi);
    z = s.r * std::sin(s.theta) * std::sin(s.phi);
    return *this;
}

void Vector3::normalize() {
    float len = length();
    x /= len;
    y /= len;
    z /= len;
}

Vector3 Vector3::normalized() const {
    Vector3 v = *this;
    v.normalize();
    return v;
}

Vector3 Vector3::reflection(const Vector3 &n) const {
    return *this - n * (2.0f * dot_product(*this, n));
}

// c is the cosine of the angle of incidence, with v heading into the surface against n. k = 1 -
// r^2 (1 - c^2) is the squared cosine of the transmitted angle. With equal indices, r = 1 and k =
// c^2, so for c >= 0 the result is v unchanged.
Vector3 Vector3::refraction(const Vector3 &n, float src_ior, float dst_ior) const {
    float r = src_ior / dst_ior;
    float c = dot_product(*this, -n);
    float k = r * r * (c * c - 1.0f) + 1.0f;
    if (k < 0.0f) {
        return reflection(n);  // total internal reflection
    }
    return *this * r + n * (r * c - std::sqrt(k));
}

void Vector4::normalize() {
    float len = std::sqrt(x * x + y * y + z * z + w * w);
    x /= len;
    y /= len;
    z /= len;
    w /= len;
}

Vector4 Vector4::normalized() const {
    Vector4 v = *this;
    v.normalize();
    return v;
}

Vector4 Vector4::reflection(const Vector4 &) const {
    return *this;
}

Vector4 Vector4::refraction(const Vector4 &, float, float) const {
    return *this;
}

std::ostream &operator<<(std::ostream &out, const Vector2 &v) {
    return out << "[" << v.x << " " << v.y << "]";
}

std::ostream &operator<<(std::ostream &out, const Vector3 &v) {
    return out << "[" << v.x << " " << v.y << " " << v.z << "]";
}

std::ostream &operator<<(std::ostream &out, const Vector4 &v) {
    return out << "[" << v.x << " " << v.y << " " << v.z << " " << v.w << "]";
}
