// 4x4 matrices in double precision, column-major as OpenGL stores them, for
// building the matrices a test expects and comparing the canvas's with them.
#ifndef VORN_TEST_MATRIX_H
#define VORN_TEST_MATRIX_H

#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace vt {

struct mat4 {
    double m[16];  // element 4 * column + row

    double operator[](int i) const { return m[i]; }
    double& operator[](int i) { return m[i]; }
};

inline mat4 identity()
{
    mat4 r = {};
    r[0] = r[5] = r[10] = r[15] = 1;
    return r;
}

inline mat4 from_floats(const float* p)
{
    mat4 r;
    for (int i = 0; i < 16; ++i)
        r[i] = p[i];
    return r;
}

inline mat4 operator*(const mat4& a, const mat4& b)
{
    mat4 r = {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[4 * col + row] += a[4 * k + row] * b[4 * col + k];
    return r;
}

inline mat4 translation(double x, double y, double z)
{
    mat4 r = identity();
    r[12] = x;
    r[13] = y;
    r[14] = z;
    return r;
}

// A turn by `deg` degrees about the axis (x, y, z) through the origin,
// counter-clockwise when seen from the axis's tip (the axis need not be of
// unit length), as glRotate defines it.
inline mat4 rotation(double deg, double x, double y, double z)
{
    const double len = std::sqrt(x * x + y * y + z * z);
    x /= len;
    y /= len;
    z /= len;
    const double a = deg * 3.14159265358979323846 / 180;
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    mat4 r = identity();
    // r[4 * col + row]
    r[0] = x * x * t + c;      r[4] = x * y * t - z * s;  r[8] = x * z * t + y * s;
    r[1] = y * x * t + z * s;  r[5] = y * y * t + c;      r[9] = y * z * t - x * s;
    r[2] = z * x * t - y * s;  r[6] = z * y * t + x * s;  r[10] = z * z * t + c;
    return r;
}

// Inverse of a rotation followed by a translation: transpose the rotation,
// turn the translation back.
inline mat4 rigid_inverse(const mat4& a)
{
    mat4 r = identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[4 * j + i] = a[4 * i + j];
    for (int i = 0; i < 3; ++i)
        r[12 + i] = -(r[i] * a[12] + r[4 + i] * a[13] + r[8 + i] * a[14]);
    return r;
}

// Largest element of |a - b|; NaN if any element is NaN, so that a matrix
// gone bad never compares as close.
inline double max_abs_diff(const mat4& a, const mat4& b)
{
    double d = 0;
    for (int i = 0; i < 16; ++i) {
        const double e = std::fabs(a[i] - b[i]);
        if (std::isnan(e))
            return e;
        d = std::fmax(d, e);
    }
    return d;
}

inline std::string str(const mat4& a)
{
    std::string s;
    char line[96];
    for (int row = 0; row < 4; ++row) {
        std::snprintf(line, sizeof line, "  [%10.6f %10.6f %10.6f %10.6f]\n", a[row], a[4 + row],
                      a[8 + row], a[12 + row]);
        s += line;
    }
    return s;
}

// For EXPECT_TRUE(vt::near(got, want, tol)): every element within tol; on
// failure both matrices are printed row by row.
inline ::testing::AssertionResult near(const mat4& got, const mat4& want, double tol)
{
    const double d = max_abs_diff(got, want);
    if (d <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "largest difference " << d << " > " << tol << "\ngot\n"
                                         << str(got) << "want\n"
                                         << str(want);
}

// The view of a 640 x 480 canvas: scene units per pixel at distance 1 (45
// degrees vertically over 480 rows) and the horizontal pixel-to-angle scale,
// the tangent of the whole 45 degrees times the aspect.
const double pi = 3.14159265358979323846;
const double per_pixel = 2 * std::tan(22.5 * pi / 180) / 480;
const double fovx = std::atan(640.0 / 480.0) * 180 / pi;

}  // namespace vt

#endif
