// shading.cpp: how the scene looks beyond its arrays: smooth shading (the
// vertex normals it is built from), the point size and the background.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cmath>

#include "canvas_detail.h"

namespace vorn {

namespace detail {

namespace {

const double pi = 3.14159265358979323846;

// atan2(y, x) for y > 0: an angle from 0 to pi, within 2e-6 radians. The C
// library's atan2 would take more time than all the rest of the normals;
// without branches, the two angles of a triangle are worked out side by
// side.
inline double angle_of(double y, double x)
{
    const double ax = std::fabs(x);
    const double t = std::min(y, ax) / std::max(y, ax);  // 0..1
    const double t2 = t * t;
    const double t4 = t2 * t2;
    // atan(t) on [0, 1]: a least-squares fit, 1.8e-6 radians at most off.
    const double a = t * ((0.9999798340344305 + t2 * -0.3326554832015096) +
                          t4 * ((0.19367031880360697 + t2 * -0.11665112242474493) +
                                t4 * (0.052823493942928276 + t2 * -0.011770502105836028)));
    const double steep = y > ax ? 1.0 : 0.0;
    const double b = a + steep * (pi / 2 - 2 * a);
    const double behind = x < 0 ? 1.0 : 0.0;
    return b + behind * (pi - 2 * b);
}

}  // namespace

void vertex_normals(const std::vector<float>& vertices, const std::vector<unsigned>& indices,
                    std::vector<float>& normals)
{
    const std::size_t count = vertices.size() / 3;
    normals.assign(3 * count, 0.0f);
    const float* pos = vertices.data();
    const unsigned* idx = indices.data();
    float* sum = normals.data();
    const std::size_t triangles = indices.size() / 3;

    // Triangles in no particular order read and add to vertices all over
    // the arrays: asking for those of the triangle a few places ahead lets
    // them arrive while the ones before it are worked out.
    const std::size_t ahead = 8;

    for (std::size_t t = 0; t < triangles; ++t) {
#if defined(__GNUC__)
        if (t + ahead < triangles) {
            for (std::size_t j = 3 * (t + ahead); j < 3 * (t + ahead) + 3; ++j) {
                if (idx[j] < count) {
                    __builtin_prefetch(pos + 3 * std::size_t(idx[j]));
                    __builtin_prefetch(sum + 3 * std::size_t(idx[j]), 1);
                }
            }
        }
#endif
        const std::size_t i[3] = {idx[3 * t], idx[3 * t + 1], idx[3 * t + 2]};
        if (i[0] >= count || i[1] >= count || i[2] >= count)
            continue;
        const float* a = pos + 3 * i[0];
        const float* b = pos + 3 * i[1];
        const float* c = pos + 3 * i[2];
        // In double, products of float differences neither overflow nor
        // underflow, so no rescaling is needed for huge or minute triangles.
        const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        const double e3[3] = {e2[0] - e1[0], e2[1] - e1[1], e2[2] - e1[2]};  // c - b
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(len > 0 && len <= 1e300))
            continue;  // degenerate, or a corner at infinity or NaN
        // The angle between two edges is atan2(|u x v|, u . v), and |u x v|
        // is the same for any two edges of a triangle: twice its area.
        const double at_a = angle_of(len, e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2]);
        const double at_b = angle_of(len, -(e1[0] * e3[0] + e1[1] * e3[1] + e1[2] * e3[2]));
        const double at_c = std::max(0.0, pi - at_a - at_b);
        const double unit = 1 / len;
        const double weight[3] = {at_a * unit, at_b * unit, at_c * unit};
        for (int k = 0; k < 3; ++k) {
            float* s = sum + 3 * i[k];
            s[0] += float(n[0] * weight[k]);
            s[1] += float(n[1] * weight[k]);
            s[2] += float(n[2] * weight[k]);
        }
    }

    for (std::size_t v = 0; v < count; ++v) {
        float* s = sum + 3 * v;
        const double len = std::sqrt(double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2]);
        if (len > 0 && len <= 1e300) {
            s[0] = float(s[0] / len);
            s[1] = float(s[1] / len);
            s[2] = float(s[2] / len);
        } else {
            s[0] = s[1] = s[2] = 0.0f;
        }
    }
}

}  // namespace detail

namespace {

// x within [lo, hi]; NaN becomes lo.
float clamp(float x, float lo, float hi)
{
    return x >= lo ? std::min(x, hi) : lo;
}

}  // namespace

void GLcanvas::smooth(bool on) { Smooth = on; }

void GLcanvas::point_size(float pixels)
{
    // GL draws sizes past its largest at its largest; the bound only keeps
    // infinity away from it.
    PointSize = clamp(pixels, 1, 1e4f);
}

void GLcanvas::background(float red, float green, float blue)
{
    Background[0] = clamp(red, 0, 1);
    Background[1] = clamp(green, 0, 1);
    Background[2] = clamp(blue, 0, 1);
}

}  // namespace vorn
