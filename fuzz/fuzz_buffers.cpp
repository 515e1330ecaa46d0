// Fuzz target: the plain functions that build the canvas's draw buffers and
// plan its draw calls (canvas_detail.h), each against a plain reference or
// the properties it promises.
//
// Input: vertex float count (u16, below 3072), colour float count (u16,
// below 3072), a byte for the draw-call limit, a byte of flags (bit 0: tame
// floats), then the floats and the indices (fuzz_input.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "canvas_detail.h"
#include "fuzz_input.h"

using namespace vorn;

namespace {

using floats = std::vector<float>;
using uints = std::vector<unsigned>;

[[noreturn]] void fail(const char* what, std::size_t at)
{
    std::fprintf(stderr, "fuzz_buffers: %s (at %zu)\n", what, at);
    std::abort();
}

void check(bool ok, const char* what, std::size_t at = 0)
{
    if (!ok)
        fail(what, at);
}

bool same_bits(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool whole_vertex(std::size_t floats_count, unsigned i)
{
    return 3 * std::size_t(i) + 3 <= floats_count;
}

// The face normal before its division: (p2 - p1) x (p3 - p2) from the two
// edges, in float; returns its length.
float cross(const float e[6], float& nx, float& ny, float& nz)
{
    nx = e[1] * e[5] - e[2] * e[4];
    ny = e[2] * e[3] - e[0] * e[5];
    nz = e[0] * e[4] - e[1] * e[3];
    return std::sqrt(nx * nx + ny * ny + nz * nz);
}

// setVertices' triangle expansion as its rule reads: for each whole triple
// naming three whole vertices, positions p1 p2 p3 p2 p1 p3, their colours
// (missing_color when incomplete) and the face normal, N three times then -N
// three times: N = (p2 - p1) x (p3 - p2) over its length (over 1 when that
// is 0), in float. When that length is out of [1e-18, FLT_MAX] (products that
// over- or underflow), the edges are first multiplied by the power of two
// that brings the largest into [1, 2), unless it is 0, infinite or NaN.
void reference_expand(const floats& xyz, const floats& rgb, const uints& idx, floats& v,
                      floats& c, floats& n)
{
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        const unsigned i1 = idx[t], i2 = idx[t + 1], i3 = idx[t + 2];
        if (!whole_vertex(xyz.size(), i1) || !whole_vertex(xyz.size(), i2) ||
            !whole_vertex(xyz.size(), i3))
            continue;
        for (unsigned i : {i1, i2, i3, i2, i1, i3})
            for (int a = 0; a < 3; ++a) {
                v.push_back(xyz[3 * std::size_t(i) + a]);
                c.push_back(whole_vertex(rgb.size(), i) ? rgb[3 * std::size_t(i) + a]
                                                        : missing_color[a]);
            }
        const float* p1 = &xyz[3 * std::size_t(i1)];
        const float* p2 = &xyz[3 * std::size_t(i2)];
        const float* p3 = &xyz[3 * std::size_t(i3)];
        float e[6];
        for (int a = 0; a < 3; ++a) {
            e[a] = p2[a] - p1[a];
            e[3 + a] = p3[a] - p2[a];
        }
        float nx, ny, nz;
        float len = cross(e, nx, ny, nz);
        if (!(len >= 1e-18f && len <= std::numeric_limits<float>::max())) {
            float largest = 0;
            for (float x : e)
                if (std::fabs(x) > largest)
                    largest = std::fabs(x);
            if (largest > 0 && std::isfinite(largest)) {
                int exponent = 0;
                std::frexp(largest, &exponent);  // largest = m * 2^exponent, m in [0.5, 1)
                for (float& x : e)
                    x = std::ldexp(x, 1 - exponent);
                len = cross(e, nx, ny, nz);
            }
        }
        if (len == 0.0f)
            len = 1.0f;
        for (int k = 0; k < 6; ++k) {
            const float sign = k < 3 ? 1.0f : -1.0f;
            n.insert(n.end(), {sign * (nx / len), sign * (ny / len), sign * (nz / len)});
        }
    }
}

void check_expansion(const floats& xyz, const floats& rgb, const uints& idx)
{
    floats v, c, n, rv, rc, rn;
    detail::expand_triangles(xyz, rgb, idx, v, c, n);
    reference_expand(xyz, rgb, idx, rv, rc, rn);
    check(v.size() == rv.size() && c.size() == rc.size() && n.size() == rn.size(),
          "expanded sizes differ from the reference", v.size());
    check(detail::storable_triangles(idx, xyz.size()) == v.size() / 18,
          "storable_triangles differs from the triangles kept");
    check(v.capacity() == v.size() && c.capacity() == c.size() && n.capacity() == n.size(),
          "fresh buffers got more room than the triangles kept");
    for (std::size_t i = 0; i < v.size(); ++i) {
        check(same_bits(v[i], rv[i]), "vertex float differs", i);
        check(same_bits(c[i], rc[i]), "colour float differs", i);
        check(same_bits(n[i], rn[i]), "normal float differs", i);
    }

    // A scene half the size reuses the storage.
    const float* storage = v.data();
    const uints half(idx.begin(), idx.begin() + long(idx.size() / 6 * 3));
    detail::expand_triangles(xyz, rgb, half, v, c, n);
    check(v.data() == storage || v.capacity() == 0, "a smaller scene did not reuse the storage");
    check(v.size() == 18 * detail::storable_triangles(half, xyz.size()),
          "the smaller scene's size is wrong");
}

// Smooth shading: every vertex normal is unit or zero; the expansion with
// them keeps the flat one's positions and colours, and gives each corner of
// the caller's winding its vertex's normal turned to the face's side (the
// face normal where the vertex's is zero), the reverse copy its negation.
void check_smooth(const floats& xyz, const floats& rgb, const uints& idx)
{
    floats normals;
    detail::vertex_normals(xyz, idx, normals);
    check(normals.size() == xyz.size() / 3 * 3, "vertex normals: wrong size", normals.size());
    for (std::size_t i = 0; i < normals.size(); i += 3) {
        const float* m = &normals[i];
        const double len = std::sqrt(double(m[0]) * m[0] + double(m[1]) * m[1] + double(m[2]) * m[2]);
        check((m[0] == 0 && m[1] == 0 && m[2] == 0) || std::fabs(len - 1) < 1e-4, "vertex normal not unit or zero", i);
    }
    floats v, c, n, fv, fc, fn;
    detail::expand_triangles(xyz, rgb, idx, v, c, n, normals.data());
    detail::expand_triangles(xyz, rgb, idx, fv, fc, fn);
    check(v.size() == fv.size() && n.size() == fn.size(), "smooth expansion: sizes differ from flat", v.size());
    std::size_t t = 0;  // the expanded triangle pair at v[18 * t]
    for (std::size_t j = 0; j + 2 < idx.size() && 18 * t < v.size(); j += 3) {
        if (!whole_vertex(xyz.size(), idx[j]) || !whole_vertex(xyz.size(), idx[j + 1]) ||
            !whole_vertex(xyz.size(), idx[j + 2]))
            continue;
        const unsigned corner[3] = {idx[j], idx[j + 1], idx[j + 2]};
        const int reverse[3] = {1, 0, 2};
        for (int k = 0; k < 3; ++k) {
            const float* face = &fn[18 * t];
            const float* m = &normals[3 * std::size_t(corner[k])];
            const float* front = &n[18 * t + 3 * k];
            const float* back = &n[18 * t + 9 + 3 * reverse[k]];
            const bool none = m[0] == 0 && m[1] == 0 && m[2] == 0;
            const float dot = m[0] * face[0] + m[1] * face[1] + m[2] * face[2];
            const float side = dot < 0 ? -1.0f : 1.0f;
            // A vertex normal in the face's plane may be turned either way.
            const bool either = !none && std::fabs(dot) < 1e-5f;
            for (int a = 0; a < 3; ++a) {
                check(same_bits(front[a], none ? face[a] : side * m[a]) ||
                          (either && same_bits(front[a], -side * m[a])),
                      "smooth corner normal", 18 * t + 3 * k);
                check(same_bits(back[a], -front[a]), "smooth reverse corner normal", 18 * t + 9 + 3 * reverse[k]);
            }
        }
        ++t;
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        check(same_bits(v[i], fv[i]), "smooth expansion: vertex float differs", i);
        check(same_bits(c[i], fc[i]), "smooth expansion: colour float differs", i);
    }

    // What setVertices runs: the same, both ways (read in mesh order, or
    // from one record per vertex).
    for (const auto order : {detail::corner_order::mesh, detail::corner_order::scattered}) {
        floats sv, sc, sn;
        detail::smooth_triangles(xyz, rgb, idx, sv, sc, sn, order);
        check(sv.size() == v.size() && sn.size() == n.size(), "smooth_triangles: sizes differ", sv.size());
        for (std::size_t i = 0; i < sv.size() && i < v.size(); ++i) {
            check(same_bits(sv[i], v[i]) && same_bits(sc[i], c[i]), "smooth_triangles: vertex or colour differs", i);
            check(same_bits(sn[i], n[i]), "smooth_triangles: normal differs", i);
        }
    }
}

void check_segments_and_points(const floats& xyz, const floats& rgb, const uints& idx)
{
    uints kept = idx;
    detail::keep_segments(kept, xyz.size());
    uints want;
    for (std::size_t i = 0; i + 1 < idx.size(); i += 2)
        if (whole_vertex(xyz.size(), idx[i]) && whole_vertex(xyz.size(), idx[i + 1]))
            want.insert(want.end(), {idx[i], idx[i + 1]});
    if (idx.size() % 2 == 1)
        want.push_back(idx.back());
    check(kept == want, "keep_segments differs from the reference");

    uints numbered = {7, 7};
    detail::number_points(numbered, xyz.size());
    check(numbered.size() == xyz.size() / 3, "number_points count");
    for (std::size_t i = 0; i < numbered.size(); ++i)
        check(numbered[i] == i, "number_points value", i);

    floats fitted = rgb;
    detail::fit_colors(fitted, xyz.size());
    const std::size_t needed = xyz.size() / 3 * 3;
    if (rgb.size() >= needed) {
        check(fitted.size() == rgb.size(), "fit_colors changed a long enough array");
    } else {
        // Whole colours kept, the rest missing_color.
        check(fitted.size() == needed, "fit_colors size");
        for (std::size_t i = 0; i < needed; ++i)
            check(same_bits(fitted[i], i < rgb.size() / 3 * 3 ? rgb[i] : missing_color[i % 3]),
                  "fit_colors value", i);
    }
}

// The calls plan_draws makes for `count` elements: in order, whole
// primitives, none over the limit, none reaching past vertex `limit`;
// gathered runs fit the scratch arrays, reach past the limit and copy the
// vertices the reference copies.
void check_plan(detail::primitive shape, std::size_t count, const floats& xyz, const floats& rgb,
                const uints& idx, std::size_t limit)
{
    const std::size_t unit = shape == detail::primitive::triangles  ? 3
                             : shape == detail::primitive::segments ? 2
                                                                    : 1;
    std::size_t next = 0, calls = 0;
    detail::plan_draws(shape, count, xyz.size() / 3, idx.data(), limit,
                       [&](const detail::draw_call& c) {
        ++calls;
        check(c.first == next, "calls out of order", c.first);
        check(c.count % unit == 0, "a call of part of a primitive", c.first);
        check(c.count <= limit, "a call over the limit", c.first);
        check(c.count > 0 || count / unit == 0, "an empty call", c.first);
        next += c.count;
        bool far = false;
        if (c.kind != detail::draw_call::arrays)
            for (std::size_t i = c.first; i < c.first + c.count; ++i)
                far = far || (shape == detail::primitive::segments ? idx[i] : i) >= limit;
        switch (c.kind) {
        case detail::draw_call::arrays:
            check(shape != detail::primitive::segments, "segments drawn as arrays");
            break;
        case detail::draw_call::elements:
            check(!far, "an indexed call reaching past the limit", c.first);
            break;
        case detail::draw_call::gathered: {
            check(shape == detail::primitive::segments, "only segments are gathered");
            check(far, "a gathered call reaching nothing far", c.first);
            check(c.count <= detail::gather_room, "a gathered call over the scratch room");
            floats gv(3 * c.count), gc(3 * c.count);
            detail::gather_segments(xyz.data(), rgb.data(), idx.data() + c.first, c.count,
                                    gv.data(), gc.data());
            for (std::size_t k = 0; k < c.count; ++k)
                for (int a = 0; a < 3; ++a) {
                    const std::size_t from = 3 * std::size_t(idx[c.first + k]) + a;
                    check(same_bits(gv[3 * k + a], xyz[from]), "gathered position", k);
                    check(same_bits(gc[3 * k + a], rgb[from]), "gathered colour", k);
                }
            break;
        }
        }
    });
    check(next == count / unit * unit, "the calls do not draw every whole primitive", next);
    check(calls > 0, "no call");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fz::bytes in(data, size);
    const std::size_t vertex_floats = in.u16() % 3072;
    const std::size_t color_floats = in.u16() % 3072;
    const std::size_t limit = 3 + in.u8();
    const bool tame = (in.u8() & 1) != 0;
    const fz::scene s = fz::read_scene(in, vertex_floats, color_floats, tame);

    check_expansion(s.vertices, s.colors, s.indices);
    check_smooth(s.vertices, s.colors, s.indices);
    check_segments_and_points(s.vertices, s.colors, s.indices);

    // Plans as refresh makes them, from the buffers setVertices leaves.
    floats colors = s.colors;
    detail::fit_colors(colors, s.vertices.size());
    uints segments = s.indices;
    detail::keep_segments(segments, s.vertices.size());
    check_plan(detail::primitive::segments, segments.size(), s.vertices, colors, segments, limit);
    check_plan(detail::primitive::points, s.vertices.size() / 3, s.vertices, colors, {}, limit);
    check_plan(detail::primitive::triangles, 6 * (s.indices.size() / 3), s.vertices, colors, {},
               limit);
    return 0;
}
