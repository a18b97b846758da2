/*
 * Implements Matrix3x3, Matrix4x4 and the vector members that take a matrix. Both sizes share
 * templates over the raw N x N arrays for sums, products, scaling, transposing and printing. Each
 * builder makes a fresh matrix X and folds it in with *=, so M becomes M * X, while the set_ forms
 * overwrite M. Rotations come from euler_matrix and axis_angle_matrix, which the 4x4 forms widen.
 * The 4x4 inverse is the adjugate built from minor3 cofactors, scaled by the reciprocal of the
 * determinant.
 */
#include "math/matrix.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace {

// The element-wise work is the same for both sizes; these run on the raw N x N arrays.
template <int N>
void add_elements(float (&r)[N][N], const float (&a)[N][N], const float (&b)[N][N], float sign) {
    // sign is 1 for operator+ and -1 for operator-. Each element of r reads only a and b at the
    // same index, so r may be the same array as a or b.
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < N; j++) {
            r[i][j] = a[i][j] + sign * b[i][j];
        }
    }
}

template <int N>
void multiply_elements(float (&r)[N][N], const float (&a)[N][N], const float (&b)[N][N]) {
    // r must be neither a nor b: r[i][j] is stored while later columns of row i still read a[i][k]
    // and b[k][j]. The operators pass a fresh r, and *= goes through operator* into a temporary.
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < N; j++) {
            float sum = 0;
            for (int k = 0; k < N; k++) {
                sum += a[i][k] * b[k][j];
            }
            r[i][j] = sum;
        }
    }
}

template <int N>
void scale_elements(float (&r)[N][N], float s) {
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < N; j++) {
            r[i][j] *= s;
        }
    }
}

template <int N>
void transpose_elements(float (&r)[N][N]) {
    for (int i = 0; i < N; i++) {
        // j starts past the diagonal so each off-diagonal pair is swapped once. Looping over every
        // j would swap each pair twice and give back the original.
        for (int j = i + 1; j < N; j++) {
            float t = r[i][j];
            r[i][j] = r[j][i];
            r[j][i] = t;
        }
    }
}

// Each element is formatted on its own into a buffer that bounds the output: a float as
// "%12.5f" takes at most 47 characters, and snprintf never writes past the buffer anyway.
template <int N>
void print_rows(std::ostream &out, const float (&m)[N][N]) {
    for (int i = 0; i < N; i++) {
        out << "[";
        for (int j = 0; j < N; j++) {
            char text[64];
            std::snprintf(text, sizeof text, " %12.5f", static_cast<double>(m[i][j]));
            out << text;
        }
        out << " ]\n";
    }
}

// (Rx * Ry) * Rz: applied to a column vector, z acts first, then y, then x.
Matrix3x3 euler_matrix(const Vector3 &e) {
    float cx = std::cos(e.x), sx = std::sin(e.x);
    float cy = std::cos(e.y), sy = std::sin(e.y);
    float cz = std::cos(e.z), sz = std::sin(e.z);
    // For a positive e.x, rx turns +y toward +z: at pi/2, (0, 1, 0) becomes (0, cx, sx) = (0, 0,
    // 1).
    Matrix3x3 rx(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    Matrix3x3 ry(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    Matrix3x3 rz(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    return (rx * ry) * rz;
}

// The axis is used as given: for a unit axis this is the right-handed rotation about it.
Matrix3x3 axis_angle_matrix(const Vector3 &axis, float angle) {
    float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    float x = axis.x, y = axis.y, z = axis.z;
    // Each diagonal term is c + axis^2 (1 - c). For axis (0, 0, 1) and angle pi/2 (c = 0, s = 1),
    // the rows are (0, -1, 0), (1, 0, 0) and (0, 0, 1), which takes +x to +y.
    return Matrix3x3(x * x + (1 - x * x) * c, x * y * t - z * s, x * z * t + y * s,
                     x * y * t + z * s, y * y + (1 - y * y) * c, y * z * t - x * s,
                     x * z * t - y * s, y * z * t + x * s, z * z + (1 - z * z) * c);
}

// The determinant of the 3x3 left when row `row` and column `col` are removed, expanded
// along its first row.
float minor3(const float (&m)[4][4], int row, int col) {
    // r and c list the kept row and column indices in order. Removing row 1 gives r = {0, 2, 3},
    // so the 3x3 formula reads those rows.
    int r[3], c[3];
    for (int i = 0, n = 0; i < 4; i++) {
        if (i != row) {
            r[n++] = i;
        }
    }
    for (int j = 0, n = 0; j < 4; j++) {
        if (j != col) {
            c[n++] = j;
        }
    }
    return m[r[0]][c[0]] * (m[r[1]][c[1]] * m[r[2]][c[2]] - m[r[1]][c[2]] * m[r[2]][c[1]]) -
           m[r[0]][c[1]] * (m[r[1]][c[0]] * m[r[2]][c[2]] - m[r[1]][c[2]] * m[r[2]][c[0]]) +
           m[r[0]][c[2]] * (m[r[1]][c[0]] * m[r[2]][c[1]] - m[r[1]][c[1]] * m[r[2]][c[0]]);
}

}  // namespace

// ---- Matrix3x3

Matrix3x3::Matrix3x3(const Matrix4x4 &a)
    : Matrix3x3(a.m[0][0], a.m[0][1], a.m[0][2], a.m[1][0], a.m[1][1], a.m[1][2], a.m[2][0],
                a.m[2][1], a.m[2][2]) {}

void Matrix3x3::reset_identity() {
    *this = identity;
}

// x starts as the identity and is overwritten by set_translation. Because it is multiplied on the
// right, the shift moves a point before the existing transform acts. On the identity,
// translate((2, 0)) takes (1, 1) to (3, 1).
void Matrix3x3::translate(const Vector2 &t) {
    Matrix3x3 x;
    x.set_translation(t);
    *this *= x;
}

void Matrix3x3::set_translation(const Vector2 &t) {
    *this = Matrix3x3(1, 0, t.x, 0, 1, t.y, 0, 0, 1);
}

void Matrix3x3::rotate(float angle) {
    Matrix3x3 x;
    x.set_rotation(angle);
    *this *= x;
}

// At angle pi/2, c = 0 and s = 1, so (1, 0) goes to (0, 1): counter-clockwise with x to the right
// and y up.
void Matrix3x3::set_rotation(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *this = Matrix3x3(c, -s, 0, s, c, 0, 0, 0, 1);
}

void Matrix3x3::rotate(const Vector3 &euler) {
    *this *= euler_matrix(euler);
}

void Matrix3x3::set_rotation(const Vector3 &euler) {
    *this = euler_matrix(euler);
}

void Matrix3x3::rotate(const Vector3 &axis, float angle) {
    *this *= axis_angle_matrix(axis, angle);
}

void Matrix3x3::set_rotation(const Vector3 &axis, float angle) {
    *this = axis_angle_matrix(axis, angle);
}

void Matrix3x3::scale(const Vector3 &s) {
    Matrix3x3 x;
    x.set_scaling(s);
    *this *= x;
}

void Matrix3x3::set_scaling(const Vector3 &s) {
    *this = Matrix3x3(s.x, 0, 0, 0, s.y, 0, 0, 0, s.z);
}

// i picks a column from 0 to 2 and is not checked; set_row below takes the same range.
void Matrix3x3::set_column(const Vector3 &v, int i) {
    m[0][i] = v.x;
    m[1][i] = v.y;
    m[2][i] = v.z;
}

void Matrix3x3::set_row(const Vector3 &v, int i) {
    m[i][0] = v.x;
    m[i][1] = v.y;
    m[i][2] = v.z;
}

Vector3 Matrix3x3::get_column(int i) const {
    return Vector3(m[0][i], m[1][i], m[2][i]);
}

Vector3 Matrix3x3::get_row(int i) const {
    return Vector3(m[i][0], m[i][1], m[i][2]);
}

void Matrix3x3::transpose() {
    transpose_elements(m);
}

Matrix3x3 Matrix3x3::transposed() const {
    Matrix3x3 r = *this;
    r.transpose();
    return r;
}

// dst must point to a matrix. Returning it lets the call be used as an argument.
Matrix3x3 *Matrix3x3::copy_to(Matrix3x3 *dst) const {
    *dst = *this;
    return dst;
}

Matrix3x3 operator+(const Matrix3x3 &a, const Matrix3x3 &b) {
    Matrix3x3 r;
    add_elements(r.m, a.m, b.m, 1);
    return r;
}

Matrix3x3 operator-(const Matrix3x3 &a, const Matrix3x3 &b) {
    Matrix3x3 r;
    add_elements(r.m, a.m, b.m, -1);
    return r;
}

Matrix3x3 operator*(const Matrix3x3 &a, const Matrix3x3 &b) {
    Matrix3x3 r;
    multiply_elements(r.m, a.m, b.m);
    return r;
}

Matrix3x3 operator*(const Matrix3x3 &a, float s) {
    Matrix3x3 r = a;
    scale_elements(r.m, s);
    return r;
}

Matrix3x3 operator*(float s, const Matrix3x3 &a) {
    return a * s;
}
// The compound forms build the result in a temporary before assigning, so a and b may be the same
// object, as in m *= m.
void operator+=(Matrix3x3 &a, const Matrix3x3 &b) {
    a = a + b;
}
void operator-=(Matrix3x3 &a, const Matrix3x3 &b) {
    a = a - b;
}
void operator*=(Matrix3x3 &a, const Matrix3x3 &b) {
    a = a * b;
}
// Scaling needs no temporary, because each element depends only on itself.
void operator*=(Matrix3x3 &a, float s) {
    scale_elements(a.m, s);
}

std::ostream &operator<<(std::ostream &out, const Matrix3x3 &a) {
    print_rows(out, a.m);
    return out;
}

// ---- Matrix4x4

Matrix4x4::Matrix4x4(const Matrix3x3 &a)
    : Matrix4x4(a.m[0][0], a.m[0][1], a.m[0][2], 0, a.m[1][0], a.m[1][1], a.m[1][2], 0, a.m[2][0],
                a.m[2][1], a.m[2][2], 0, 0, 0, 0, 1) {}

void Matrix4x4::reset_identity() {
    *this = identity;
}

// The shift lands in the last column, which a Vector3 picks up through its implied w of 1.
void Matrix4x4::translate(const Vector3 &t) {
    Matrix4x4 x;
    x.set_translation(t);
    *this *= x;
}

void Matrix4x4::set_translation(const Vector3 &t) {
    *this = Matrix4x4(1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1);
}

// The 3x3 rotation is widened with a zero translation and a last row of (0, 0, 0, 1). Any
// translation column the matrix already held therefore acts after the rotation.
void Matrix4x4::rotate(const Vector3 &euler) {
    *this *= Matrix4x4(euler_matrix(euler));
}

void Matrix4x4::set_rotation(const Vector3 &euler) {
    *this = Matrix4x4(euler_matrix(euler));
}

void Matrix4x4::rotate(const Vector3 &axis, float angle) {
    *this *= Matrix4x4(axis_angle_matrix(axis, angle));
}

void Matrix4x4::set_rotation(const Vector3 &axis, float angle) {
    *this = Matrix4x4(axis_angle_matrix(axis, angle));
}

void Matrix4x4::scale(const Vector4 &s) {
    Matrix4x4 x;
    x.set_scaling(s);
    *this *= x;
}

void Matrix4x4::set_scaling(const Vector4 &s) {
    *this = Matrix4x4(s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, 0, 0, 0, s.w);
}

void Matrix4x4::set_column(const Vector4 &v, int i) {
    m[0][i] = v.x;
    m[1][i] = v.y;
    m[2][i] = v.z;
    m[3][i] = v.w;
}

void Matrix4x4::set_row(const Vector4 &v, int i) {
    m[i][0] = v.x;
    m[i][1] = v.y;
    m[i][2] = v.z;
    m[i][3] = v.w;
}

Vector4 Matrix4x4::get_column(int i) const {
    return Vector4(m[0][i], m[1][i], m[2][i], m[3][i]);
}

Vector4 Matrix4x4::get_row(int i) const {
    return Vector4(m[i][0], m[i][1], m[i][2], m[i][3]);
}

void Matrix4x4::transpose() {
    transpose_elements(m);
}

Matrix4x4 Matrix4x4::transposed() const {
    Matrix4x4 r = *this;
    r.transpose();
    return r;
}

// Laplace expansion along row 0 with alternating signs. For the identity, only minor3(m, 0, 0) is
// nonzero and it equals 1, so the result is 1.
float Matrix4x4::determinant() const {
    return m[0][0] * minor3(m, 0, 0) - m[0][1] * minor3(m, 0, 1) + m[0][2] * minor3(m, 0, 2) -
           m[0][3] * minor3(m, 0, 3);
}

Matrix4x4 Matrix4x4::adjoint() const {
    Matrix4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            // Row and column are swapped in the minor call, which transposes the cofactor matrix.
            // The sign alternates like a checkerboard, starting with + at (0, 0).
            float minor = minor3(m, j, i);
            r.m[i][j] = (i + j) % 2 != 0 ? -minor : minor;
        }
    }
    return r;
}

Matrix4x4 Matrix4x4::inverse() const {
    // A times its adjugate is det(A) times the identity. For diag(2, 2, 2, 1), det = 8 and the
    // adjugate is diag(4, 4, 4, 8), so the inverse is diag(0.5, 0.5, 0.5, 1).
    Matrix4x4 adj = adjoint();
    float factor = 1.0f / determinant();
    return adj * factor;
}

Matrix4x4 operator+(const Matrix4x4 &a, const Matrix4x4 &b) {
    Matrix4x4 r;
    add_elements(r.m, a.m, b.m, 1);
    return r;
}

Matrix4x4 operator-(const Matrix4x4 &a, const Matrix4x4 &b) {
    Matrix4x4 r;
    add_elements(r.m, a.m, b.m, -1);
    return r;
}

Matrix4x4 operator*(const Matrix4x4 &a, const Matrix4x4 &b) {
    Matrix4x4 r;
    multiply_elements(r.m, a.m, b.m);
    return r;
}

Matrix4x4 operator*(const Matrix4x4 &a, float s) {
    Matrix4x4 r = a;
    scale_elements(r.m, s);
    return r;
}

Matrix4x4 operator*(float s, const Matrix4x4 &a) {
    return a * s;
}
void operator+=(Matrix4x4 &a, const Matrix4x4 &b) {
    a = a + b;
}
void operator-=(Matrix4x4 &a, const Matrix4x4 &b) {
    a = a - b;
}
void operator*=(Matrix4x4 &a, const Matrix4x4 &b) {
    a = a * b;
}
void operator*=(Matrix4x4 &a, float s) {
    scale_elements(a.m, s);
}

std::ostream &operator<<(std::ostream &out, const Matrix4x4 &a) {
    print_rows(out, a.m);
    return out;
}

// ---- Vector members that take a matrix. Every new component is computed from the old ones
// before any is stored, so the in-place forms are safe.

void Vector2::transform(const Matrix3x3 &m) {
    *this = transformed(m);
}

// The vector is taken as (x, y, 1): the third column adds the translation, and the bottom row is
// ignored, with no division by w.
Vector2 Vector2::transformed(const Matrix3x3 &m) const {
    return Vector2(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2],
                   m.m[1][0] * x + m.m[1][1] * y + m.m[1][2]);
}

void Vector3::transform(const Matrix3x3 &m) {
    *this = transformed(m);
}

Vector3 Vector3::transformed(const Matrix3x3 &m) const {
    return Vector3(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z,
                   m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z,
                   m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z);
}

void Vector3::transform(const Matrix4x4 &m) {
    *this = transformed(m);
}

// The same scheme in 3-D: w is taken as 1, the fourth column adds the translation, and the bottom
// row is ignored.
Vector3 Vector3::transformed(const Matrix4x4 &m) const {
    return Vector3(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3],
                   m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3],
                   m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3]);
}

void Vector3::rotate(const Vector3 &euler) {
    *this = rotated(euler);
}

// m starts as the identity and set_rotation replaces it with a pure rotation, so no translation is
// added.
Vector3 Vector3::rotated(const Vector3 &euler) const {
    Matrix4x4 m;
    m.set_rotation(euler);
    return transformed(m);
}

void Vector4::transform(const Matrix4x4 &m) {
    *this = transformed(m);
}

// All four components enter, so a w of 0 gives a direction that ignores the translation column.
Vector4 Vector4::transformed(const Matrix4x4 &m) const {
    return Vector4(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3] * w,
                   m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3] * w,
                   m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3] * w,
                   m.m[3][0] * x + m.m[3][1] * y + m.m[3][2] * z + m.m[3][3] * w);
}
