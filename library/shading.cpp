// shading.cpp: how the scene looks beyond its arrays: smooth shading (the
// vertex normals it is built from), the point size and the background.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <sched.h>

#include "canvas_detail.h"
#include "expand.h"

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

// The same for float, written so that a loop over it vectorises.
inline float angle_of(float y, float x)
{
    const float ax = std::fabs(x);
    const float t = std::min(y, ax) / std::max(y, ax);
    const float t2 = t * t;
    const float t4 = t2 * t2;
    const float a = t * ((0.9999798340344305f + t2 * -0.3326554832015096f) +
                         t4 * ((0.19367031880360697f + t2 * -0.11665112242474493f) +
                               t4 * (0.052823493942928276f + t2 * -0.011770502105836028f)));
    const float b = y > ax ? float(pi / 2) - a : a;
    return x < 0 ? float(pi) - b : b;
}

// Adds the angle-weighted normal of the triangle a, b, c to the sums of its
// corners, in double: for the triangles whose products over- or underflow
// in float. Degenerate triangles, and those with a corner at infinity or
// NaN, add nothing.
void add_in_double(const float* a, const float* b, const float* c, float* const (&sums)[3])
{
    // In double, products of float differences neither overflow nor
    // underflow, so no rescaling is needed for huge or minute triangles.
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double e3[3] = {e2[0] - e1[0], e2[1] - e1[1], e2[2] - e1[2]};  // c - b
    double n[3];
    cross(e1[0], e1[1], e1[2], e2[0], e2[1], e2[2], n[0], n[1], n[2]);
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 0 && len <= 1e300))
        return;
    const double at_a = angle_of(len, e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2]);
    const double at_b = angle_of(len, -(e1[0] * e3[0] + e1[1] * e3[1] + e1[2] * e3[2]));
    const double at_c = std::max(0.0, pi - at_a - at_b);
    const double unit = 1 / len;
    const double weight[3] = {at_a * unit, at_b * unit, at_c * unit};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            sums[k][j] += float(n[j] * weight[k]);
}

// to += (x, y, z) * w
inline void add_scaled(float* to, float x, float y, float z, float w)
{
    to[0] += x * w;
    to[1] += y * w;
    to[2] += z * w;
}

// Where add_face_normals reads positions and adds the sums.
struct strided {
    const float* pos;
    std::size_t pos_stride;
    float* sum;
    std::size_t sum_stride;
    std::size_t count;
};

// A block of triangles at a time: their corners are gathered, their normals
// and angles worked out in float four or eight at once (weigh's loop
// vectorises), then added to their vertices. A triangle whose squared
// normal is outside float's comfortable range (edges beyond about 1e9 or
// below about 1e-7) is done again in double.
class face_block {
public:
    static constexpr std::size_t size = 256;

    // Gathers the triangles first..end that name three vertices; false when
    // none does.
    bool gather(const strided& a, const unsigned* idx, std::size_t first, std::size_t end,
                std::size_t triangles);
    void weigh();
    void scatter(const strided& a) const;

private:
    float p_[9][size] = {};  // corners a, b, c: x, y, z each
    float n_[3][size] = {};
    float w_[3][size] = {};
    float len2_[size] = {};
    unsigned at_[3][size] = {};
    std::size_t m_ = 0;  // triangles gathered
    // Triangles of the last block far_apart() from the one before; the
    // first block asks ahead.
    std::size_t jumps_ = size;
};

bool face_block::gather(const strided& a, const unsigned* idx, std::size_t first, std::size_t end,
                        std::size_t triangles)
{
    // Triangles in no particular order read and add to vertices all over
    // the arrays: asking for those of the triangle a few places ahead lets
    // them arrive while the ones before it are gathered. A sum in the
    // position's own record comes with it.
    const std::size_t ahead = 8;
    const bool sum_beside_pos = a.sum_stride == a.pos_stride && a.sum >= a.pos && a.sum < a.pos + 16;
    // Triangles in mesh order name vertices near those of the triangle
    // before, which are in the cache already: asking for them costs about a
    // quarter of the time. The last block's jumps tell which order this is.
    const bool ask = jumps_ > size / 8;
    jumps_ = 0;
    m_ = 0;
    for (std::size_t t = first; t < end; ++t) {
#if defined(__GNUC__)
        const std::size_t next = std::min(t + ahead, triangles - 1);
        for (std::size_t j = 3 * next; ask && j < 3 * next + 3; ++j) {
            if (idx[j] < a.count) {
                __builtin_prefetch(a.pos + a.pos_stride * idx[j]);
                if (!sum_beside_pos)
                    __builtin_prefetch(a.sum + a.sum_stride * idx[j], 1);
            }
        }
#else
        (void)triangles;
#endif
        if (t > 0)
            jumps_ += std::size_t(far_apart(idx[3 * t], idx[3 * t - 3]));
        const std::size_t i[3] = {idx[3 * t], idx[3 * t + 1], idx[3 * t + 2]};
        if (i[0] >= a.count || i[1] >= a.count || i[2] >= a.count)
            continue;
        for (int k = 0; k < 3; ++k) {
            at_[k][m_] = unsigned(i[k]);
            const float* q = a.pos + a.pos_stride * i[k];
            for (int j = 0; j < 3; ++j)
                p_[3 * k + j][m_] = q[j];
        }
        ++m_;
    }
    for (auto& q : p_)
        std::fill(q + m_, q + size, 0.0f);
    return m_ > 0;
}

void face_block::weigh()
{
    for (std::size_t k = 0; k < size; ++k) {
        const float e1x = p_[3][k] - p_[0][k];
        const float e1y = p_[4][k] - p_[1][k];
        const float e1z = p_[5][k] - p_[2][k];
        const float e2x = p_[6][k] - p_[0][k];
        const float e2y = p_[7][k] - p_[1][k];
        const float e2z = p_[8][k] - p_[2][k];
        const float e3x = e2x - e1x;  // c - b
        const float e3y = e2y - e1y;
        const float e3z = e2z - e1z;
        float nx = 0.0f;
        float ny = 0.0f;
        float nz = 0.0f;
        cross(e1x, e1y, e1z, e2x, e2y, e2z, nx, ny, nz);
        const float l2 = nx * nx + ny * ny + nz * nz;
        // The angle between two edges is atan2(|u x v|, u . v), and |u x v|
        // is the same for any two edges of a triangle.
        const float len = l2 > 0.0f ? std::sqrt(l2) : 1.0f;
        const float at_a = angle_of(len, e1x * e2x + e1y * e2y + e1z * e2z);
        const float at_b = angle_of(len, -(e1x * e3x + e1y * e3y + e1z * e3z));
        const float at_c = std::max(0.0f, float(pi) - at_a - at_b);
        const float unit = 1.0f / len;
        n_[0][k] = nx;
        n_[1][k] = ny;
        n_[2][k] = nz;
        w_[0][k] = at_a * unit;
        w_[1][k] = at_b * unit;
        w_[2][k] = at_c * unit;
        len2_[k] = l2;
    }
}

void face_block::scatter(const strided& a) const
{
    for (std::size_t k = 0; k < m_; ++k) {
        float* const s[3] = {a.sum + a.sum_stride * at_[0][k], a.sum + a.sum_stride * at_[1][k],
                             a.sum + a.sum_stride * at_[2][k]};
        // Also false for NaN: a corner at infinity or NaN goes to
        // add_in_double, which leaves it out.
        if (!(len2_[k] >= 1e-30f && len2_[k] <= 1e36f)) {
            add_in_double(a.pos + a.pos_stride * at_[0][k], a.pos + a.pos_stride * at_[1][k],
                          a.pos + a.pos_stride * at_[2][k], s);
            continue;
        }
        for (int c = 0; c < 3; ++c)
            add_scaled(s[c], n_[0][k], n_[1][k], n_[2][k], w_[c][k]);
    }
}

}  // namespace

// NOLINTNEXTLINE(readability-non-const-parameter): the sums are written through `a`
void add_face_normals(const float* pos, std::size_t pos_stride, float* sum, std::size_t sum_stride,
                      std::size_t count, const unsigned* idx, std::size_t triangles,
                      block_hook* hook)
{
    const strided a = {pos, pos_stride, sum, sum_stride, count};
    face_block b;
    for (std::size_t first = 0; first < triangles; first += face_block::size) {
        const std::size_t end = std::min(triangles, first + face_block::size);
        if (count > 0 && b.gather(a, idx, first, end, triangles)) {
            b.weigh();
            b.scatter(a);
        }
        if (hook != nullptr)
            hook->added(first, end);
    }
}

void normalize_sums(float* sum, std::size_t stride, std::size_t count)
{
    for (std::size_t v = 0; v < count; ++v) {
        float* s = sum + stride * v;
        // In double: the squares of tiny sums would lose their precision in
        // float.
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

void vertex_normals(const std::vector<float>& vertices, const std::vector<unsigned>& indices,
                    std::vector<float>& normals)
{
    const std::size_t count = vertices.size() / 3;
    normals.assign(3 * count, 0.0f);
    add_face_normals(vertices.data(), 3, normals.data(), 3, count, indices.data(), indices.size() / 3,
                     nullptr);
    normalize_sums(normals.data(), 3, count);
}

// Smooth shading's driver: the normals summed on a second thread while the
// triangles already complete are expanded, and the storage kept between
// scenes.

namespace {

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
    const float given[3] = {red, green, blue};
    if (std::any_of(given, given + 3, [](float v) { return !(v >= 0 && v <= 1); }))
        std::fprintf(stderr, "background(%g, %g, %g): colours go from 0 to 1; %s\n", double(red), double(green),
                     double(blue), "values outside are clamped, NaN taken as 0");
    Background[0] = clamp(red, 0, 1);
    Background[1] = clamp(green, 0, 1);
    Background[2] = clamp(blue, 0, 1);
}

}  // namespace vorn
