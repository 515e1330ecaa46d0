// expand.h: triangles expanded into the canvas's draw buffers, both
// windings with their normals, from any source of corners: the caller's
// arrays (flat shading, buffers.cpp) or records with vertex normals (smooth
// shading, shading.cpp). Portable code over plain arrays. Not installed.
#ifndef VORN_EXPAND_H
#define VORN_EXPAND_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "canvas_detail.h"

namespace vorn {
namespace detail {

// Asks the kernel to back the 2 MB-aligned part of [p, p + bytes) with huge
// pages. Most of the cost of filling fresh storage is the kernel handing out
// its pages; huge pages take about half as long per byte. Big blocks come
// from mmap and have never been touched, so the advice applies from their
// first write.
inline void advise_huge_pages(void* p, std::size_t bytes)
{
    const std::size_t huge = std::size_t(2) << 20;
    if (std::align(huge, huge, p, bytes) != nullptr)
        madvise(p, bytes / huge * huge, MADV_HUGEPAGE);
}

// Empties `buffer` and gives it room for `n` values. Storage big enough
// is kept; smaller storage is released before the new is taken, so that the
// two are never held at once.
template <class T>
inline void make_room(std::vector<T>& buffer, std::size_t n)
{
    buffer.clear();
    if (buffer.capacity() >= n)
        return;
    std::vector<T>().swap(buffer);
    buffer.reserve(n);
    advise_huge_pages(buffer.data(), n * sizeof(T));
}

// The face normal of edges e[0..2] and e[3..5], before its division by
// `len`, for edges whose products over- or underflow in float (beyond about
// 1e10, below about 1e-12): scaling every edge by the same power of two is
// exact and changes nothing else, so the edges are brought near 1 first.
// Edges that are NaN, infinite or zero are left as they are.
inline void rescaled_normal(float (&e)[6], float& nx, float& ny, float& nz, float& len)
{
    float biggest = 0.0f;
    for (const float x : e)
        biggest = std::max(biggest, std::fabs(x));
    if (!(biggest > 0.0f && biggest <= std::numeric_limits<float>::max()))
        return;
    const int shift = std::ilogb(biggest);
    for (float& x : e)
        x = std::scalbn(x, -shift);
    cross(e[0], e[1], e[2], e[3], e[4], e[5], nx, ny, nz);
    len = std::sqrt(nx * nx + ny * ny + nz * nz);
}

// (p2 - p1) x (p3 - p2) divided by its length, or by 1 where the length
// comes out exactly 0.
inline void unit_normal(const float* p1, const float* p2, const float* p3, float& nx, float& ny,
                        float& nz)
{
    float e[6];
    face_cross(p1, p2, p3, e, nx, ny, nz);
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len >= 1e-18f && len <= std::numeric_limits<float>::max()))
        rescaled_normal(e, nx, ny, nz, len);
    if (len == 0.0f)
        len = 1.0f;
    nx /= len;
    ny /= len;
    nz /= len;
}

// Smooth shading, where every corner has a vertex normal: the face normal
// only tells the sides apart, and needs no division by its length. False
// where the cross product is zero or not finite in float (unit_normal
// rescales those).
inline bool face_sides(const float* p1, const float* p2, const float* p3, float& nx, float& ny,
                       float& nz)
{
    float e[6];
    face_cross(p1, p2, p3, e, nx, ny, nz);
    const float l2 = nx * nx + ny * ny + nz * nz;
    return l2 >= 1e-36f && l2 <= 1e36f;
}

// Whether all three vertex normals are non-zero.
inline bool nonzero(const float* const (&at)[3])
{
    return std::all_of(at, at + 3, [](const float* v) { return v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f; });
}

// Smooth shading: each corner of both copies in `n` (the face normals, as
// expand_triangles lays them out) takes the normal of its vertex (`at`, one
// per corner), turned to its face's side; a zero vertex normal leaves the
// face normal.
inline void corner_normals(const float* const (&at)[3], float (&n)[18])
{
    // Corners of the caller's winding in n[0..8]; the reverse copy lists
    // them as b, a, c in n[9..17].
    const std::size_t reverse[3] = {1, 0, 2};
    for (std::size_t k = 0; k < 3; ++k) {
        const float* v = at[k];
        float* front = n + 3 * k;
        float* back = n + 9 + 3 * reverse[k];
        if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f)
            continue;
        const float side = v[0] * front[0] + v[1] * front[1] + v[2] * front[2] < 0.0f ? -1.0f : 1.0f;
        for (int j = 0; j < 3; ++j) {
            front[j] = side * v[j];
            back[j] = -side * v[j];
        }
    }
}

// corner_normals where every corner has a vertex normal, and N is the face
// normal before its division (only its side counts): each vertex normal
// turned to N's side, the reverse copy's turned away from it.
inline void turned_normals(const float* const (&at)[3], float nx, float ny, float nz,
                           float (&n)[18])
{
    const std::size_t reverse[3] = {1, 0, 2};
    for (std::size_t k = 0; k < 3; ++k) {
        const float* v = at[k];
        const float side = v[0] * nx + v[1] * ny + v[2] * nz < 0.0f ? -1.0f : 1.0f;
        for (int j = 0; j < 3; ++j) {
            n[3 * k + j] = side * v[j];
            n[9 + 3 * reverse[k] + j] = -side * v[j];
        }
    }
}

inline void prefetch(const float* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Where the corners of expand_from come from: `count()` whole vertices;
// position, colour and (smooth shading) normal of vertex i < count().
//
// The caller's arrays as given: positions, colours (missing_color past
// their end) and vertex normals (or none), each in an array of its own.
class split_corners {
public:
    split_corners(const std::vector<float>& vertices, const std::vector<float>& colors,
                  const float* normals)
        : pos_(vertices.data()), rgb_(colors.data()), colored_(colors.size() / 3), normals_(normals),
          count_(vertices.size() / 3)
    {
    }

    std::size_t count() const { return count_; }
    const float* position(std::size_t i) const { return pos_ + 3 * i; }
    const float* color(std::size_t i) const { return i < colored_ ? rgb_ + 3 * i : missing_color; }
    const float* normal(std::size_t i) const { return normals_ + 3 * i; }
    bool smooth() const { return normals_ != nullptr; }
    void fetch(std::size_t i) const
    {
        prefetch(pos_ + 3 * i);
        if (i < colored_)
            prefetch(rgb_ + 3 * i);
        if (normals_ != nullptr)
            prefetch(normals_ + 3 * i);
    }

private:
    const float* pos_;
    const float* rgb_;
    std::size_t colored_;  // vertices with a complete colour
    const float* normals_;
    std::size_t count_;
};

// One record of 9 floats per vertex: position, colour, normal. A corner
// read from anywhere in the arrays then finds all it needs in one or two
// cache lines instead of three places (which, for triangles in random
// order, more than doubled the time of smooth shading).
class packed_corners {
public:
    packed_corners(const float* records, std::size_t count) : records_(records), count_(count) {}

    std::size_t count() const { return count_; }
    const float* position(std::size_t i) const { return records_ + 9 * i; }
    const float* color(std::size_t i) const { return records_ + 9 * i + 3; }
    const float* normal(std::size_t i) const { return records_ + 9 * i + 6; }
    static bool smooth() { return true; }
    void fetch(std::size_t i) const
    {
        prefetch(records_ + 9 * i);
        prefetch(records_ + 9 * i + 8);
    }

private:
    const float* records_;
    std::size_t count_;
};

// Calls f(a, b, c) with the vertex numbers of each triangle whose corners
// all name a vertex of `src`, in the order given.
template <class Corners, class F>
inline void each_kept(const Corners& src, const std::vector<unsigned>& indices, F f)
{
    const std::size_t triangles = indices.size() / 3;
    const std::size_t count = src.count();
    const unsigned* idx = indices.data();

    // Triangles listed in no particular order read their corners from all
    // over the input arrays. Asking for the corners of the triangle a few
    // places ahead lets them arrive while the ones before it are built; this
    // halves the time for a scene in random order and costs nothing for one
    // in mesh order.
    const std::size_t ahead = 8;

    for (std::size_t t = 0; t < triangles; ++t) {
        if (t + ahead < triangles) {
            for (std::size_t j = 3 * (t + ahead); j < 3 * (t + ahead) + 3; ++j)
                if (idx[j] < count)
                    src.fetch(idx[j]);
        }
        const std::size_t a = idx[3 * t];
        const std::size_t b = idx[3 * t + 1];
        const std::size_t c = idx[3 * t + 2];
        if (a < count && b < count && c < count)
            f(a, b, c);
    }
}

// Empties the three output buffers and gives each room for the triangles of
// `indices` that name `count` vertices (not for every triple given).
inline void room_for(const std::vector<unsigned>& indices, std::size_t count,
              std::vector<float>& out_vertices, std::vector<float>& out_colors,
              std::vector<float>& out_normals)
{
    const std::size_t kept = storable_triangles(indices, 3 * count);
    make_room(out_vertices, 18 * kept);
    make_room(out_colors, 18 * kept);
    make_room(out_normals, 18 * kept);
}

// Both copies of triangle a, b, c: positions and colours.
template <class Corners>
inline void add_places(const Corners& src, std::size_t a, std::size_t b, std::size_t c,
                std::vector<float>& out_vertices, std::vector<float>& out_colors)
{
    const float* p1 = src.position(a);
    const float* p2 = src.position(b);
    const float* p3 = src.position(c);
    const float* c1 = src.color(a);
    const float* c2 = src.color(b);
    const float* c3 = src.color(c);
    // The caller's winding, then the reverse (first two corners swapped).
    const float v[18] = {p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], p3[0], p3[1], p3[2],
                         p2[0], p2[1], p2[2], p1[0], p1[1], p1[2], p3[0], p3[1], p3[2]};
    const float k[18] = {c1[0], c1[1], c1[2], c2[0], c2[1], c2[2], c3[0], c3[1], c3[2],
                         c2[0], c2[1], c2[2], c1[0], c1[1], c1[2], c3[0], c3[1], c3[2]};
    out_vertices.insert(out_vertices.end(), v, v + 18);
    out_colors.insert(out_colors.end(), k, k + 18);
}

// The unit face normal of p1, p2, p3 at each corner of both copies, as
// expand_triangles lays them out: N for the caller's winding, -N for the
// reverse.
inline void face_normals(const float* p1, const float* p2, const float* p3, float (&n)[18])
{
    float nx = 0;
    float ny = 0;
    float nz = 0;
    unit_normal(p1, p2, p3, nx, ny, nz);
    for (int j = 0; j < 9; j += 3) {
        n[j] = nx;
        n[j + 1] = ny;
        n[j + 2] = nz;
        n[9 + j] = -nx;
        n[10 + j] = -ny;
        n[11 + j] = -nz;
    }
}

// Both copies of triangle a, b, c: normals.
template <class Corners>
inline void add_normals(const Corners& src, std::size_t a, std::size_t b, std::size_t c,
                 std::vector<float>& out_normals)
{
    const float* p1 = src.position(a);
    const float* p2 = src.position(b);
    const float* p3 = src.position(c);
    // N = (p2 - p1) x (p3 - p2); the reverse copy's winding gives -N.
    float nx = 0;
    float ny = 0;
    float nz = 0;
    const float* const at[3] = {src.smooth() ? src.normal(a) : nullptr,
                                src.smooth() ? src.normal(b) : nullptr,
                                src.smooth() ? src.normal(c) : nullptr};
    float n[18];
    if (src.smooth() && face_sides(p1, p2, p3, nx, ny, nz) && nonzero(at)) {
        turned_normals(at, nx, ny, nz, n);
    } else {
        face_normals(p1, p2, p3, n);
        if (src.smooth())
            corner_normals(at, n);
    }
    out_normals.insert(out_normals.end(), n, n + 18);
}

// expand_triangles over any corner source (see there).
template <class Corners>
inline void expand_from(const Corners& src, const std::vector<unsigned>& indices,
                 std::vector<float>& out_vertices, std::vector<float>& out_colors,
                 std::vector<float>& out_normals)
{
    room_for(indices, src.count(), out_vertices, out_colors, out_normals);
    each_kept(src, indices, [&](std::size_t a, std::size_t b, std::size_t c) {
        add_places(src, a, b, c, out_vertices, out_colors);
        add_normals(src, a, b, c, out_normals);
    });
}

}  // namespace detail
}  // namespace vorn

#endif
