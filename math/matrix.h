// 3x3 and 4x4 float matrices: row-major storage acting on column vectors (v' = M v), so the
// translation of a Matrix4x4 lies in its last column and the matrix goes to OpenGL transposed.
//
// The builders without "set_" multiply on the right (M = M * X): the new transform acts on a
// vector before what the matrix already held. The "set_" forms replace the whole matrix.
#ifndef MATH_MATRIX_H_
#define MATH_MATRIX_H_

#include <iosfwd>

#include "math/vector.h"

class Matrix4x4;

class Matrix3x3 {
public:
    // Constant-initialised, so it is the identity before any global object is built.
    static const Matrix3x3 identity;

    float m[3][3];  // m[i][j]: row i, column j

    constexpr Matrix3x3();
    constexpr Matrix3x3(float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                        float m21, float m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}
    explicit Matrix3x3(const Matrix4x4 &a);  // the upper-left 3x3

    // Row i, so that M[i][j] is row i, column j. The index is not checked.
    float *operator[](int i) { return m[i]; }
    const float *operator[](int i) const { return m[i]; }

    void reset_identity();
    // 2-D homogeneous translation.
    void translate(const Vector2 &t);
    void set_translation(const Vector2 &t);
    // Counter-clockwise 2-D rotation.
    void rotate(float angle);
    void set_rotation(float angle);
    // Euler angles applied as Rx Ry Rz (z acts first).
    void rotate(const Vector3 &euler);
    void set_rotation(const Vector3 &euler);
    // The axis is used as given, without normalising.
    void rotate(const Vector3 &axis, float angle);
    void set_rotation(const Vector3 &axis, float angle);
    void scale(const Vector3 &s);
    void set_scaling(const Vector3 &s);

    void set_column(const Vector3 &v, int i);
    void set_row(const Vector3 &v, int i);
    Vector3 get_column(int i) const;
    Vector3 get_row(int i) const;

    void transpose();
    Matrix3x3 transposed() const;
    Matrix3x3 *copy_to(Matrix3x3 *dst) const;
};

class Matrix4x4 {
public:
    // Constant-initialised, so it is the identity before any global object is built.
    static const Matrix4x4 identity;

    float m[4][4];  // m[i][j]: row i, column j

    constexpr Matrix4x4();
    constexpr Matrix4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                        float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                        float m32, float m33)
        : m{{m00, m01, m02, m03},
            {m10, m11, m12, m13},
            {m20, m21, m22, m23},
            {m30, m31, m32, m33}} {}
    // The 3x3 in the upper left, the rest as in the identity.
    explicit Matrix4x4(const Matrix3x3 &a);

    // Row i, so that M[i][j] is row i, column j. The index is not checked.
    float *operator[](int i) { return m[i]; }
    const float *operator[](int i) const { return m[i]; }

    void reset_identity();
    void translate(const Vector3 &t);
    void set_translation(const Vector3 &t);
    // Euler angles applied as Rx Ry Rz (z acts first).
    void rotate(const Vector3 &euler);
    void set_rotation(const Vector3 &euler);
    // The axis is used as given, without normalising.
    void rotate(const Vector3 &axis, float angle);
    void set_rotation(const Vector3 &axis, float angle);
    // Callers pass w = 1 for an affine scaling.
    void scale(const Vector4 &s);
    void set_scaling(const Vector4 &s);

    void set_column(const Vector4 &v, int i);
    void set_row(const Vector4 &v, int i);
    Vector4 get_column(int i) const;
    Vector4 get_row(int i) const;

    void transpose();
    Matrix4x4 transposed() const;
    float determinant() const;
    // The classical adjugate: adj[i][j] = (-1)^(i+j) minor(j, i).
    Matrix4x4 adjoint() const;
    // adjoint() * (1 / determinant()); a singular matrix gives infinities or not-a-number.
    Matrix4x4 inverse() const;
};

inline constexpr Matrix3x3 Matrix3x3::identity(1, 0, 0, 0, 1, 0, 0, 0, 1);
inline constexpr Matrix4x4 Matrix4x4::identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

constexpr Matrix3x3::Matrix3x3() : Matrix3x3(identity) {}
constexpr Matrix4x4::Matrix4x4() : Matrix4x4(identity) {}

Matrix3x3 operator+(const Matrix3x3 &a, const Matrix3x3 &b);
Matrix3x3 operator-(const Matrix3x3 &a, const Matrix3x3 &b);
Matrix3x3 operator*(const Matrix3x3 &a, const Matrix3x3 &b);
Matrix3x3 operator*(const Matrix3x3 &a, float s);
Matrix3x3 operator*(float s, const Matrix3x3 &a);
void operator+=(Matrix3x3 &a, const Matrix3x3 &b);
void operator-=(Matrix3x3 &a, const Matrix3x3 &b);
void operator*=(Matrix3x3 &a, const Matrix3x3 &b);  // a = a * b
void operator*=(Matrix3x3 &a, float s);

Matrix4x4 operator+(const Matrix4x4 &a, const Matrix4x4 &b);
Matrix4x4 operator-(const Matrix4x4 &a, const Matrix4x4 &b);
Matrix4x4 operator*(const Matrix4x4 &a, const Matrix4x4 &b);
Matrix4x4 operator*(const Matrix4x4 &a, float s);
Matrix4x4 operator*(float s, const Matrix4x4 &a);
void operator+=(Matrix4x4 &a, const Matrix4x4 &b);
void operator-=(Matrix4x4 &a, const Matrix4x4 &b);
void operator*=(Matrix4x4 &a, const Matrix4x4 &b);  // a = a * b
void operator*=(Matrix4x4 &a, float s);

// One line per row, as printf's "[ %12.5f %12.5f %12.5f ]\n" (four columns for a Matrix4x4).
std::ostream &operator<<(std::ostream &out, const Matrix3x3 &a);
std::ostream &operator<<(std::ostream &out, const Matrix4x4 &a);

#endif  // MATH_MATRIX_H_
