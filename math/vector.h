// Float vectors in two, three and four components, and a point in angle-and-radius form.
//
// Plain values: the components lie packed in order with nothing else, so arrays of vectors go
// to OpenGL as float arrays. The operator sets differ between the sizes on purpose; the
// conversions between sizes are explicit, so that no expression quietly changes a vector's
// size to find an operator. Compound assignments and in-place members return nothing.
#ifndef MATH_VECTOR_H_
#define MATH_VECTOR_H_

#include <cmath>
#include <iosfwd>

struct Vector2;
struct Vector3;
struct Vector4;
class Matrix3x3;
class Matrix4x4;
class Quaternion;

// theta: azimuth from +x toward +z; phi: polar angle from +y; r: radius.
struct SphVector {
    float theta = 0;
    float phi = 0;
    float r = 0;
};

struct Vector2 {
    float x, y;

    constexpr Vector2() : x(0), y(0) {}
    constexpr explicit Vector2(float x) : x(x), y(0) {}
    constexpr Vector2(float x, float y) : x(x), y(y) {}
    constexpr explicit Vector2(const Vector3 &v);  // drops z
    constexpr explicit Vector2(const Vector4 &v);  // drops z and w

    float length() const { return std::sqrt(x * x + y * y); }
    void normalize();
    Vector2 normalized() const;
    // Counter-clockwise by the angle in radians.
    void rotate(float angle);
    Vector2 rotated(float angle) const;
    // 2 (v . n) n - v: the mirror image about the line of n (the negation of the 3-D form).
    Vector2 reflection(const Vector2 &n) const;
    Vector2 refraction(const Vector2 &n, float src_ior, float dst_ior) const;

    // As a 2-D homogeneous point: row 2 of the matrix is not used.
    void transform(const Matrix3x3 &m);
    Vector2 transformed(const Matrix3x3 &m) const;

    // Any index but 0 gives y, so no index reads outside the vector.
    float &operator[](int i) { return i == 0 ? x : y; }
    const float &operator[](int i) const { return i == 0 ? x : y; }
};

struct Vector3 {
    float x, y, z;

    constexpr Vector3() : x(0), y(0), z(0) {}
    constexpr explicit Vector3(float x) : x(x), y(0), z(0) {}
    constexpr Vector3(float x, float y, float z = 0) : x(x), y(y), z(z) {}
    constexpr explicit Vector3(const Vector2 &v) : x(v.x), y(v.y), z(1) {}  // homogeneous 2-D
    constexpr explicit Vector3(const Vector4 &v);                           // drops w, no division
    explicit Vector3(const SphVector &s) { *this = s; }
    Vector3 &operator=(const SphVector &s);

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float length_sq() const { return x * x + y * y + z * z; }
    void normalize();
    Vector3 normalized() const;
    // v - 2 (v . n) n: the incoming direction v reflected at a surface with unit normal n.
    Vector3 reflection(const Vector3 &n) const;
    // Snell refraction from index src_ior into dst_ior; total internal reflection reflects.
    Vector3 refraction(const Vector3 &n, float src_ior, float dst_ior) const;

    void transform(const Matrix3x3 &m);
    Vector3 transformed(const Matrix3x3 &m) const;
    // As a point with w = 1: row 3 of the matrix is not used, nothing is divided.
    void transform(const Matrix4x4 &m);
    Vector3 transformed(const Matrix4x4 &m) const;
    // By the Euler angles (x, y, z) applied as Rx Ry Rz: z first.
    void rotate(const Vector3 &euler);
    Vector3 rotated(const Vector3 &euler) const;
    // The vector part of q (0, v) q^-1: for a unit q, the right-handed rotation it holds.
    void transform(const Quaternion &q);
    Vector3 transformed(const Quaternion &q) const;

    void operator+=(const Vector3 &b) {
        x += b.x;
        y += b.y;
        z += b.z;
    }
    void operator-=(const Vector3 &b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
    }
    void operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
    }
    void operator*=(const Vector3 &b) {
        x *= b.x;
        y *= b.y;
        z *= b.z;
    }
    void operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
    }

    // 0: x, 1: y, any other index: z.
    float &operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    const float &operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

struct Vector4 {
    float x, y, z, w;

    constexpr Vector4() : x(0), y(0), z(0), w(0) {}
    constexpr explicit Vector4(float x) : x(x), y(0), z(0), w(0) {}
    constexpr Vector4(float x, float y, float z = 0, float w = 0) : x(x), y(y), z(z), w(w) {}
    constexpr explicit Vector4(const Vector2 &v) : x(v.x), y(v.y), z(1), w(1) {}
    constexpr explicit Vector4(const Vector3 &v) : x(v.x), y(v.y), z(v.z), w(1) {}

    // By the 4-D length sqrt(x*x + y*y + z*z + w*w).
    void normalize();
    Vector4 normalized() const;
    // Kept for the shape of the other sizes; both give the vector unchanged.
    Vector4 reflection(const Vector4 &n) const;
    Vector4 refraction(const Vector4 &n, float src_ior, float dst_ior) const;

    void transform(const Matrix4x4 &m);
    Vector4 transformed(const Matrix4x4 &m) const;

    // 0: x, 1: y, 2: z, any other index: w.
    float &operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    const float &operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};

constexpr Vector2::Vector2(const Vector3 &v) : x(v.x), y(v.y) {}
constexpr Vector2::Vector2(const Vector4 &v) : x(v.x), y(v.y) {}
constexpr Vector3::Vector3(const Vector4 &v) : x(v.x), y(v.y), z(v.z) {}

// Vector2: difference, scalar on the left, dot product.
inline Vector2 operator-(const Vector2 &a, const Vector2 &b) {
    return Vector2(a.x - b.x, a.y - b.y);
}
inline Vector2 operator*(float s, const Vector2 &a) {
    return Vector2(a.x * s, a.y * s);
}
inline float dot_product(const Vector2 &a, const Vector2 &b) {
    return a.x * b.x + a.y * b.y;
}

// Vector3: the full set.
inline Vector3 operator+(const Vector3 &a, const Vector3 &b) {
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector3 operator-(const Vector3 &a, const Vector3 &b) {
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector3 operator-(const Vector3 &a) {
    return Vector3(-a.x, -a.y, -a.z);
}
inline Vector3 operator*(const Vector3 &a, float s) {
    return Vector3(a.x * s, a.y * s, a.z * s);
}
inline Vector3 operator*(float s, const Vector3 &a) {
    return Vector3(a.x * s, a.y * s, a.z * s);
}
inline Vector3 operator*(const Vector3 &a, const Vector3 &b) {
    return Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
}
inline Vector3 operator/(const Vector3 &a, float s) {
    return Vector3(a.x / s, a.y / s, a.z / s);
}
inline Vector3 operator+(const Vector3 &a, float s) {
    return Vector3(a.x + s, a.y + s, a.z + s);
}
inline float dot_product(const Vector3 &a, const Vector3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 cross_product(const Vector3 &a, const Vector3 &b) {
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Vector4: sum, difference, scalar on the right, division by a scalar, dot product.
inline Vector4 operator+(const Vector4 &a, const Vector4 &b) {
    return Vector4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Vector4 operator-(const Vector4 &a, const Vector4 &b) {
    return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline Vector4 operator*(const Vector4 &a, float s) {
    return Vector4(a.x * s, a.y * s, a.z * s, a.w * s);
}
inline Vector4 operator/(const Vector4 &a, float s) {
    return Vector4(a.x / s, a.y / s, a.z / s, a.w / s);
}
inline float dot_product(const Vector4 &a, const Vector4 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// "[x y]", "[x y z]", "[x y z w]" in the stream's own float format, no line end.
std::ostream &operator<<(std::ostream &out, const Vector2 &v);
std::ostream &operator<<(std::ostream &out, const Vector3 &v);
std::ostream &operator<<(std::ostream &out, const Vector4 &v);

#endif  // MATH_VECTOR_H_
