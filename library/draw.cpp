// draw.cpp: the scene's draw buffers (built by plain functions over plain
// arrays), setVertices, refresh and the lighting switch.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <sched.h>
#include <sys/mman.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include "canvas_detail.h"

namespace vorn {

namespace detail {

std::size_t draw_limit = std::size_t(1) << 27;
pieces* frame_pieces = nullptr;
gather_scratch segment_scratch;

namespace {

// Asks the kernel to back the 2 MB-aligned part of [p, p + bytes) with huge
// pages. Most of the cost of filling fresh storage is the kernel handing out
// its pages; huge pages take about half as long per byte. Big blocks come
// from mmap and have never been touched, so the advice applies from their
// first write.
void advise_huge_pages(void* p, std::size_t bytes)
{
    const std::size_t huge = std::size_t(2) << 20;
    if (std::align(huge, huge, p, bytes) != nullptr)
        madvise(p, bytes / huge * huge, MADV_HUGEPAGE);
}

// Empties `buffer` and gives it room for `n` values. Storage big enough
// is kept; smaller storage is released before the new is taken, so that the
// two are never held at once.
template <class T>
void make_room(std::vector<T>& buffer, std::size_t n)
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
void rescaled_normal(float (&e)[6], float& nx, float& ny, float& nz, float& len)
{
    float biggest = 0.0f;
    for (const float x : e)
        biggest = std::max(biggest, std::fabs(x));
    if (!(biggest > 0.0f && biggest <= std::numeric_limits<float>::max()))
        return;
    const int shift = std::ilogb(biggest);
    for (float& x : e)
        x = std::scalbn(x, -shift);
    nx = e[1] * e[5] - e[2] * e[4];
    ny = e[2] * e[3] - e[0] * e[5];
    nz = e[0] * e[4] - e[1] * e[3];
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
void corner_normals(const float* const (&at)[3], float (&n)[18])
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
void each_kept(const Corners& src, const std::vector<unsigned>& indices, F f)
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
void room_for(const std::vector<unsigned>& indices, std::size_t count,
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
void add_places(const Corners& src, std::size_t a, std::size_t b, std::size_t c,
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
void face_normals(const float* p1, const float* p2, const float* p3, float (&n)[18])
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
void add_normals(const Corners& src, std::size_t a, std::size_t b, std::size_t c,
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
void expand_from(const Corners& src, const std::vector<unsigned>& indices,
                 std::vector<float>& out_vertices, std::vector<float>& out_colors,
                 std::vector<float>& out_normals)
{
    room_for(indices, src.count(), out_vertices, out_colors, out_normals);
    each_kept(src, indices, [&](std::size_t a, std::size_t b, std::size_t c) {
        add_places(src, a, b, c, out_vertices, out_colors);
        add_normals(src, a, b, c, out_normals);
    });
}

// Whether this process may run on more than one processor.
bool second_processor()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set) > 1;
#endif
    return std::thread::hardware_concurrency() > 1;
}

// Runs `aside` on a thread of its own while `here` runs on this one, and
// returns when both are done; `aside` first and then `here` where a thread
// is not worth it (`threaded` false), there is one processor, or no thread
// is to be had. `aside` must not throw.
template <class A, class H>
void side_by_side(bool threaded, A aside, H here)
{
    std::thread worker;
    if (threaded && second_processor()) {
        try {
            worker = std::thread(aside);
        } catch (const std::system_error&) {
            // Nothing has run yet: both run here.
        }
    }
    if (!worker.joinable()) {
        aside();
        here();
        return;
    }
    try {
        here();
    } catch (...) {
        worker.join();
        throw;
    }
    worker.join();
}

// Whether most triangles name vertices near those of the triangle before,
// as meshes list them: judged from up to 1024 triangles spread over the
// list.
bool in_mesh_order(const std::vector<unsigned>& indices)
{
    const std::size_t triangles = indices.size() / 3;
    const std::size_t step = std::max<std::size_t>(1, triangles / 1024);
    std::size_t near = 0;
    std::size_t seen = 0;
    for (std::size_t t = 1; t < triangles; t += step) {
        near += std::size_t(!far_apart(indices[3 * t], indices[3 * t - 3]));
        ++seen;
    }
    return 4 * near >= 3 * seen;
}

// The thread that sums the normals tells the one that expands the triangles
// how far it has come: after each block of triangles is added, the vertices
// whose last triangle is in it have their final sum, and are normalized;
// then the block's end is published.
class finished_normals final : public block_hook {
public:
    finished_normals(const std::vector<unsigned>& indices, std::size_t count, float* sums,
                     const unsigned* last)
        : idx_(indices.data()), count_(count), sums_(sums), last_(last)
    {
    }

    void added(std::size_t first, std::size_t end) override
    {
        for (std::size_t t = first; t < end; ++t) {
            const std::size_t i[3] = {idx_[3 * t], idx_[3 * t + 1], idx_[3 * t + 2]};
            if (i[0] >= count_ || i[1] >= count_ || i[2] >= count_)
                continue;
            for (int k = 0; k < 3; ++k) {
                const bool named_before = (k > 0 && i[k] == i[0]) || (k == 2 && i[2] == i[1]);
                if (last_[i[k]] == t && !named_before)
                    normalize_sums(sums_ + 3 * i[k], 3, 1);
            }
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            done_ = end;
        }
        moved_.notify_one();
    }

    // Waits until triangle t and those before it are added; returns how
    // many triangles are.
    std::size_t wait_past(std::size_t t)
    {
        std::unique_lock<std::mutex> hold(lock_);
        moved_.wait(hold, [&] { return done_ > t; });
        return done_;
    }

private:
    const unsigned* idx_;
    std::size_t count_;
    float* sums_;
    const unsigned* last_;
    std::mutex lock_;
    std::condition_variable moved_;
    std::size_t done_ = 0;  // triangles added
};

// Below this many triangles, a thread costs more than it saves.
const std::size_t threaded_triangles = 16384;

// What smooth shading in mesh order keeps from one scene to the next: the
// sums of the normals and each vertex's last triangle. Fresh pages for them
// cost up to half as much again as the rest of the work (the kernel zeroes
// and maps each one), so a scene replacing one of its size takes none.
struct mesh_order_storage {
    std::vector<float> sums;
    std::vector<unsigned> last;
};
mesh_order_storage kept_storage;

// smooth_triangles for triangles in mesh order (fewer than 2^32 - 1 of
// them). The normals are summed on a second thread, where the process has
// a second processor; this one expands each triangle as soon as the sums of
// its three vertices are complete, which in mesh order is a few rows
// behind. The corners are read from the caller's arrays.
void smooth_in_mesh_order(const std::vector<float>& vertices, const std::vector<float>& colors,
                          const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                          std::vector<float>& out_colors, std::vector<float>& out_normals)
{
    const std::size_t count = vertices.size() / 3;
    const std::size_t triangles = indices.size() / 3;
    const unsigned* idx = indices.data();
    std::vector<float>& sums = kept_storage.sums;
    std::vector<unsigned>& last = kept_storage.last;  // the last triangle that names each vertex
    room_for(indices, count, out_vertices, out_colors, out_normals);
    make_room(sums, 3 * count);
    make_room(last, count);
    sums.resize(3 * count, 0.0f);
    last.resize(count);
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t i[3] = {idx[3 * t], idx[3 * t + 1], idx[3 * t + 2]};
        if (i[0] < count && i[1] < count && i[2] < count)
            last[i[0]] = last[i[1]] = last[i[2]] = unsigned(t);
    }
    float* const sum = sums.data();
    const unsigned* const at = last.data();
    finished_normals progress(indices, count, sum, at);
    const split_corners src(vertices, colors, sum);
    side_by_side(
        triangles >= threaded_triangles,
        [&] { add_face_normals(vertices.data(), 3, sum, 3, count, idx, triangles, &progress); },
        [&] {
            std::size_t ready = 0;  // triangles whose sums are known to be added
            each_kept(src, indices, [&](std::size_t a, std::size_t b, std::size_t c) {
                const std::size_t need = std::max({at[a], at[b], at[c]});
                if (need >= ready)
                    ready = progress.wait_past(need);
                add_places(src, a, b, c, out_vertices, out_colors);
                add_normals(src, a, b, c, out_normals);
            });
        });
}

// smooth_triangles for triangles in no particular order: the normals are
// summed into records that also hold each vertex's position and colour,
// then the triangles expanded from them.
void smooth_from_records(const std::vector<float>& vertices, const std::vector<float>& colors,
                         const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                         std::vector<float>& out_colors, std::vector<float>& out_normals)
{
    const std::size_t count = vertices.size() / 3;
    const std::size_t colored = colors.size() / 3;
    std::vector<float> records;
    make_room(records, 9 * count);
    records.resize(9 * count);
    for (std::size_t i = 0; i < count; ++i) {
        float* r = records.data() + 9 * i;
        const float* c = i < colored ? colors.data() + 3 * i : missing_color;
        r[0] = vertices[3 * i];
        r[1] = vertices[3 * i + 1];
        r[2] = vertices[3 * i + 2];
        r[3] = c[0];
        r[4] = c[1];
        r[5] = c[2];
        r[6] = r[7] = r[8] = 0.0f;
    }
    if (count > 0) {
        add_face_normals(records.data(), 9, records.data() + 6, 9, count, indices.data(),
                         indices.size() / 3, nullptr);
        normalize_sums(records.data() + 6, 9, count);
    }
    expand_from(packed_corners(records.data(), count), indices, out_vertices, out_colors,
                out_normals);
}

}  // namespace

std::size_t storable_triangles(const std::vector<unsigned>& indices, std::size_t vertex_floats)
{
    // Index i names a whole vertex when 3 * i + 3 <= vertex_floats.
    const std::size_t vertices = vertex_floats / 3;
    const std::size_t triangles = indices.size() / 3;
    const unsigned* idx = indices.data();
    std::size_t n = 0;
    for (std::size_t t = 0; t < triangles; ++t)
        n += std::size_t(idx[3 * t] < vertices) & std::size_t(idx[3 * t + 1] < vertices) &
             std::size_t(idx[3 * t + 2] < vertices);
    return n;
}

void expand_triangles(const std::vector<float>& vertices, const std::vector<float>& colors,
                      const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                      std::vector<float>& out_colors, std::vector<float>& out_normals,
                      const float* vertex_normals)
{
    expand_from(split_corners(vertices, colors, vertex_normals), indices, out_vertices, out_colors,
                out_normals);
}

void smooth_triangles(const std::vector<float>& vertices, const std::vector<float>& colors,
                      const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                      std::vector<float>& out_colors, std::vector<float>& out_normals,
                      corner_order order)
{
    const bool numbered = indices.size() / 3 < std::numeric_limits<unsigned>::max();
    if (numbered &&
        (order == corner_order::mesh || (order == corner_order::judged && in_mesh_order(indices)))) {
        smooth_in_mesh_order(vertices, colors, indices, out_vertices, out_colors, out_normals);
        return;
    }
    release_smooth_storage();
    smooth_from_records(vertices, colors, indices, out_vertices, out_colors, out_normals);
}

void release_smooth_storage()
{
    std::vector<float>().swap(kept_storage.sums);
    std::vector<unsigned>().swap(kept_storage.last);
}

std::size_t smooth_storage_bytes()
{
    return kept_storage.sums.capacity() * sizeof(float) +
           kept_storage.last.capacity() * sizeof(unsigned);
}

void keep_segments(std::vector<unsigned>& indices, std::size_t vertex_floats)
{
    const std::size_t vertices = vertex_floats / 3;
    const std::size_t pairs_end = indices.size() / 2 * 2;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pairs_end; i += 2) {
        if (indices[i] < vertices && indices[i + 1] < vertices) {
            indices[kept++] = indices[i];
            indices[kept++] = indices[i + 1];
        }
    }
    if (pairs_end < indices.size())
        indices[kept++] = indices[pairs_end];  // unpaired: kept, never drawn
    indices.resize(kept);
}

void number_points(std::vector<unsigned>& indices, std::size_t vertex_floats)
{
    const std::size_t m = vertex_floats / 3;
    indices.clear();
    indices.reserve(m);
    for (std::size_t i = 0; i < m; ++i)
        indices.push_back(unsigned(i));
}

void fit_colors(std::vector<float>& colors, std::size_t vertex_floats)
{
    const std::size_t needed = vertex_floats / 3 * 3;
    if (colors.size() >= needed)
        return;
    colors.resize(colors.size() / 3 * 3);
    colors.reserve(needed);
    while (colors.size() < needed)
        colors.insert(colors.end(), missing_color, missing_color + 3);
}

void gather_segments(const float* vertices, const float* colors, const unsigned* indices,
                     std::size_t count, float* out_vertices, float* out_colors)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t f = std::size_t(indices[i]) * 3;
        std::copy(vertices + f, vertices + f + 3, out_vertices + 3 * i);
        std::copy(colors + f, colors + f + 3, out_colors + 3 * i);
    }
}

void set_lighting(bool on)
{
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

bool long_triangles(const std::vector<float>& vertices)
{
    const std::size_t n = vertices.size() / 18;
    const std::size_t m = std::min<std::size_t>(n, 256);
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    double edges = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const float* p = vertices.data() + 18 * (i * n / m);
        if (!std::all_of(p, p + 9, [](float v) { return std::isfinite(v); }))
            continue;
        float longest = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const float* a = p + 3 * c;
            const float* b = p + 3 * ((c + 1) % 3);
            const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            longest = std::max(longest, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < 3; ++k) {
                lo[k] = counted == 0 && c == 0 ? a[k] : std::min(lo[k], a[k]);
                hi[k] = counted == 0 && c == 0 ? a[k] : std::max(hi[k], a[k]);
            }
        }
        edges += std::sqrt(double(longest));
        ++counted;
    }
    const double diagonal = std::sqrt(double(hi[0] - lo[0]) * (hi[0] - lo[0]) + double(hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                      double(hi[2] - lo[2]) * (hi[2] - lo[2]));
    return counted > 0 && diagonal > 0 && edges / double(counted) > diagonal / 20;
}

}  // namespace detail

void face_normal(const float* a, const float* b, const float* c, float normal[3])
{
    detail::unit_normal(a, b, c, normal[0], normal[1], normal[2]);
    if (!(std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2])))
        normal[0] = normal[1] = normal[2] = 0.0f;
}

using detail::set_lighting;

namespace {

// The arrays a frame is drawn from (null when empty; no normals outside
// DRAW_TRIANGLES) and the vertex that GL's array pointers start at.
struct frame_arrays {
    const float* vertices;
    const float* colors;
    const float* normals;
    const unsigned* indices;
    std::size_t start;
    bool settle;            // let GL finish as it goes (long triangles)
    std::size_t unsettled;  // vertices or indices given to GL since it last finished
};

// Mesa's software renderer sorts each triangle into the tiles of the
// picture that it covers, on the calling thread, and draws the tiles on
// threads of its own; what it has sorted and not yet drawn it keeps, about
// 200 bytes for a triangle across much of the picture (one that covers no
// pixel centre is dropped at once). Given the triangles of a frame faster
// than it draws them, it held nearly all of them: 800 MB for 4M triangles
// in fans of 255 corners (as much again as the canvas's arrays), and the
// frame took three times as long. So GL finishes what it has each time
// this many vertices (or indices) have gone to it, and a call is never
// longer: it holds about two such runs at most. Only for scenes whose
// triangles are long (detail::long_triangles()): for an ordinary mesh, whose
// triangles cover a few pixels each, the renderer keeps up, and the waits
// would take away the overlap of its threads with this one (a frame of 1M
// triangles took an eighth longer).
const std::size_t settle_vertices = std::size_t(1) << 20;


// GL's array pointers start nowhere in the canvas's arrays.
const std::size_t at_scratch = std::numeric_limits<std::size_t>::max();

void point_arrays(const float* vertices, const float* colors, const float* normals)
{
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glColorPointer(3, GL_FLOAT, 0, colors);
    if (normals != nullptr)
        glNormalPointer(GL_FLOAT, 0, normals);
}

// One draw call of a frame. The array pointers move only for calls that
// need it.
void issue(GLenum mode, const detail::draw_call& call, frame_arrays& a)
{
    const auto n = GLsizei(call.count);
    switch (call.kind) {
    case detail::draw_call::arrays:
        if (a.start != call.first) {
            const std::size_t f = 3 * call.first;
            point_arrays(a.vertices + f, a.colors + f,
                         a.normals != nullptr ? a.normals + f : nullptr);
            a.start = call.first;
        }
        glDrawArrays(mode, 0, n);
        break;
    case detail::draw_call::elements:
        if (a.start != 0) {
            point_arrays(a.vertices, a.colors, a.normals);
            a.start = 0;
        }
        glDrawElements(mode, n, GL_UNSIGNED_INT,
                       a.indices != nullptr ? a.indices + call.first : nullptr);
        break;
    case detail::draw_call::gathered:
        detail::gather_segments(a.vertices, a.colors, a.indices + call.first, call.count,
                                detail::segment_scratch.vertices, detail::segment_scratch.colors);
        point_arrays(detail::segment_scratch.vertices, detail::segment_scratch.colors, nullptr);
        a.start = at_scratch;
        glDrawArrays(mode, 0, n);
        break;
    }
}

// issue(), then glFinish once settle_vertices have gone to GL since the
// last time.
void send(GLenum mode, const detail::draw_call& call, frame_arrays& a)
{
    issue(mode, call, a);
    a.unsettled += call.count;
    if (a.settle && a.unsettled >= settle_vertices) {
        glFinish();
        a.unsettled = 0;
    }
}

// Draws `count` elements of `shape` in as many calls as detail::plan_draws
// makes of them (one for any scene within the limit), for long triangles
// cut to settle_vertices.
// While the frame is drawn in pieces (detail::frame_pieces), its calls are
// cut to the pieces' size too, and the rest is skipped once the frame is
// abandoned.
void draw_batches(GLenum mode, detail::primitive shape, std::size_t count,
                  std::size_t vertices, frame_arrays& a)
{
    detail::plan_draws(shape, count, vertices, a.indices, detail::draw_limit,
                       [mode, shape, &a](const detail::draw_call& call) {
        const std::size_t unit = shape == detail::primitive::triangles ? 3
                                 : shape == detail::primitive::segments ? 2 : 1;
        const std::size_t run = a.settle ? settle_vertices / unit * unit : std::numeric_limits<std::size_t>::max();
        detail::pieces* p = detail::frame_pieces;
        if (p == nullptr) {
            if (call.count <= run || call.kind == detail::draw_call::gathered) {
                send(mode, call, a);
                return;
            }
            for (std::size_t done = 0; done < call.count; done += run)
                send(mode, {call.kind, call.first + done, std::min(run, call.count - done)}, a);
            return;
        }
        const std::size_t most = call.kind == detail::draw_call::gathered
                                     ? call.count
                                     : std::max(unit, std::min(run, p->vertices / unit * unit));
        // Point i is vertex i: a run of points is a run of vertices, which
        // GL draws without reading the indices.
        const detail::draw_call::kind_t kind =
            shape == detail::primitive::points ? detail::draw_call::arrays : call.kind;
        for (std::size_t done = 0; done < call.count && !p->abandoned; done += most) {
            send(mode, {kind, call.first + done, std::min(most, call.count - done)}, a);
            p->abandoned = p->stop();
        }
    });
}

// Releases a buffer's storage.
template <class T>
void release(std::vector<T>& buffer)
{
    std::vector<T>().swap(buffer);
}

}  // namespace

void GLcanvas::setVertices(std::vector<float> InputVertices, std::vector<float> InputColors,
                           std::vector<unsigned> InputIndices, DrawMode InputMode)
{
    ++Scenes;
    Mode = InputMode;
    const bool triangles = Mode == DRAW_TRIANGLES || Mode == DRAW_WIREFRAME;
    if (triangles) {
        glEnable(GL_CULL_FACE);
        set_lighting(Mode == DRAW_TRIANGLES && Lighting);
    } else {
        set_lighting(false);
        glDisable(GL_CULL_FACE);
    }
    LongTriangles = false;
    detail::coarse_scene = detail::coarse_mesh();  // the old scene's copy goes before the new is stored
    try {
        if (!(triangles && Smooth))
            detail::release_smooth_storage();
        if (triangles) {
            if (Smooth)
                detail::smooth_triangles(InputVertices, InputColors, InputIndices, Vertices, Colors,
                                         Normals);
            else
                detail::expand_triangles(InputVertices, InputColors, InputIndices, Vertices, Colors,
                                         Normals);
            LongTriangles = detail::long_triangles(Vertices);
            StoredSmooth = Smooth;
            detail::remake_coarse(Vertices, Colors, Normals, true, Smooth, Budget);
            return;
        }
        Vertices = std::move(InputVertices);
        Colors = std::move(InputColors);
        detail::fit_colors(Colors, Vertices.size());
        if (Mode == DRAW_LINES) {
            Indices = std::move(InputIndices);
            detail::keep_segments(Indices, Vertices.size());
        } else {
            detail::number_points(Indices, Vertices.size());
        }
    } catch (const std::bad_alloc&) {
        // Nothing of the scene is kept, and nothing of the one before.
        if (triangles)
            std::fprintf(stderr, "Couldn't store %zu triangles: out of memory; the scene is empty\n",
                         detail::storable_triangles(InputIndices, InputVertices.size()));
        else
            std::fprintf(stderr, "Couldn't store %zu vertices: out of memory; the scene is empty\n",
                         Vertices.size() / 3);
        release(Vertices);
        release(Colors);
        release(Normals);
        release(Indices);
        detail::release_smooth_storage();
    }
}

std::size_t GLcanvas::scene_size() const
{
    switch (Mode) {
    case DRAW_TRIANGLES:
    case DRAW_WIREFRAME:
        return Vertices.size() / 18;  // two windings of three vertices each
    case DRAW_LINES:
        return Indices.size() / 2;
    default:
        return Indices.size();
    }
}

void GLcanvas::refresh()
{
    draw();
    if (!Offscreen)
        SDL_GL_SwapBuffers();
}

void GLcanvas::draw()
{
    load_view();
    glClearColor(Background[0], Background[1], Background[2], 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    frame_arrays arrays = {Vertices.empty() ? nullptr : Vertices.data(),
                           Colors.empty() ? nullptr : Colors.data(), nullptr,
                           Indices.empty() ? nullptr : Indices.data(), 0, LongTriangles, 0};
    glVertexPointer(3, GL_FLOAT, 0, arrays.vertices);
    glColorPointer(3, GL_FLOAT, 0, arrays.colors);
    const std::size_t triangle_vertices = detail::triangle_vertex_count(Vertices.size());
    const std::size_t vertices = Vertices.size() / 3;
    using detail::primitive;

    switch (Mode) {
    case DRAW_WIREFRAME:
        // Hidden lines: fills in the background colour, pushed slightly
        // back, write the depth, then the edges are drawn in the vertex
        // colours (every fill before any edge, however many calls each
        // takes).
        glDisableClientState(GL_COLOR_ARRAY);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
        glColor3f(Background[0], Background[1], Background[2]);
        draw_batches(GL_TRIANGLES, primitive::triangles, triangle_vertices, vertices, arrays);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnableClientState(GL_COLOR_ARRAY);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // With a deep depth buffer the offset of one unit may not separate a
        // face-on fill from its own edges; letting equal depths pass keeps
        // those edges, while nearer faces still hide the edges behind them.
        glDepthFunc(GL_LEQUAL);
        draw_batches(GL_TRIANGLES, primitive::triangles, triangle_vertices, vertices, arrays);
        glDepthFunc(GL_LESS);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        break;
    case DRAW_TRIANGLES:
        glEnableClientState(GL_NORMAL_ARRAY);
        arrays.normals = Normals.empty() ? nullptr : Normals.data();
        glNormalPointer(GL_FLOAT, 0, arrays.normals);
        draw_batches(GL_TRIANGLES, primitive::triangles, triangle_vertices, vertices, arrays);
        glDisableClientState(GL_NORMAL_ARRAY);
        break;
    case DRAW_LINES:
        draw_batches(GL_LINES, primitive::segments, Indices.size(), vertices, arrays);
        break;
    default:
        glPointSize(PointSize);
        draw_batches(GL_POINTS, primitive::points, Indices.size(), vertices, arrays);
        break;
    }

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

void GLcanvas::lighting(bool on)
{
    Lighting = on;
    if (Mode == DRAW_TRIANGLES)
        set_lighting(on);
}

}  // namespace vorn
