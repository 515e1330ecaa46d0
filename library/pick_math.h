// pick_math.h: the half of picking that needs no window: which stored
// elements may cover a pixel, where the pixel's ray meets the one that
// does, and the caller's numbers of a stored segment or triangle. pick.cpp
// has GL draw the elements found here to learn which one shows.
#ifndef VORN_PICK_MATH_H
#define VORN_PICK_MATH_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "OpenGL_lib.h"

namespace vorn {
namespace detail {

// The frame a pick looks through: the view and the projection open() sets
// (field_of_view, near_plane, far_plane) for a window of width x height,
// and one pixel of it.
struct pick_frame {
    float clip[16] = {};    // projection x view, column-major: the arrays' coordinates to clip space
    double view[16] = {};   // the view alone
    double inverse[16] = {};  // its inverse, for the pixel's ray
    double width = 0, height = 0;
    double x = 0, y = 0;    // the pixel's centre in GL window coordinates (from the bottom left)
    float ndc_x = 0, ndc_y = 0;  // the same in normalised device coordinates
};

// The frame of pixel x, y (from the left and top edges) in a window of
// width x height under `view` (column-major modelview) and its inverse.
pick_frame make_pick_frame(const float view[16], const float inverse[16], int width, int height, int x, int y);

// Whether something at the element may reach the pixel's centre: drawn
// within `reach` pixels of it (half a point's size, a line's half width,
// and a pixel for GL's rounding). Never false for an element GL could draw
// there; an element with a coordinate that is not finite may. Elements
// wholly behind the viewer are left out.
bool point_near(const pick_frame& f, const float* p, float reach);
bool segment_near(const pick_frame& f, const float* a, const float* b, float reach);
bool triangle_near(const pick_frame& f, const float* a, const float* b, const float* c, float reach);

// point_near over points[first, last) (three floats each), calling
// found(i) for each point i that may reach the pixel, in order; stops early
// when found() returns false. Returns false when it stopped early.
template <class Found>
bool scan_points(const pick_frame& f, const float* points, std::size_t first, std::size_t last, float reach,
                 Found&& found);
// The same for triangles[first, last) as the canvas stores them: 18 floats
// each, the caller's winding first (triangle_near on it).
template <class Found>
bool scan_triangles(const pick_frame& f, const float* corners, std::size_t first, std::size_t last, float reach,
                    Found&& found);

// Where the pixel's ray meets the segment a, b (the point of the segment
// nearest to it) or the plane of triangle a, b, c (a corner when the ray
// runs along it), in the arrays' coordinates.
void ray_on_segment(const pick_frame& f, const float* a, const float* b, double out[3]);
void ray_on_triangle(const pick_frame& f, const float* a, const float* b, const float* c, double out[3]);

// Fills `numbers` for elements of `per` indices (2: segments, 3:
// triangles) in `indices` over `vertex_count` vertices, as the canvas
// stores them: those with an index past the vertices are left out, the
// rest kept in order. Triangles' vertex numbers are packed in 8 bytes each
// (three fields when they fit, else the first in full and the other two
// as differences from it; a triangle whose differences do not fit goes to
// `wide`). Throws std::bad_alloc, `numbers` then empty.
void number_elements(const std::vector<unsigned>& indices, std::size_t vertex_count, int per,
                     element_numbers& numbers);
// The caller's number of stored element `stored`.
std::size_t caller_number(const element_numbers& numbers, std::size_t stored);
// The vertex numbers of stored triangle `stored`.
void triangle_vertices(const element_numbers& numbers, std::size_t stored, unsigned v[3]);

// ---- inline: the scan is the hot loop of a pick ----

// Nothing nearer the viewer than this w (clip space: the depth in front of
// the viewer) is drawn: the near plane, with room.
const float least_w = float(near_plane / 2);

// Where a position lies against the pixel, `reach` pixels around its
// centre: a bit for each side it is wholly beyond, in window pixels, or
// off_behind when it is too near the viewer to be drawn (then no side
// bits: its projection means nothing). 0: it may be within reach. An
// element whose corners all share a bit reaches nowhere near the pixel.
// Not finite: 0.
enum : unsigned { off_left = 1, off_right = 2, off_below = 4, off_above = 8, off_behind = 16 };

// off_pixel()'s constants for one frame and reach.
struct reach_test {
    const float* m;       // the frame's clip matrix
    float ndc_x, ndc_y;
    float kx, ky;         // the reach in clip units, per unit of w
    // Float's rounding of the sums GL makes, for scenes far from their
    // origin: at most this much per unit of the largest coordinate, and
    // this much of the matrix's own offsets.
    float per_x, per_y, base_x, base_y;
};

inline reach_test make_reach_test(const pick_frame& f, float reach)
{
    const float* m = f.clip;
    const float slack = 4e-6f;
    const float aw = std::fabs(m[3]) + std::fabs(m[7]) + std::fabs(m[11]);
    return {m,
            f.ndc_x,
            f.ndc_y,
            reach * 2 / float(f.width),
            reach * 2 / float(f.height),
            slack * (std::fabs(m[0]) + std::fabs(m[4]) + std::fabs(m[8]) + aw),
            slack * (std::fabs(m[1]) + std::fabs(m[5]) + std::fabs(m[9]) + aw),
            slack * (std::fabs(m[12]) + std::fabs(m[15])),
            slack * (std::fabs(m[13]) + std::fabs(m[15]))};
}

inline unsigned off_pixel(const reach_test& r, const float* p)
{
    const float* m = r.m;
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    const float big = std::fmax(std::fabs(p[0]), std::fmax(std::fabs(p[1]), std::fabs(p[2])));
    const float ex = x - r.ndc_x * w;
    const float ey = y - r.ndc_y * w;
    const float bx = r.kx * w + r.per_x * big + r.base_x;
    const float by = r.ky * w + r.per_y * big + r.base_y;
    const bool front = !(w < least_w);
    return (front ? 0u : unsigned(off_behind)) | (front && ex < -bx ? unsigned(off_left) : 0u) |
           (front && ex > bx ? unsigned(off_right) : 0u) | (front && ey < -by ? unsigned(off_below) : 0u) |
           (front && ey > by ? unsigned(off_above) : 0u);
}

inline unsigned off_pixel(const pick_frame& f, const float* p, float reach)
{
    return off_pixel(make_reach_test(f, reach), p);
}

inline bool point_near(const pick_frame& f, const float* p, float reach) { return off_pixel(f, p, reach) == 0; }

template <class Found>
bool scan_points(const pick_frame& f, const float* points, std::size_t first, std::size_t last, float reach,
                 Found&& found)
{
    // In blocks: the tests of a block vectorise, the rare finds are called after.
    const std::size_t block = 512;
    unsigned char near[block];
    const reach_test r = make_reach_test(f, reach);
    for (std::size_t at = first; at < last; at += block) {
        const std::size_t n = std::min(block, last - at);
        const float* p = points + 3 * at;
        for (std::size_t i = 0; i < n; ++i)
            near[i] = static_cast<unsigned char>(off_pixel(r, p + 3 * i) == 0);
        for (std::size_t i = 0; i < n; ++i)
            if (near[i] != 0 && !found(at + i))
                return false;
    }
    return true;
}

template <class Found>
bool scan_triangles(const pick_frame& f, const float* corners, std::size_t first, std::size_t last, float reach,
                    Found&& found)
{
    // Corners wholly to one side rule a triangle out in float, in blocks;
    // the few left get the exact test.
    const std::size_t block = 256;
    unsigned char maybe[block];
    const reach_test r = make_reach_test(f, reach);
    for (std::size_t at = first; at < last; at += block) {
        const std::size_t n = std::min(block, last - at);
        const float* t = corners + 18 * at;
        for (std::size_t i = 0; i < n; ++i) {
            const float* c = t + 18 * i;
            maybe[i] = static_cast<unsigned char>(
                (off_pixel(r, c) & off_pixel(r, c + 3) & off_pixel(r, c + 6)) == 0);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const float* c = t + 18 * i;
            if (maybe[i] != 0 && triangle_near(f, c, c + 3, c + 6, reach) && !found(at + i))
                return false;
        }
    }
    return true;
}

}  // namespace detail
}  // namespace vorn

#endif
