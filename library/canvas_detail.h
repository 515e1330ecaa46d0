// canvas_detail.h: the canvas's portable logic, kept apart from the GL and
// SDL calls (platform.h) so that it is tested, and fuzzed, without a
// window and without SDL's headers. Not installed.
#ifndef VORN_CANVAS_DETAIL_H
#define VORN_CANVAS_DETAIL_H

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "OpenGL_lib.h"

namespace vorn {
namespace detail {

// Expands index triples into two triangles each (the caller's winding, then
// the reverse with the first two corners swapped), with parallel colours and
// one unit face normal per vertex (negated for the reverse copy, zero for a
// degenerate triangle). Triangles naming a vertex without a complete position
// are left out; corners without a complete colour get `missing_color`.
// The output buffers are cleared and given room for exactly the triangles
// kept before anything is written: buffers that held a scene at least as big
// keep their storage, smaller ones are released before the new storage is
// taken. Throws std::bad_alloc when that storage cannot be had.
// With `vertex_normals` (three floats per whole vertex of `vertices`, as
// vertex_normals() makes them), each corner takes its vertex's normal
// instead of the face normal, negated where it points away from the face's
// side (the reverse copy's face normal for the reverse copy), or the face
// normal where the vertex's is zero.
void expand_triangles(const std::vector<float>& vertices, const std::vector<float>& colors,
                      const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                      std::vector<float>& out_colors, std::vector<float>& out_normals,
                      const float* vertex_normals = nullptr);

// Whether triangles expanded as expand_triangles() leaves them (18 floats
// each: the double-sided pair) are long against the scene: the mean longest
// edge of up to 256 of them, taken evenly over the arrays, above a
// twentieth of the diagonal of the box of their corners. Fans, slivers and
// CAD parts are; a scan or a finely tessellated surface is not. Triangles
// with a corner that is not finite are not counted.
bool long_triangles(const std::vector<float>& vertices);

// One unit normal per whole vertex of `vertices` into `normals` (three
// floats each): the sum of the unit face normals, (p2 - p1) x (p3 - p2), of
// the triangles among the index triples that name the vertex, each weighted
// by the triangle's angle at that vertex, scaled to length 1. Zero for a
// vertex in no triangle, or whose sum is zero or not finite. Triangles
// naming a vertex without a complete position, and those whose normal or
// angles are not finite (a corner at infinity or NaN), take no part.
// Throws std::bad_alloc when `normals` cannot be sized.
void vertex_normals(const std::vector<float>& vertices, const std::vector<unsigned>& indices,
                    std::vector<float>& normals);

// vertex_normals() in parts, over strided arrays: add_face_normals adds the
// weighted face normals of `triangles` index triples to the sums of their
// vertices (position of vertex i at pos[pos_stride * i], its sum at
// sum[sum_stride * i], for `count` vertices), in blocks of consecutive
// triples, and tells `hook` (unless null) of each block once it is added;
// normalize_sums scales each sum to length 1 (or zero).
struct block_hook {
    virtual ~block_hook() = default;
    virtual void added(std::size_t first, std::size_t end) = 0;  // triples first..end-1
};
void add_face_normals(const float* pos, std::size_t pos_stride, float* sum, std::size_t sum_stride,
                      std::size_t count, const unsigned* idx, std::size_t triangles,
                      block_hook* hook);
void normalize_sums(float* sum, std::size_t stride, std::size_t count);

// expand_triangles with the normals of vertex_normals(), as smooth shading
// draws: the same output. Triangles in mesh order are read from the
// caller's arrays, and their normals summed on a second thread (where the
// process has a second processor) while those already complete are
// expanded; triangles in no particular order are read from one record per
// vertex (position, colour, normal) made for the call. `order` picks the
// way (judged from the indices unless forced, for tests). The way for mesh
// order keeps its working storage (16 bytes a vertex) for the next call, so
// that a scene replacing one of its size takes no fresh memory;
// release_smooth_storage() gives it back.
// Throws std::bad_alloc when the scratch or the output storage cannot be had.
enum class corner_order { judged, mesh, scattered };
void smooth_triangles(const std::vector<float>& vertices, const std::vector<float>& colors,
                      const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                      std::vector<float>& out_colors, std::vector<float>& out_normals,
                      corner_order order = corner_order::judged);
void release_smooth_storage();
std::size_t smooth_storage_bytes();  // what smooth_triangles keeps now

// Whether two triangles whose first vertices are numbered a and b read
// places far apart in the arrays: how the vertex normals and
// smooth_triangles tell a list in mesh order from one in no order.
inline bool far_apart(unsigned a, unsigned b)
{
    return (a > b ? a - b : b - a) > 4096;
}

// How many of the index triples (whole ones only) name three vertices with a
// complete position among `vertex_floats` floats: the triangles that
// expand_triangles keeps.
std::size_t storable_triangles(const std::vector<unsigned>& indices, std::size_t vertex_floats);

// Keeps the index pairs whose two vertices have a complete position among
// `vertex_floats` floats. An unpaired last index is kept (it is never drawn).
// Valid input comes back unchanged.
void keep_segments(std::vector<unsigned>& indices, std::size_t vertex_floats);

// 0, 1, ..., m-1 for the m whole vertices in `vertex_floats` floats.
void number_points(std::vector<unsigned>& indices, std::size_t vertex_floats);

// Pads a colour array that is shorter than its vertex array so that every
// whole vertex has a colour: an incomplete last colour and every missing one
// become `missing_color`. Longer or equal arrays are left as they are.
void fit_colors(std::vector<float>& colors, std::size_t vertex_floats);

// The largest width or height open() takes: X carries window sizes in 16
// bits.
const int largest_window_side = 65535;

// Number of vertices drawn from a triangle buffer of `floats` floats: whole
// triangles only.
inline std::size_t triangle_vertex_count(std::size_t floats) { return floats / 9 * 3; }

// Draw calls.
//
// GL takes a draw call's count as a signed 32-bit integer, and Mesa's vertex
// fetch fails on arrays read at byte offsets of 2^31 and beyond (vertex
// 178,956,970 of three floats). A frame is therefore drawn in calls of at most
// `draw_limit` vertices or indices, none reading past vertex `draw_limit` of
// the arrays it is given: 2^27 (1.5 GB of positions) stays well inside both.
// Tests lower it to see the batches at small sizes.
extern std::size_t draw_limit;

enum class primitive { points, segments, triangles };

// One draw call of a frame.
struct draw_call {
    enum kind_t {
        arrays,    // vertices first .. first+count-1, with the arrays made to start at `first`
        elements,  // the indices first .. first+count-1 of the index array, arrays at their start
        gathered   // those indices' vertices copied to a scratch array (gather_segments)
    };
    kind_t kind;
    std::size_t first;
    std::size_t count;
};

// Room of the scratch arrays that refresh gathers segments into, in vertices.
const std::size_t gather_room = std::size_t(1) << 14;

// Hands `call`, in drawing order, the draw calls that draw the whole
// primitives among `count` elements of `shape` (a last incomplete one is
// dropped), none of more than `limit` vertices or indices and none reading
// past vertex `limit` of the arrays it is given. The elements are: for
// triangles, vertices 0, 1, ... of the arrays; for points, the index array
// 0, 1, ... (element i is vertex i); for segments, index pairs of `indices`,
// each index below `vertices` (the arrays' length in vertices). The indices
// are read only when `vertices` is over `limit`.
// A frame within the limit, or of no elements, is one call as it always
// was: `arrays` from 0 for triangles, `elements` from 0 otherwise. Past it,
// triangles and points go in `arrays` batches and segments in `elements`
// batches; when the vertices reach past the limit, runs of up to gather_room
// indices that name a vertex at or past it are `gathered`, and the other
// runs are joined into `elements` calls.
template <class Call>
void plan_draws(primitive shape, std::size_t count, std::size_t vertices, const unsigned* indices,
                std::size_t limit, Call&& call)
{
    const std::size_t unit = shape == primitive::triangles ? 3 : shape == primitive::segments ? 2 : 1;
    count = count / unit * unit;
    const std::size_t step = std::max(unit, limit / unit * unit);
    const bool reach_ok = shape != primitive::segments || vertices <= limit;
    if (count <= limit && (reach_ok || count == 0)) {
        call(draw_call{shape == primitive::triangles ? draw_call::arrays : draw_call::elements, 0,
                       count});
        return;
    }
    if (reach_ok) {
        const draw_call::kind_t kind =
            shape == primitive::segments ? draw_call::elements : draw_call::arrays;
        for (std::size_t first = 0; first < count; first += step)
            call(draw_call{kind, first, std::min(step, count - first)});
        return;
    }
    // Segments over vertices past the limit: runs that reach past it are
    // gathered, the others are drawn straight from the index array, joined
    // into calls of up to `step` indices.
    const std::size_t run = std::max<std::size_t>(2, std::min(limit, gather_room) / 2 * 2);
    draw_call pending = {draw_call::elements, 0, 0};
    for (std::size_t first = 0; first < count; first += run) {
        const std::size_t n = std::min(run, count - first);
        const bool far = std::any_of(indices + first, indices + first + n,
                                     [limit](unsigned i) { return i >= limit; });
        if (!far && pending.kind == draw_call::elements && pending.count + n <= step) {
            pending.count += n;
            continue;
        }
        if (pending.count > 0)
            call(pending);
        pending = {far ? draw_call::gathered : draw_call::elements, first, n};
    }
    if (pending.count > 0)
        call(pending);
}

// Copies the position and colour of the vertex named by each of `count`
// indices, in order, to `out_vertices` and `out_colors` (three floats each),
// so that GL can draw them as consecutive vertices. The indices must name
// vertices with a complete position and colour.
void gather_segments(const float* vertices, const float* colors, const unsigned* indices,
                     std::size_t count, float* out_vertices, float* out_colors);

// The scratch arrays refresh gathers into.
struct gather_scratch {
    float vertices[3 * gather_room];
    float colors[3 * gather_room];
};
extern gather_scratch segment_scratch;

// Frames on a budget (budget()).
//
// A frame drawn while the user moves the scene draws `m` of the scene's `n`
// elements (points, segments or input triangles). The elements are cut into
// m runs of consecutive elements, n / m long or one longer, and one element
// is taken from each run, at a place within it that a hash of the run's
// number picks. Files list their elements in an order with spatial sense
// (scan lines, mesh rows), so every part of the scene keeps its share, and
// the jitter keeps a regular grid from showing as stripes. The same runs give
// the same elements every frame: the picture does not flicker while it turns.

// The element taken from run `run` (0 .. m-1) of n elements cut into m runs
// (0 < m <= n).
std::size_t subset_element(std::size_t n, std::size_t m, std::size_t run);

// The elements of runs first .. first+count-1, in increasing order, into
// `out`.
void pick_subset(std::size_t n, std::size_t m, std::size_t first, std::size_t count,
                 std::size_t* out);

// How many times its own size each element of a budgeted frame is drawn
// (triangles and segments about their centres), so that m elements cover
// what n do: with one element of each run of k = n / m drawn at random in it,
// a place is missed by all the elements near it with a chance of about
// exp(-s^2 / k) for s = this factor; it is sqrt(3k), missing about 5%.
// 1 when m >= n.
float splat_scale(std::size_t n, std::size_t m);

// The point size, and line width, (whole pixels, at least 1) of a budgeted
// frame of m of n points or segments in a window of `pixels` pixels:
// splat_scale, but no more than lets m points fill about 8 times the window.
// A dense cloud needs no bigger points, and big points cost their area in
// time.
float budget_point_size(std::size_t n, std::size_t m, std::size_t pixels);

// The scratch arrays that a budgeted frame picks and gathers into: room for
// `subset_room` vertices.
const std::size_t subset_room = std::size_t(1) << 16;
struct subset_scratch {
    std::size_t elements[subset_room];
    float vertices[3 * subset_room];
    float colors[3 * subset_room];
    float normals[3 * subset_room];
};
extern subset_scratch subset_arrays;

// Copies the input triangles `elements[0..count)` of a triangle buffer
// (input triangle t: vertices 6t .. 6t+5, its two windings) to `out_*`,
// the caller's winding only (3 vertices each, three floats a vertex; drawn
// without culling and lit on both sides, it looks as the two windings do),
// every corner moved `scale` times as far from the centre of its triangle;
// normals and colours as they are. `normals` and `out_normals` may be null.
void gather_triangles(const float* vertices, const float* colors, const float* normals,
                      const std::size_t* elements, std::size_t count, float scale,
                      float* out_vertices, float* out_colors, float* out_normals);

// Copies the vertices of the points `elements[0..count)` to `out_*`.
void gather_points(const float* vertices, const float* colors, const std::size_t* elements,
                   std::size_t count, float* out_vertices, float* out_colors);

// Copies the segments `elements[0..count)` (segment s: the vertices named by
// indices[2s] and indices[2s+1]) to `out_*`, two vertices each, both ends
// moved `scale` times as far from the segment's middle.
void gather_scaled_segments(const float* vertices, const float* colors, const unsigned* indices,
                            const std::size_t* elements, std::size_t count, float scale,
                            float* out_vertices, float* out_colors);

// The cross product a x b, its terms in the one order every face normal of
// the canvas is worked out in, so that they agree to the bit wherever they
// are taken (vectorised loops call it one lane at a time).
template <class T>
inline void cross(T ax, T ay, T az, T bx, T by, T bz, T& nx, T& ny, T& nz)
{
    nx = ay * bz - az * by;
    ny = az * bx - ax * bz;
    nz = ax * by - ay * bx;
}

// A triangle's face normal, not yet of unit length: (p2 - p1) x (p3 - p2),
// from the edges e = (p2 - p1, p3 - p2), which it leaves in `e`.
inline void face_cross(const float* p1, const float* p2, const float* p3, float (&e)[6], float& nx,
                       float& ny, float& nz)
{
    e[0] = p2[0] - p1[0];
    e[1] = p2[1] - p1[1];
    e[2] = p2[2] - p1[2];
    e[3] = p3[0] - p2[0];
    e[4] = p3[1] - p2[1];
    e[5] = p3[2] - p2[2];
    cross(e[0], e[1], e[2], e[3], e[4], e[5], nx, ny, nz);
}

// A budgeted frame of triangles draws a coarse copy of the scene instead of
// a subset (coarse_mesh, in OpenGL_lib.h): its vertices clustered on a grid
// (coarse.cpp), so that it keeps the model's shape whatever its triangles
// are like; a subset of long triangles, scaled about their centres, made
// shards across the window. Each coarse triangle is listed once, the
// caller's winding (9 floats a triangle in each array), to be drawn without
// culling and lit on both sides.

// Makes `out` anew, the coarse copy of triangle buffers (as
// expand_triangles or smooth_triangles left them; `smooth`: the latter)
// for a budget of `budget` triangles, or empties it when they are not
// triangles or fit the budget. Nothing is lost when there is no memory for
// it: the copy stays empty.
void remake_coarse(const std::vector<float>& vertices, const std::vector<float>& colors,
                   const std::vector<float>& normals, bool triangles, bool smooth, std::size_t budget,
                   coarse_mesh& out);

// How many triangles the coarse copy of a scene of `triangles` may have:
// at most the budget, and at most a tenth of the scene's memory.
std::size_t coarse_triangles(std::size_t triangles, std::size_t budget);

// Makes `out` the coarse copy of `triangles` triangles stored as
// expand_triangles lays them out (only the caller's windings are read; no
// normals for wireframe), with at most `most` triangles: the grid is made
// coarser until the copy fits. Colours are the cells' mean colours;
// normals the coarse triangles' own, or with `smooth` the cells' mean
// normals. Triangles with a corner that is not finite take no part. False,
// `out` empty, when no copy can be made (no memory, nothing finite, a
// scene of one point); a budgeted frame then draws a subset as for points.
bool make_coarse(const float* vertices, const float* colors, const float* normals, std::size_t triangles,
                 bool smooth, std::size_t most, coarse_mesh& out);

// The full frame of a scene over budget, drawn in pieces so that input is
// not kept waiting: the frame's draw calls are cut into calls of at most
// `elements` points, segments or triangles, and after each call `stop` is
// asked whether to go on. Once it says stop, the rest of the frame is not
// drawn (its GL state is still restored) and `abandoned` is set.
struct pieces {
    std::size_t elements;
    std::function<bool()> stop;
    bool abandoned;
};

// Whether SDL must be kept away from its console drivers: no video driver
// chosen by the user, no X display and, where SDL 2 runs under the SDL 1.2
// interface (`sdl2_below`), no Wayland display either. Arguments are the
// values of SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY (null when unset).
bool no_display_server(const char* driver, const char* x11, const char* wayland, bool sdl2_below);

// The video driver SDL must start with, set for SDL_Init only: "dummy" where
// no_display_server() holds; "x11" where DISPLAY names a server, no driver
// is chosen and no Wayland server could serve instead (SDL 1.2 goes on to
// its text-console drivers when that server does not answer); null to let
// SDL choose. Arguments as for no_display_server().
const char* pinned_video_driver(const char* driver, const char* x11, const char* wayland,
                                bool sdl2_below);

}  // namespace detail
}  // namespace vorn

#endif
