// view_math.cpp: the view's moves as pure functions of the matrix and its
// inverse (view_math.h).
#include "view_math.h"

#include <cmath>

namespace vorn {
namespace detail {

namespace {

// Column-major 4 x 4 products and moves in double, rounded to float once
// the product is made.
struct mat {
    double e[16];  // element 4 * column + row
};

// Widening to double is exact, and the copy is independent of `f`, so a caller may overwrite the
// same array with the product.
mat of(const float* f)
{
    mat r = {};
    for (int i = 0; i < 16; ++i)
        r.e[i] = f[i];
    return r;
}

// The one place where precision is dropped: a chain of products stays in double until it arrives
// here.
void store(const mat& a, float* f)
{
    for (int i = 0; i < 16; ++i)
        f[i] = float(a.e[i]);
}

// Rows of `a` meet columns of `b`, so on a column vector `b` acts first and `a` second. For two
// translations by 1 and 2 along x, element 12 becomes 1 * 2 + 1 * 1 = 3.
mat operator*(const mat& a, const mat& b)
{
    mat r = {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.e[4 * k + row] * b.e[4 * col + k];
            r.e[4 * col + row] = s;
        }
    return r;
}

mat identity()
{
    mat r = {};
    r.e[0] = r.e[5] = r.e[10] = r.e[15] = 1;
    return r;
}

// Elements 12 to 14 are the last column, which is added to a point because its fourth coordinate
// is 1.
mat translation(double x, double y, double z)
{
    mat r = identity();
    r.e[12] = x;
    r.e[13] = y;
    r.e[14] = z;
    return r;
}

// A turn of `deg` degrees about the axis (x, y, z), counter-clockwise seen
// from the axis's tip, as glRotate makes it: an axis shorter than 1e-4
// turns nothing.
mat rotation(double deg, double x, double y, double z)
{
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len <= 1e-4)
        return identity();
    // The formula below holds for a unit axis only. Axes taken from the inverse of a scaled view
    // have another length, so they are normalized here.
    x /= len;
    y /= len;
    z /= len;
    const double pi = 3.14159265358979323846;
    const double a = deg * pi / 180;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double t = 1 - c;
    // The identity supplies the fourth row and column; the 3 x 3 part is overwritten. For 90
    // degrees about z, c is 0 and s and t are 1, so elements 0 and 5 become 0, element 1 becomes 1
    // and element 4 becomes -1: x turns onto y.
    mat r = identity();
    r.e[0] = x * x * t + c;
    r.e[4] = x * y * t - z * s;
    r.e[8] = x * z * t + y * s;
    r.e[1] = y * x * t + z * s;
    r.e[5] = y * y * t + c;
    r.e[9] = y * z * t - x * s;
    r.e[2] = z * x * t - y * s;
    r.e[6] = z * y * t + x * s;
    r.e[10] = z * z * t + c;
    return r;
}

// M times `step`, and `undo` times V.
void apply(float* view, float* inverse, const mat& step, const mat& undo)
{
    // `undo` must be the inverse of `step`: then (M * step) * (undo * V) is M * V, still the
    // identity. Both arrays have to change together, or later moves would read the viewer's axes
    // and place from a stale inverse.
    store(of(view) * step, view);
    store(undo * of(inverse), inverse);
}

// Turns x, y and z degrees about the axes a, b and c in that order (the
// scene's own axes or the viewer's, in scene coordinates).
void turn(float* view, float* inverse, const double (&axes)[3][3], const float (&deg)[3])
{
    mat step = identity();
    mat undo = identity();
    for (int k = 0; k < 3; ++k) {
        // `step` grows on the right and `undo` on the left, because the inverse of A * B * C is C'
        // * B' * A', each factor being the opposite turn. Growing both on the same side would
        // break the pair as soon as two angles are nonzero.
        step = step * rotation(deg[k], axes[k][0], axes[k][1], axes[k][2]);
        undo = rotation(-deg[k], axes[k][0], axes[k][1], axes[k][2]) * undo;
    }
    apply(view, inverse, step, undo);
}

}  // namespace

void reset_view(float* view, float* inverse)
{
    store(identity(), view);
    store(identity(), inverse);
}

bool invert_matrix(const float m[16], float out[16])
{
    double a[16];
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(m[i]))
            return false;
        a[i] = m[i];
    }
    // The adjugate by cofactors, in doubles; column-major as GL's.
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first column, reusing the cofactors in the adjugate's first row. With 2,
    // 2, 2, 1 on the diagonal, inv[0] is 4 and the determinant 2 * 4 = 8, so the first element of
    // the result is 4 / 8 = 0.5.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0 || !std::isfinite(det))
        return false;
    // Collected apart from `out`, since an element can still overflow float after others have
    // passed: a scale of 1e-39 has a nonzero determinant, but its inverse, 1e39, does not fit.
    float result[16];
    for (int i = 0; i < 16; ++i) {
        result[i] = float(inv[i] / det);
        if (!std::isfinite(result[i]))
            return false;
    }
    for (int i = 0; i < 16; ++i)
        out[i] = result[i];
    return true;
}

bool load_view(float* view, float* inverse, const float m[16])
{
    // A local result, so that neither array is touched until the inversion has succeeded.
    float inv[16];
    if (!invert_matrix(m, inv))
        return false;
    for (int i = 0; i < 16; ++i) {
        view[i] = m[i];
        inverse[i] = inv[i];
    }
    return true;
}

void turn_about_origin(float* view, float* inverse, float x, float y, float z)
{
    const float* V = inverse;
    // The columns of V, copied before turn() overwrites the array they come from. The turn has no
    // translation, so M's last column, the place of the scene's origin before the viewer, stays as
    // it was.
    const double axes[3][3] = {{V[0], V[1], V[2]}, {V[4], V[5], V[6]}, {V[8], V[9], V[10]}};
    turn(view, inverse, axes, {x, y, z});
}

void turn_own_axes(float* view, float* inverse, float x, float y, float z)
{
    // In scene coordinates the scene's own axes are the unit vectors. As the turns multiply M on
    // the right in sequence, the y turn is about the axis as the x turn left it, and the z turn
    // follows both.
    const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    turn(view, inverse, axes, {x, y, z});
}

void turn_about_viewer(float* view, float* inverse, float x, float y, float z)
{
    // Move the origin to the viewer, turn about it, move back.
    const double d[3] = {inverse[12], inverse[13], inverse[14]};
    // The place is saved in `d` beforehand because this call brings V's last column to zero. With
    // the viewer at (0, 0, 5), element 14 of V goes from 5 to 0, stays 0 through the turn and
    // returns to 5 with the last move.
    apply(view, inverse, translation(d[0], d[1], d[2]), translation(-d[0], -d[1], -d[2]));
    turn_about_origin(view, inverse, x, y, z);
    apply(view, inverse, translation(-d[0], -d[1], -d[2]), translation(d[0], d[1], d[2]));
}

void shift_own_axes(float* view, float* inverse, float x, float y, float z)
{
    apply(view, inverse, translation(x, y, z), translation(-x, -y, -z));
}

void shift_viewer_axes(float* view, float* inverse, float x, float y, float z)
{
    const float* V = inverse;
    double d[3];
    // V's rotation part times (x, y, z) gives the shift in scene coordinates, as apply() needs it.
    // If the viewer's x axis is the scene's z, V's first column is (0, 0, 1) and x = 3 becomes (0,
    // 0, 3). Multiplied by M this comes back as (x, y, z), so M's last column grows by just that.
    for (int k = 0; k < 3; ++k)
        d[k] = double(x) * V[k] + double(y) * V[4 + k] + double(z) * V[8 + k];
    apply(view, inverse, translation(d[0], d[1], d[2]), translation(-d[0], -d[1], -d[2]));
}

void shift_pixels(float* view, float* inverse, float x, float y, float per_pixel)
{
    // Depth of the scene's origin in front of the viewer, sign included:
    // level with the viewer nothing moves, behind it the move reverses.
    const float depth = -view[14];
    const float* V = inverse;
    const double len0 = std::sqrt(double(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]));
    const double len1 = std::sqrt(double(V[4] * V[4] + V[5] * V[5] + V[6] * V[6]));
    // In a view without scaling the length is 1: 50 pixels at depth 10 with 0.001 units per pixel
    // make 50 * 10 * 0.001 = 0.5 units.
    const float X = float(x * depth * per_pixel / len0);
    const float Y = float(y * depth * per_pixel / len1);
    // With z at 0 the origin's depth does not change, so a following pixel move is scaled alike.
    shift_viewer_axes(view, inverse, X, Y, 0);
}

}  // namespace detail
}  // namespace vorn
