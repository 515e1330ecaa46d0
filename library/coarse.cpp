// coarse.cpp: the coarse copy of a triangle scene that frames on a budget
// draw. The scene's vertices are clustered on a grid: every cell becomes one
// vertex, placed where the planes of its triangles meet best, and every
// triangle whose corners lie in three different cells becomes a triangle of
// those cells' vertices, once. The copy follows the scene's shape whatever
// its triangles are like (slivers, fans, CAD parts), at a few pixels' loss.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include <sys/mman.h>

#include "canvas_detail.h"

namespace vorn {
namespace detail {


namespace {

// What a cell gathers from the corners that fall in it: the sum of their
// positions, colours and (smooth shading) normals, and the quadric of the
// planes of their triangles (each weighted by its area), whose minimum is
// where the cell's vertex goes.
struct cell {
    float q[9];  // xx, xy, xz, yy, yz, zz of the planes' normals, then the normals times d
    float pos[3];
    float rgb[3];
    float normal[3];
    std::uint32_t corners;
    std::uint64_t key;
};

// A free slot of a table.
const std::uint32_t empty = 0xffffffffu;

// Open addressing from a 64-bit key to a 32-bit number, which is all it
// keeps (4 bytes a slot, half of them free): `key_of(number)` gives back the
// key of a number stored, from the caller's own records.
class table {
public:
    explicit table(std::size_t expected) { resize(expected); }

    // The number stored for `key`, or `fresh` (stored now) when it has none.
    template <class KeyOf>
    std::uint32_t find_or_add(std::uint64_t key, std::uint32_t fresh, const KeyOf& key_of)
    {
        if (2 * (used_ + 1) > slots_.size()) {
            std::vector<std::uint32_t> old;
            old.swap(slots_);
            resize(old.size());
            for (const std::uint32_t number : old)
                if (number != empty)
                    slots_[free_slot(key_of(number))] = number;
        }
        std::size_t i = slot(key);
        for (; slots_[i] != empty; i = (i + 1) & (slots_.size() - 1))
            if (key_of(slots_[i]) == key)
                return slots_[i];
        slots_[i] = fresh;
        ++used_;
        return fresh;
    }

    std::size_t size() const { return used_; }

private:
    std::size_t slot(std::uint64_t key) const
    {
        key ^= key >> 29;
        key *= 0xbf58476d1ce4e5b9ull;
        key ^= key >> 32;
        return std::size_t(key) & (slots_.size() - 1);
    }

    std::size_t free_slot(std::uint64_t key) const
    {
        std::size_t i = slot(key);
        while (slots_[i] != empty)
            i = (i + 1) & (slots_.size() - 1);
        return i;
    }

    // Room for at least `entries` at half load, a power of two.
    void resize(std::size_t entries)
    {
        std::size_t n = 1024;
        while (n < 2 * entries)
            n *= 2;
        slots_.assign(n, empty);
    }

    std::vector<std::uint32_t> slots_;
    std::size_t used_ = 0;
};

// Cells are numbered in 21 bits a side, and a coarse triangle by its three
// cells' numbers in 21 bits each.
const unsigned grid_bits = 21;
const std::size_t most_numbers = (std::size_t(1) << grid_bits) - 1;

struct grid {
    double origin[3];
    double size;         // of a cell's side
    double per_unit;     // 1 / size
    std::uint32_t side;  // cells a side
};

// A cell's key: its place on the grid, with the top bit set (never 0).
// Places off the grid (a box measured in float) go to its nearest cell.
std::uint64_t cell_key(const grid& g, const float* p)
{
    std::uint64_t key = std::uint64_t(1) << 63;
    for (unsigned k = 0; k < 3; ++k) {
        const double at = (double(p[k]) - g.origin[k]) * g.per_unit;
        const double clamped = std::min(std::max(at, 0.0), double(g.side - 1));
        key |= std::uint64_t(clamped) << (grid_bits * k);
    }
    return key;
}

// Whether the nine floats of a triangle's corners are all finite: an
// infinity or NaN among them makes the sum of their products with 0 NaN.
bool finite_corners(const float* p)
{
    float sum = 0;
    for (int k = 0; k < 9; ++k)
        sum += p[k] * 0.0f;
    return sum == 0.0f;
}

// The box of the caller's windings' corners (those of triangles with every
// corner finite) and their summed area, from one triangle in `sample`;
// false when there is none. A corner outside the box so measured goes to a
// cell on its border: the copy stays inside the model's outline.
bool measure(const float* vertices, std::size_t triangles, std::size_t sample, double (&lo)[3], double (&hi)[3],
             double& area)
{
    float low[3] = {0, 0, 0};
    float high[3] = {0, 0, 0};
    bool any = false;
    area = 0;
    for (std::size_t t = 0; t < triangles; t += sample) {
        const float* p = vertices + 18 * t;
        if (!finite_corners(p))
            continue;
        for (int c = 0; c < 9; c += 3)
            for (int k = 0; k < 3; ++k) {
                low[k] = any ? std::min(low[k], p[c + k]) : p[c + k];
                high[k] = any ? std::max(high[k], p[c + k]) : p[c + k];
                any = true;
            }
        const double e[6] = {double(p[3]) - p[0], double(p[4]) - p[1], double(p[5]) - p[2],
                             double(p[6]) - p[0], double(p[7]) - p[1], double(p[8]) - p[2]};
        double n[3];
        cross(e[0], e[1], e[2], e[3], e[4], e[5], n[0], n[1], n[2]);
        area += 0.5 * double(sample) * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    for (int k = 0; k < 3; ++k) {
        lo[k] = low[k];
        hi[k] = high[k];
    }
    return any;
}

// Asks the kernel to back the 2 MB-aligned part of a big block with huge
// pages before its first write, which then costs about half as much.
template <class T>
void advise_huge_pages(std::vector<T>& v)
{
    void* p = v.data();
    std::size_t bytes = v.capacity() * sizeof(T);
    const std::size_t huge = std::size_t(2) << 20;
    if (std::align(huge, huge, p, bytes) != nullptr)
        madvise(p, bytes / huge * huge, MADV_HUGEPAGE);
}

// The plane of a triangle weighted by its area, as a cell's quadric sums it
// (zero for a triangle of no area).
void weighted_plane(const float* p, float (&plane)[9])
{
    float e[6];
    float n[3];
    face_cross(p, p + 3, p + 6, e, n[0], n[1], n[2]);
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    std::fill(plane, plane + 9, 0.0f);
    if (!(len > 0 && std::isfinite(len)))
        return;
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
    const float w = 0.5f * len;
    const float d = n[0] * p[0] + n[1] * p[1] + n[2] * p[2];
    const float q[9] = {n[0] * n[0], n[0] * n[1], n[0] * n[2], n[1] * n[1], n[1] * n[2],
                        n[2] * n[2], d * n[0], d * n[1], d * n[2]};
    for (std::size_t k = 0; k < 9; ++k)
        plane[k] = w * q[k];
}

// Where direct-mapped caches put a key.
std::size_t cache_slot(std::uint64_t key) { return std::size_t((key * 0x9e3779b97f4a7c15ull) >> 52); }

// The corners of a triangle in increasing order, packed in 21 bits each.
std::uint64_t pack_face(const std::uint32_t* x)
{
    return std::uint64_t(1) << 63 | std::uint64_t(x[0]) | std::uint64_t(x[1]) << grid_bits |
           std::uint64_t(x[2]) << (2 * grid_bits);
}

// The cells of one clustering, found by key. Neighbouring triangles of a
// mesh share their cells: the cells found last are kept in a direct-mapped
// cache before the table, big enough for a row of cells across the model
// (a mesh's rows of triangles come back to them), small enough to stay near
// the processor.
class cell_finder {
public:
    cell_finder(std::vector<cell>& cells, std::size_t expected, std::size_t room)
        : cells_(cells), numbers_(expected / 2), recent_(4096, cached{0, 0}), room_(room)
    {
    }

    // The number of the cell of `key`, made now if it is new; false when
    // that would pass the room.
    bool find(std::uint64_t key, std::uint32_t& number)
    {
        cached& r = recent_[cache_slot(key)];
        if (r.key != key) {
            if (cells_.size() >= room_)
                return false;
            cells_.push_back(cell{{0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, key});
            const std::vector<cell>& all = cells_;
            const std::uint32_t found = numbers_.find_or_add(key, std::uint32_t(all.size() - 1),
                                                             [&all](std::uint32_t i) { return all[i].key; });
            if (found != all.size() - 1)
                cells_.pop_back();
            r = {key, found};
        }
        number = r.number;
        return true;
    }

private:
    struct cached {
        std::uint64_t key;
        std::uint32_t number;
    };
    std::vector<cell>& cells_;
    table numbers_;
    std::vector<cached> recent_;
    std::size_t room_;
};

// The distinct coarse triangles of one clustering, each kept in the winding
// it is first seen in; a cache of those seen last goes before the table, as
// for cells.
class face_set {
public:
    face_set(std::vector<std::uint64_t>& faces, std::size_t expected) : faces_(faces), seen_(expected / 2), recent_(4096, 0) {}

    // Adds the triangle of cells at[0..2] unless it is known; false when
    // that would pass `room` triangles.
    bool add(const std::uint32_t (&at)[3], std::size_t room)
    {
        std::uint32_t o[3] = {at[0], at[1], at[2]};
        std::sort(o, o + 3);
        const std::uint64_t key = pack_face(o);
        std::uint64_t& r = recent_[cache_slot(key)];
        if (r == key)
            return true;
        r = key;
        if (faces_.size() >= room)
            return false;
        sorted_.push_back(key);
        const std::vector<std::uint64_t>& sorted = sorted_;
        if (seen_.find_or_add(key, std::uint32_t(faces_.size()), [&sorted](std::uint32_t i) { return sorted[i]; }) ==
            faces_.size())
            faces_.push_back(pack_face(at));
        else
            sorted_.pop_back();
        return true;
    }

private:
    std::vector<std::uint64_t>& faces_;
    std::vector<std::uint64_t> sorted_;  // the faces' keys, corners in increasing order
    table seen_;
    std::vector<std::uint64_t> recent_;
};

// Adds a corner (position p, colour rgb, normal or null) and the weighted
// plane of its triangle to a cell.
void add_corner(cell& into, const float* p, const float* rgb, const float* normal, const float (&plane)[9])
{
    for (std::size_t k = 0; k < 9; ++k)
        into.q[k] += plane[k];
    for (std::size_t k = 0; k < 3; ++k) {
        into.pos[k] += p[k];
        into.rgb[k] += rgb[k];
    }
    if (normal != nullptr)
        for (std::size_t k = 0; k < 3; ++k)
            into.normal[k] += normal[k];
    ++into.corners;
}

// One clustering of the scene on grid `g`: its cells and the distinct
// triangles of three cells (a, b, c in 21 bits each, the first triangle's
// winding). False, both left part-filled, once either grows past `room`.
// `expected` cells are made room for at once. Of the triangles that make
// no coarse triangle, one in `sample` adds to its cells' sums (those that
// make one always add).
bool cluster(const float* vertices, const float* colors, const float* normals, std::size_t triangles,
             const grid& g, std::size_t room, std::size_t expected, std::size_t sample, std::vector<cell>& cells,
             std::vector<std::uint64_t>& faces)
{
    cells.clear();
    faces.clear();
    expected = std::min(expected, room);
    faces.reserve(expected);
    if (cells.capacity() < expected) {
        std::vector<cell>().swap(cells);
        cells.reserve(expected);
        advise_huge_pages(cells);
    }
    cell_finder finder(cells, expected, room);
    face_set made(faces, expected);
    std::size_t skipped = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t f = 18 * t;
        const float* p = vertices + f;
        if (!finite_corners(p))
            continue;
        const std::uint64_t keys[3] = {cell_key(g, p), cell_key(g, p + 3), cell_key(g, p + 6)};
        const bool flat = keys[0] == keys[1] || keys[1] == keys[2] || keys[0] == keys[2];
        if (flat && ++skipped < sample)
            continue;
        skipped = flat ? 0 : skipped;
        float plane[9];
        weighted_plane(p, plane);
        std::uint32_t at[3];
        for (std::size_t c = 0; c < 3; ++c) {
            if (!finder.find(keys[c], at[c]))
                return false;
            add_corner(cells[at[c]], p + 3 * c, colors + f + 3 * c, normals != nullptr ? normals + f + 3 * c : nullptr,
                       plane);
        }
        if (!flat && !made.add(at, room))
            return false;
    }
    return true;
}

// Adds the sums of `from` to those of `into` (cells of the same key).
void add_cell(cell& into, const cell& from)
{
    for (int k = 0; k < 9; ++k)
        into.q[k] += from.q[k];
    for (int k = 0; k < 3; ++k) {
        into.pos[k] += from.pos[k];
        into.rgb[k] += from.rgb[k];
        into.normal[k] += from.normal[k];
    }
    into.corners += from.corners;
}

// The corners' numbers of a coarse triangle, in increasing order, packed.
std::uint64_t sorted_face(std::uint64_t face)
{
    std::uint64_t o[3] = {face & most_numbers, (face >> grid_bits) & most_numbers,
                          (face >> (2 * grid_bits)) & most_numbers};
    std::sort(o, o + 3);
    return std::uint64_t(1) << 63 | o[0] | o[1] << grid_bits | o[2] << (2 * grid_bits);
}

// Joins the clustering of a second part of the scene (`other_*`) to that
// of the first: cells of the same key become one. False once the cells or
// the triangles pass `room`.
bool join(std::vector<cell>& cells, std::vector<std::uint64_t>& faces, std::vector<cell>& other_cells,
          const std::vector<std::uint64_t>& other_faces, std::size_t room)
{
    // The second half's cells join the first's: number i of the second is
    // number renumber[i] of the joined cells.
    table numbers(cells.size() + other_cells.size());
    const auto cell_of = [&cells](std::uint32_t i) { return cells[i].key; };
    for (std::size_t i = 0; i < cells.size(); ++i)
        numbers.find_or_add(cells[i].key, std::uint32_t(i), cell_of);
    std::vector<std::uint32_t> renumber(other_cells.size());
    for (std::size_t i = 0; i < other_cells.size(); ++i) {
        if (cells.size() >= room)
            return false;
        cells.push_back(other_cells[i]);
        const std::uint32_t number = numbers.find_or_add(other_cells[i].key, std::uint32_t(cells.size() - 1), cell_of);
        if (number != cells.size() - 1) {
            cells.pop_back();
            add_cell(cells[number], other_cells[i]);
        }
        renumber[i] = number;
    }
    std::vector<cell>().swap(other_cells);
    std::vector<std::uint64_t> sorted;
    sorted.reserve(faces.size() + other_faces.size());
    const auto face_of = [&sorted](std::uint32_t i) { return sorted[i]; };
    table seen(faces.size() + other_faces.size());
    for (const std::uint64_t face : faces) {
        sorted.push_back(sorted_face(face));
        seen.find_or_add(sorted.back(), std::uint32_t(sorted.size() - 1), face_of);
    }
    for (const std::uint64_t face : other_faces) {
        const std::uint64_t joined = std::uint64_t(1) << 63 | renumber[face & most_numbers] |
                                     std::uint64_t(renumber[(face >> grid_bits) & most_numbers]) << grid_bits |
                                     std::uint64_t(renumber[(face >> (2 * grid_bits)) & most_numbers]) << (2 * grid_bits);
        if (faces.size() >= room)
            return false;
        sorted.push_back(sorted_face(joined));
        if (seen.find_or_add(sorted.back(), std::uint32_t(faces.size()), face_of) == faces.size())
            faces.push_back(joined);
        else
            sorted.pop_back();
    }
    return true;
}

// cluster() over all the triangles, the first half on a thread of its own
// and the second on this one where a second processor and a thread are to
// be had (the two clusterings are then joined: the halves share the cells
// along their border).
bool cluster_all(const float* vertices, const float* colors, const float* normals, std::size_t triangles,
                 const grid& g, std::size_t room, std::size_t expected, std::size_t sample, std::vector<cell>& cells,
                 std::vector<std::uint64_t>& faces)
{
    const std::size_t half = triangles / 2;
    std::vector<cell> other_cells;
    std::vector<std::uint64_t> other_faces;
    bool first_ok = false;
    bool failed = false;  // the thread ran out of memory
    std::thread worker;
    if (triangles >= 200000 && std::thread::hardware_concurrency() > 1) {
        try {
            worker = std::thread([&] {
                try {
                    first_ok = cluster(vertices, colors, normals, half, g, room, expected / 2, sample, cells, faces);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            });
        } catch (const std::system_error&) {
            // Nothing has run yet: all of it runs here.
        }
    }
    if (!worker.joinable())
        return cluster(vertices, colors, normals, triangles, g, room, expected, sample, cells, faces);
    bool second_ok = false;
    try {
        second_ok = cluster(vertices + 18 * half, colors + 18 * half, normals != nullptr ? normals + 18 * half : nullptr,
                            triangles - half, g, room, expected / 2, sample, other_cells, other_faces);
    } catch (...) {
        worker.join();
        throw;
    }
    worker.join();
    if (failed)
        throw std::bad_alloc();
    if (!first_ok || !second_ok)
        return false;

    return join(cells, faces, other_cells, other_faces, room);
}

// One Jacobi rotation of symmetric `a` that zeroes a[p][q], applied to
// the eigenvectors `v` too.
void rotate(double (&a)[3][3], double (&v)[3][3], int p, int q)
{
    const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
    const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
    const double c = 1 / std::sqrt(t * t + 1);
    const double s = t * c;
    const auto columns = [p, q, c, s](double (&m)[3][3]) {
        for (auto& row : m) {
            const double kp = row[p];
            const double kq = row[q];
            row[p] = c * kp - s * kq;
            row[q] = s * kp + c * kq;
        }
    };
    columns(a);
    for (int k = 0; k < 3; ++k) {
        const double pk = a[p][k];
        const double qk = a[q][k];
        a[p][k] = c * pk - s * qk;
        a[q][k] = s * pk + c * qk;
    }
    columns(v);
}

// Symmetric 3 x 3 eigen decomposition (Jacobi): `a` becomes diagonal (the
// eigenvalues), `v` holds the eigenvectors as columns.
void jacobi(double (&a)[3][3], double (&v)[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v[i][j] = i == j ? 1 : 0;
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 0; sweep < 32; ++sweep) {
        const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        const double diag = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
        if (!(off > 1e-12 * diag))
            return;
        for (const auto& pq : pairs)
            if (a[pq[0]][pq[1]] != 0)
                rotate(a, v, pq[0], pq[1]);
    }
}

// The vertex of a cell: the mean of its corners, moved to where the planes
// of its triangles meet along the directions they pin down (a flat patch
// only across itself, an edge onto the edge, a corner to the corner), and
// kept inside the cell.
void place(const cell& c, const grid& g, float* out)
{
    double m[3];
    for (int k = 0; k < 3; ++k)
        m[k] = double(c.pos[k]) / double(c.corners);
    double a[3][3] = {{c.q[0], c.q[1], c.q[2]}, {c.q[1], c.q[3], c.q[4]}, {c.q[2], c.q[4], c.q[5]}};
    double r[3];  // b - A m: how far the planes pull the mean
    for (int i = 0; i < 3; ++i)
        r[i] = c.q[6 + i] - (a[i][0] * m[0] + a[i][1] * m[1] + a[i][2] * m[2]);
    double v[3][3];
    jacobi(a, v);
    const double biggest = std::max({a[0][0], a[1][1], a[2][2]});
    double x[3] = {m[0], m[1], m[2]};
    for (int e = 0; e < 3; ++e) {
        const double lambda = a[e][e];
        if (!(biggest > 0 && lambda > 1e-3 * biggest))
            continue;  // a direction the planes leave free: the mean stays
        const double along = (v[0][e] * r[0] + v[1][e] * r[1] + v[2][e] * r[2]) / lambda;
        for (int k = 0; k < 3; ++k)
            x[k] += along * v[k][e];
    }
    for (unsigned k = 0; k < 3; ++k) {
        const double lo = g.origin[k] + g.size * double((c.key >> (grid_bits * k)) & most_numbers);
        const double value = std::isfinite(x[k]) ? x[k] : m[k];
        out[k] = float(std::min(std::max(value, lo), lo + g.size));
    }
}

// The coarse triangles of a clustering into `out`: positions of the cells'
// vertices, their mean colours, and normals as the scene is lit.
void emit(const std::vector<cell>& cells, const std::vector<std::uint64_t>& faces, const grid& g,
          bool smooth, coarse_mesh& out)
{
    std::vector<float> at(3 * cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        place(cells[i], g, &at[3 * i]);
    for (std::vector<float>* a : {&out.vertices, &out.colors, &out.normals}) {
        a->reserve(9 * faces.size());
        advise_huge_pages(*a);
    }
    for (const std::uint64_t face : faces) {
        const std::size_t corner[3] = {std::size_t(face & most_numbers),
                                       std::size_t((face >> grid_bits) & most_numbers),
                                       std::size_t((face >> (2 * grid_bits)) & most_numbers)};
        const float* p[3] = {&at[3 * corner[0]], &at[3 * corner[1]], &at[3 * corner[2]]};
        float e[6];
        float n[3];
        face_cross(p[0], p[1], p[2], e, n[0], n[1], n[2]);
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(len > 0 && std::isfinite(len)))
            continue;  // its vertices fell in line: it would draw nothing
        n[0] /= len;
        n[1] /= len;
        n[2] /= len;
        for (const std::size_t k : corner) {
            const cell& c = cells[k];
            out.vertices.insert(out.vertices.end(), &at[3 * k], &at[3 * k] + 3);
            const float rgb[3] = {c.rgb[0] / float(c.corners), c.rgb[1] / float(c.corners),
                                  c.rgb[2] / float(c.corners)};
            out.colors.insert(out.colors.end(), rgb, rgb + 3);
            const float l = std::sqrt(c.normal[0] * c.normal[0] + c.normal[1] * c.normal[1] +
                                      c.normal[2] * c.normal[2]);
            if (smooth && l > 0 && std::isfinite(l)) {
                // The vertex normal, turned to the face's side.
                const float side = c.normal[0] * n[0] + c.normal[1] * n[1] + c.normal[2] * n[2] < 0 ? -1.0f : 1.0f;
                const float vn[3] = {side * c.normal[0] / l, side * c.normal[1] / l, side * c.normal[2] / l};
                out.normals.insert(out.normals.end(), vn, vn + 3);
            } else {
                out.normals.insert(out.normals.end(), n, n + 3);
            }
        }
    }
}

}  // namespace

std::size_t coarse_triangles(std::size_t triangles, std::size_t budget)
{
    // The scene keeps 216 bytes a triangle (18 floats in each of three
    // arrays), the copy 108 (9 in each): a fifth as many is a tenth of the
    // scene's memory.
    return std::min(budget, triangles / 5);
}

bool make_coarse(const float* vertices, const float* colors, const float* normals, std::size_t triangles,
                 bool smooth, std::size_t most, coarse_mesh& out)
{
    out = coarse_mesh();
    if (most == 0 || triangles == 0)
        return false;
    try {
        double lo[3] = {0, 0, 0};
        double hi[3] = {0, 0, 0};
        double area = 0;
        // A cell holds about 2 n / most triangles: besides those that make
        // coarse triangles, a couple of them place its vertex and give its
        // colour as well as all would, and the box and area are measured on
        // as many.
        const std::size_t sample = std::max<std::size_t>(1, triangles / most);
        if (!measure(vertices, triangles, sample, lo, hi, area))
            return false;
        const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        if (!(extent > 0 && std::isfinite(extent)))
            return false;
        // A surface of area A on cells of side h fills about 1.5 A / h^2
        // cells, which make about two triangles each.
        double size = std::isfinite(area) && area > 0 ? std::sqrt(3 * area / double(most))
                                                      : extent / std::cbrt(double(most));
        const std::size_t room = std::min(2 * most + 16, most_numbers);
        std::vector<cell> cells;
        std::vector<std::uint64_t> faces;
        grid g = {};
        // The best clustering that fits, in kept_*. Estimated from the
        // area, the grid can come out too fine (the copy is then made again
        // on a coarser one) or, where much of the area hides inside the
        // model or is folded in small parts (CAD models), too coarse: then
        // it is tried finer while that fits.
        std::vector<cell> kept_cells;
        std::vector<std::uint64_t> kept_faces;
        grid kept = {};
        bool made = false;
        int finer = 0;
        for (int attempt = 0; attempt < 12; ++attempt) {
            size = std::max(size, extent / double(most_numbers - 1));
            g = {{lo[0], lo[1], lo[2]}, size, 1 / size, std::uint32_t(std::min(double(most_numbers), std::floor(extent / size) + 1))};
            const bool clustered = cluster_all(vertices, colors, normals, triangles, g, room, most / 2, sample, cells, faces);
            if (!clustered) {
                if (made)
                    break;
                size *= 1.5;
                continue;
            }
            if (faces.size() > most) {
                if (made)
                    break;
                size *= 1.05 * std::sqrt(double(faces.size()) / double(most));
                continue;
            }
            made = true;
            kept_cells.swap(cells);
            kept_faces.swap(faces);
            kept = g;
            if (4 * kept_faces.size() >= 3 * most || finer == 2 || kept_faces.empty())
                break;
            ++finer;
            size /= std::min(4.0, 0.95 * std::sqrt(double(most) / double(kept_faces.size())));
        }
        cells.swap(kept_cells);
        faces.swap(kept_faces);
        g = kept;
        std::vector<cell>().swap(kept_cells);
        std::vector<std::uint64_t>().swap(kept_faces);
        if (!made || faces.empty())
            return false;
        emit(cells, faces, g, smooth && normals != nullptr, out);
        return !out.vertices.empty();
    } catch (const std::bad_alloc&) {
        out = coarse_mesh();
        return false;
    }
}

void remake_coarse(const std::vector<float>& vertices, const std::vector<float>& colors,
                   const std::vector<float>& normals, bool triangles, bool smooth, std::size_t budget,
                   coarse_mesh& out)
{
    out = coarse_mesh();  // its storage is given back before the new is taken
    const std::size_t n = vertices.size() / 18;
    if (!triangles || budget == 0 || n <= budget || colors.size() < vertices.size())
        return;
    // The copy's normals are its own faces' unless the scene is smooth.
    make_coarse(vertices.data(), colors.data(),
                smooth && normals.size() >= vertices.size() ? normals.data() : nullptr, n, smooth,
                coarse_triangles(n, budget), out);
}

}  // namespace detail
}  // namespace vorn
