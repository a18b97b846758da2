// Rotation quaternion, scalar part first: w, then the vector part (x, y, z), packed. Not kept
// normalised by itself; an axis and angle a give (cos(a/2), axis sin(a/2)).
#ifndef MATH_QUATERNION_H_
#define MATH_QUATERNION_H_

#include <iosfwd>

#include "math/matrix.h"
#include "math/vector.h"

class Quaternion {
public:
    float w;
    Vector3 v;

    constexpr Quaternion() : w(1), v(0, 0, 0) {}
    constexpr Quaternion(float w, const Vector3 &v) : w(w), v(v) {}
    constexpr Quaternion(float w, float x, float y, float z) : w(w), v(x, y, z) {}
    Quaternion(const Vector3 &axis, float angle) { set_rotation(axis, angle); }

    Quaternion operator+(const Quaternion &p) const;
    Quaternion operator-(const Quaternion &p) const;
    Quaternion operator-() const;
    // The Hamilton product q p: not commutative.
    Quaternion operator*(const Quaternion &p) const;
    void operator+=(const Quaternion &p);
    void operator-=(const Quaternion &p);
    void operator*=(const Quaternion &p);  // q = q * p

    void reset_identity();
    Quaternion conjugate() const;
    float length() const;
    float length_sq() const;
    void normalize();
    Quaternion normalized() const;
    Quaternion inverse() const;

    // The axis is used as given, so a non-unit axis gives a non-unit quaternion.
    void set_rotation(const Vector3 &axis, float angle);
    void rotate(const Vector3 &axis, float angle);  // q = q * r
    void rotate(const Quaternion &p);               // q = p q p*

    // Rotates a column vector by the conjugate of q: for a unit q, the transpose of what
    // Vector3::transform(q) applies. The node matrices of the 3D library rely on these signs.
    Matrix3x3 get_rotation_matrix() const;
};

// Along the arc from a (t = 0) to b (t = 1), without turning b toward the shorter arc, then
// normalised. Equal or opposite keys, where the arc's sine vanishes, blend linearly instead.
Quaternion slerp(const Quaternion &a, const Quaternion &b, float t);

// "(w, [x y z])" in the stream's own float format.
std::ostream &operator<<(std::ostream &out, const Quaternion &q);

#endif  // MATH_QUATERNION_H_
