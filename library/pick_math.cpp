// pick_math.cpp: which elements may cover a pixel, where its ray meets
// them, and the caller's numbers of stored segments and triangles.
#include "pick_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "canvas_detail.h"

namespace vorn {
namespace detail {

namespace {

// a x b, column-major 4 x 4.
void multiply(const double* a, const double* b, double* out)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[4 * c + r] = a[r] * b[std::ptrdiff_t(4) * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] +
                             a[12 + r] * b[4 * c + 3];
}

// A corner in clip space, and how far float's rounding of its sums may
// move it (in clip units), as GL works them out.
struct clip_corner {
    double x, y, w;
    double slack;
};

clip_corner to_clip(const pick_frame& f, const float* p)
{
    const float* m = f.clip;
    clip_corner c{};
    double sum = 0;
    const auto row = [&](int r) {
        double v = m[12 + r];
        sum += std::fabs(v);
        for (int k = 0; k < 3; ++k) {
            const double t = double(m[4 * k + r]) * p[k];
            v += t;
            sum += std::fabs(t);
        }
        return v;
    };
    c.x = row(0);
    c.y = row(1);
    c.w = row(3);
    c.slack = 4e-6 * sum;
    return c;
}

bool finite(const clip_corner& c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.w); }

// The corner where the edge a, b crosses w = least_w.
clip_corner cut(const clip_corner& a, const clip_corner& b)
{
    const double t = (least_w - a.w) / (b.w - a.w);
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), least_w, std::max(a.slack, b.slack)};
}

// A corner in window pixels, with its slack there.
struct window_corner {
    double x, y, slack;
};

window_corner to_window(const pick_frame& f, const clip_corner& c)
{
    return {(c.x / c.w + 1) * f.width / 2, (c.y / c.w + 1) * f.height / 2,
            c.slack / c.w * std::max(f.width, f.height) / 2};
}

// The part of the polygon in front of w = least_w, in window pixels;
// false when none is, true with nothing in `out` when a corner is not
// finite (the caller cannot rule it out).
bool front_part(const pick_frame& f, const clip_corner* in, int n, window_corner* out, int& m)
{
    m = 0;
    if (!std::all_of(in, in + n, finite))
        return true;
    for (int i = 0; i < n; ++i) {
        const clip_corner& a = in[i];
        const clip_corner& b = in[(i + 1) % n];
        if (a.w >= least_w)
            out[m++] = to_window(f, a);
        if ((a.w >= least_w) != (b.w >= least_w))
            out[m++] = to_window(f, cut(a, b));
    }
    return m > 0;
}

double slack_of(const window_corner* c, int m)
{
    double s = 0;
    for (int i = 0; i < m; ++i)
        s = std::max(s, c[i].slack);
    return s;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The pixel's ray in the arrays' coordinates: from the viewer, along `dir`.
void pixel_ray(const pick_frame& f, double from[3], double dir[3])
{
    const double pi = 3.14159265358979323846;
    const double t = std::tan(double(field_of_view) * pi / 360);
    const double aspect = double(float(f.width) / float(f.height));  // as open() gives GL
    const double eye[3] = {double(f.ndc_x) * t * aspect, double(f.ndc_y) * t, -1};
    const double* v = f.inverse;
    for (int r = 0; r < 3; ++r) {
        from[r] = v[12 + r];
        dir[r] = v[r] * eye[0] + v[4 + r] * eye[1] + v[8 + r] * eye[2];
    }
}

}  // namespace

pick_frame make_pick_frame(const float view[16], const float inverse[16], int width, int height, int x, int y)
{
    pick_frame f;
    const double pi = 3.14159265358979323846;
    const double aspect = double(float(width) / float(height));
    const double cot = 1 / std::tan(double(field_of_view) * pi / 360);
    // gluPerspective's matrix.
    double projection[16] = {};
    projection[0] = cot / aspect;
    projection[5] = cot;
    projection[10] = (far_plane + near_plane) / (near_plane - far_plane);
    projection[11] = -1;
    projection[14] = 2 * far_plane * near_plane / (near_plane - far_plane);
    std::copy(view, view + 16, f.view);
    std::copy(inverse, inverse + 16, f.inverse);
    double clip[16];
    multiply(projection, f.view, clip);
    std::copy(clip, clip + 16, f.clip);
    f.width = width;
    f.height = height;
    f.x = x + 0.5;
    f.y = (height - 1 - y) + 0.5;
    f.ndc_x = float(f.x / width * 2 - 1);
    f.ndc_y = float(f.y / height * 2 - 1);
    return f;
}

bool segment_near(const pick_frame& f, const float* a, const float* b, float reach)
{
    const clip_corner in[2] = {to_clip(f, a), to_clip(f, b)};
    window_corner w[4];
    int m = 0;
    if (!front_part(f, in, 2, w, m))
        return false;
    if (m == 0)
        return true;
    // front_part walks the segment as a closed polygon: the first corner
    // and the last are its ends in front.
    const window_corner& p = w[0];
    const window_corner& q = w[m - 1];
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((f.x - p.x) * dx + (f.y - p.y) * dy) / len2 : 0;
    t = std::min(1.0, std::max(0.0, t));
    const double ex = p.x + t * dx - f.x;
    const double ey = p.y + t * dy - f.y;
    const double r = reach + slack_of(w, m);
    return ex * ex + ey * ey <= r * r;
}

bool triangle_near(const pick_frame& f, const float* a, const float* b, const float* c, float reach)
{
    const clip_corner in[3] = {to_clip(f, a), to_clip(f, b), to_clip(f, c)};
    window_corner w[4];
    int m = 0;
    if (!front_part(f, in, 3, w, m))
        return false;
    if (m == 0)
        return true;
    const double r = reach + slack_of(w, m);
    // The box around the corners, and the polygon's area.
    double lo[2] = {w[0].x, w[0].y};
    double hi[2] = {lo[0], lo[1]};
    double area = 0;
    for (int i = 0; i < m; ++i) {
        lo[0] = std::min(lo[0], w[i].x);
        hi[0] = std::max(hi[0], w[i].x);
        lo[1] = std::min(lo[1], w[i].y);
        hi[1] = std::max(hi[1], w[i].y);
        const window_corner& q = w[(i + 1) % m];
        area += w[i].x * q.y - q.x * w[i].y;
    }
    if (f.x < lo[0] - r || f.x > hi[0] + r || f.y < lo[1] - r || f.y > hi[1] + r)
        return false;
    if (!(area != 0))
        return true;  // a sliver: the box decides
    const double side = area > 0 ? 1 : -1;
    for (int i = 0; i < m; ++i) {
        const window_corner& p = w[i];
        const window_corner& q = w[(i + 1) % m];
        const double dx = q.x - p.x;
        const double dy = q.y - p.y;
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len == 0)
            continue;
        // Signed distance of the pixel's centre inside this edge.
        const double inside = side * (dx * (f.y - p.y) - dy * (f.x - p.x)) / len;
        if (inside < -r)
            return false;
    }
    return true;
}

void ray_on_segment(const pick_frame& f, const float* a, const float* b, double out[3])
{
    double from[3];
    double dir[3];
    pixel_ray(f, from, dir);
    // The closest points of two lines: a + s (b - a) and from + t dir.
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double w0[3] = {double(a[0]) - from[0], double(a[1]) - from[1], double(a[2]) - from[2]};
    const double uu = dot3(u, u);
    const double ud = dot3(u, dir);
    const double dd = dot3(dir, dir);
    const double uw = dot3(u, w0);
    const double dw = dot3(dir, w0);
    const double den = uu * dd - ud * ud;
    double s = den > 0 ? (ud * dw - dd * uw) / den : 0;
    s = std::isfinite(s) ? std::min(1.0, std::max(0.0, s)) : 0;
    for (int k = 0; k < 3; ++k)
        out[k] = a[k] + s * u[k];
}

void ray_on_triangle(const pick_frame& f, const float* a, const float* b, const float* c, double out[3])
{
    double from[3];
    double dir[3];
    pixel_ray(f, from, dir);
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double to_a[3] = {a[0] - from[0], a[1] - from[1], a[2] - from[2]};
    const double den = dot3(n, dir);
    const double t = den != 0 ? dot3(n, to_a) / den : std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(t)) {
        std::copy(a, a + 3, out);
        return;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = from[k] + t * dir[k];
}

namespace {

unsigned bits_for(std::size_t vertex_count)
{
    unsigned b = 1;
    while (b < 64 && (std::uint64_t(1) << b) < vertex_count)
        ++b;
    return b;
}

// Field widths: three of `bits` when they fit in 64, else the first of
// `bits` and two differences of what is left.
bool packs_whole(unsigned bits) { return 3 * bits <= 64; }
unsigned difference_bits(unsigned bits) { return (64 - bits) / 2; }

}  // namespace

void number_elements(const std::vector<unsigned>& indices, std::size_t vertex_count, int per,
                     element_numbers& numbers)
{
    numbers = element_numbers();
    const std::size_t count = indices.size() / std::size_t(per);
    const unsigned* idx = indices.data();
    try {
        if (per == 3) {
            numbers.bits = bits_for(vertex_count);
            numbers.corners.reserve(storable_triangles(indices, 3 * vertex_count));
        }
        const unsigned b = numbers.bits;
        const unsigned d = difference_bits(b);
        const std::int64_t limit = std::int64_t(1) << (d - 1);  // differences in (-limit, limit)
        for (std::size_t e = 0; e < count; ++e) {
            const unsigned* v = idx + std::size_t(per) * e;
            if (!std::all_of(v, v + per, [vertex_count](unsigned i) { return i < vertex_count; })) {
                numbers.dropped.push_back(e);
                continue;
            }
            if (per != 3)
                continue;
            if (packs_whole(b)) {
                numbers.corners.push_back(std::uint64_t(v[0]) | std::uint64_t(v[1]) << b |
                                          std::uint64_t(v[2]) << (2 * b));
                continue;
            }
            const std::int64_t d1 = std::int64_t(v[1]) - v[0];
            const std::int64_t d2 = std::int64_t(v[2]) - v[0];
            const std::uint64_t mask = (std::uint64_t(1) << d) - 1;
            if (d1 > -limit && d1 < limit && d2 > -limit && d2 < limit) {
                numbers.corners.push_back(std::uint64_t(v[0]) | (std::uint64_t(d1) & mask) << b |
                                          (std::uint64_t(d2) & mask) << (b + d));
            } else {
                // The most negative difference marks it: its numbers are in `wide`.
                numbers.wide.push_back(numbers.corners.size());
                numbers.wide.push_back(std::uint64_t(v[1]) | std::uint64_t(v[2]) << 32);
                numbers.corners.push_back(std::uint64_t(v[0]) | (std::uint64_t(limit) & mask) << b);
            }
        }
    } catch (...) {
        numbers = element_numbers();
        throw;
    }
}

std::size_t caller_number(const element_numbers& numbers, std::size_t stored)
{
    // Stored element k is the caller's k + j, where j of the elements left
    // out come before it: the first j with dropped[j] - j > k.
    const std::vector<std::size_t>& out = numbers.dropped;
    std::size_t lo = 0;
    std::size_t hi = out.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (out[mid] - mid <= stored)
            lo = mid + 1;
        else
            hi = mid;
    }
    return stored + lo;
}

void triangle_vertices(const element_numbers& numbers, std::size_t stored, unsigned v[3])
{
    v[0] = v[1] = v[2] = 0;
    if (stored >= numbers.corners.size())
        return;
    const std::uint64_t packed = numbers.corners[stored];
    const unsigned b = numbers.bits;
    const std::uint64_t field = b >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << b) - 1;
    if (packs_whole(b)) {
        v[0] = unsigned(packed & field);
        v[1] = unsigned(packed >> b & field);
        v[2] = unsigned(packed >> (2 * b) & field);
        return;
    }
    const unsigned d = difference_bits(b);
    const std::uint64_t mask = (std::uint64_t(1) << d) - 1;
    const auto signed_of = [d, mask](std::uint64_t u) {
        u &= mask;
        return u >> (d - 1) != 0 ? std::int64_t(u) - (std::int64_t(1) << d) : std::int64_t(u);
    };
    v[0] = unsigned(packed & field);
    const std::int64_t d1 = signed_of(packed >> b);
    const std::int64_t d2 = signed_of(packed >> (b + d));
    if (d1 == -(std::int64_t(1) << (d - 1))) {
        // Pairs of (stored number, second and third vertex), by stored number.
        std::size_t lo = 0;
        std::size_t hi = numbers.wide.size() / 2;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (numbers.wide[2 * mid] < stored)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < numbers.wide.size() / 2 && numbers.wide[2 * lo] == stored) {
            v[1] = unsigned(numbers.wide[2 * lo + 1] & 0xffffffffu);
            v[2] = unsigned(numbers.wide[2 * lo + 1] >> 32);
        }
        return;
    }
    v[1] = unsigned(std::int64_t(v[0]) + d1);
    v[2] = unsigned(std::int64_t(v[0]) + d2);
}

}  // namespace detail
}  // namespace vorn
