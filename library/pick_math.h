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

inline bool point_near(const pick_frame& f, const float* p, float reach)
{
    const float* m = f.clip;
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // Float's rounding of sums of big terms, for scenes far from their origin.
    const float sx = std::fabs(m[0] * p[0]) + std::fabs(m[4] * p[1]) + std::fabs(m[8] * p[2]) + std::fabs(m[12]);
    const float sy = std::fabs(m[1] * p[0]) + std::fabs(m[5] * p[1]) + std::fabs(m[9] * p[2]) + std::fabs(m[13]);
    const float sw = std::fabs(m[3] * p[0]) + std::fabs(m[7] * p[1]) + std::fabs(m[11] * p[2]) + std::fabs(m[15]);
    const float rx = reach * 2 / float(f.width);
    const float ry = reach * 2 / float(f.height);
    const float slack = 4e-6f;
    const bool out = w <= 0 || std::fabs(x - f.ndc_x * w) > rx * w + slack * (sx + sw) ||
                     std::fabs(y - f.ndc_y * w) > ry * w + slack * (sy + sw);
    return !out;
}

template <class Found>
bool scan_points(const pick_frame& f, const float* points, std::size_t first, std::size_t last, float reach,
                 Found&& found)
{
    // In blocks: the tests of a block vectorise, the rare finds are called after.
    const std::size_t block = 512;
    unsigned char near[block];
    for (std::size_t at = first; at < last; at += block) {
        const std::size_t n = std::min(block, last - at);
        const float* p = points + 3 * at;
        for (std::size_t i = 0; i < n; ++i)
            near[i] = static_cast<unsigned char>(point_near(f, p + 3 * i, reach));
        for (std::size_t i = 0; i < n; ++i)
            if (near[i] != 0 && !found(at + i))
                return false;
    }
    return true;
}

}  // namespace detail
}  // namespace vorn

#endif
