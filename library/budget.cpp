// budget.cpp: frames on a budget. While the user moves the scene, show()
// draws a coarse copy of a triangle scene (coarse.cpp), or a spatially even
// subset of at most budget() points or segments, each drawn bigger so that
// the subset covers the scene; once input stops, the full frame is drawn in
// pieces and shown only if no input came meanwhile.
#include "OpenGL_lib.h"

#include <algorithm>
#include <numeric>
#include <cmath>
#include <cstdint>
#include <vector>

#include <SDL.h>
#include <SDL_opengl.h>

#include "canvas_detail.h"
#include "overlay.h"
#include "platform.h"

namespace vorn {

namespace detail {

subset_scratch subset_arrays;

namespace {

// Where run `run` of n elements cut into m runs starts: floor(run * n / m).
std::size_t run_start(std::size_t n, std::size_t m, std::size_t run)
{
    return std::size_t((unsigned __int128)run * n / m);
}

// A well-mixed 64-bit hash (the finaliser of splitmix64).
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The elements a budgeted frame copies lie far apart in big arrays: their
// memory is asked for this many elements ahead, so that it arrives while
// the ones before are copied.
const std::size_t prefetch_ahead = 8;

}  // namespace

std::size_t subset_element(std::size_t n, std::size_t m, std::size_t run)
{
    const std::size_t start = run_start(n, m, run);
    const std::size_t length = run_start(n, m, run + 1) - start;
    return start + std::size_t(mix(run) % length);
}

void pick_subset(std::size_t n, std::size_t m, std::size_t first, std::size_t count,
                 std::size_t* out)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = subset_element(n, m, first + i);
}

float splat_scale(std::size_t n, std::size_t m)
{
    if (m == 0 || m >= n)
        return 1.0f;
    return float(std::sqrt(3.0 * double(n) / double(m)));
}

float budget_point_size(std::size_t n, std::size_t m, std::size_t pixels)
{
    if (m == 0 || m >= n)
        return 1.0f;
    const double fill = std::sqrt(8.0 * double(pixels) / double(m));
    const double size = std::min(double(splat_scale(n, m)), fill);
    return float(std::max(1.0, std::floor(size + 0.5)));
}

void gather_triangles(const float* vertices, const float* colors, const float* normals,
                      const std::size_t* elements, std::size_t count, float scale,
                      float* out_vertices, float* out_colors, float* out_normals)
{
    for (std::size_t i = 0; i < count; ++i) {
#if defined(__GNUC__)
        if (i + prefetch_ahead < count) {
            const std::size_t g = 18 * elements[i + prefetch_ahead];
            for (const float* a : {vertices + g, colors + g, normals != nullptr ? normals + g : vertices + g}) {
                __builtin_prefetch(a);
                __builtin_prefetch(a + 8);
            }
        }
#endif
        const std::size_t f = 18 * elements[i];
        const float* p = vertices + f;
        const float centre[3] = {(p[0] + p[3] + p[6]) / 3, (p[1] + p[4] + p[7]) / 3,
                                 (p[2] + p[5] + p[8]) / 3};
        float* o = out_vertices + 9 * i;
        for (int k = 0; k < 9; ++k)
            o[k] = centre[k % 3] + scale * (p[k] - centre[k % 3]);
        std::copy(colors + f, colors + f + 9, out_colors + 9 * i);
        if (normals != nullptr && out_normals != nullptr)
            std::copy(normals + f, normals + f + 9, out_normals + 9 * i);
    }
}

void gather_points(const float* vertices, const float* colors, const std::size_t* elements,
                   std::size_t count, float* out_vertices, float* out_colors)
{
    for (std::size_t i = 0; i < count; ++i) {
#if defined(__GNUC__)
        if (i + prefetch_ahead < count) {
            __builtin_prefetch(vertices + 3 * elements[i + prefetch_ahead]);
            __builtin_prefetch(colors + 3 * elements[i + prefetch_ahead]);
        }
#endif
        const std::size_t f = 3 * elements[i];
        std::copy(vertices + f, vertices + f + 3, out_vertices + 3 * i);
        std::copy(colors + f, colors + f + 3, out_colors + 3 * i);
    }
}

void gather_scaled_segments(const float* vertices, const float* colors, const unsigned* indices,
                            const std::size_t* elements, std::size_t count, float scale,
                            float* out_vertices, float* out_colors)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t a = 3 * std::size_t(indices[2 * elements[i]]);
        const std::size_t b = 3 * std::size_t(indices[2 * elements[i] + 1]);
        float* o = out_vertices + 6 * i;
        for (int k = 0; k < 3; ++k) {
            const float middle = (vertices[a + k] + vertices[b + k]) / 2;
            o[k] = middle + scale * (vertices[a + k] - middle);
            o[3 + k] = middle + scale * (vertices[b + k] - middle);
        }
        std::copy(colors + a, colors + a + 3, out_colors + 6 * i);
        std::copy(colors + b, colors + b + 3, out_colors + 6 * i + 3);
    }
}


}  // namespace detail

namespace {

detail::subset_scratch& scratch = detail::subset_arrays;

}  // namespace

std::size_t GLcanvas::visible_size() const
{
    return std::accumulate(Objects.begin(), Objects.end(), size_of(Scene),
                           [](std::size_t n, const layer& o) { return o.visible ? n + size_of(o) : n; });
}

std::size_t GLcanvas::budget_share(std::size_t n, std::size_t all) const
{
    if (Budget == 0 || n == 0)
        return 0;
    if (n >= all)
        return Budget;
    // In proportion to the layer's size, at least one element.
    const long double share = static_cast<long double>(Budget) * n / all;
    return std::max<std::size_t>(1, std::size_t(share));
}

void GLcanvas::budget(std::size_t count)
{
    if (count == Budget)
        return;
    Budget = count;
    // Every coarse copy anew, for the layer's share of the new budget (a
    // hidden object's as if it were shown).
    const std::size_t all = visible_size();
    auto remake = [this, all](layer& l) {
        const std::size_t n = size_of(l);
        const std::size_t share = budget_share(n, l.visible ? all : all + n);
        detail::remake_coarse(l.vertices, l.colors, l.normals, l.mode == DRAW_TRIANGLES || l.mode == DRAW_WIREFRAME,
                              l.smooth, share, l.coarse);
    };
    remake(Scene);
    for (layer& o : Objects)
        remake(o);
}

namespace {

// Draws `count` vertices of the arrays as triangles, in calls of at most
// 2^24 vertices, well within what GL and Mesa take in one call.
void draw_triangle_arrays(const float* vertices, const float* colors, const float* normals, std::size_t count)
{
    const std::size_t step = std::size_t(3) << 22;
    for (std::size_t first = 0; first < count; first += step) {
        glVertexPointer(3, GL_FLOAT, 0, vertices + 3 * first);
        glColorPointer(3, GL_FLOAT, 0, colors + 3 * first);
        if (normals != nullptr)
            glNormalPointer(GL_FLOAT, 0, normals + 3 * first);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(std::min(step, count - first)));
    }
}

}  // namespace

namespace {

// A budgeted frame of triangles: the layer's coarse copy.
void draw_coarse(const detail::coarse_mesh& c, DrawMode mode)
{
    const std::size_t count = c.vertices.size() / 3;
    glDisable(GL_CULL_FACE);
    if (mode == DRAW_TRIANGLES) {
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
        glEnableClientState(GL_NORMAL_ARRAY);
        draw_triangle_arrays(c.vertices.data(), c.colors.data(), c.normals.data(), count);
        glDisableClientState(GL_NORMAL_ARRAY);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    } else {
        // Wireframe: a dense mesh's edges cover its surface, and so does
        // the copy filled in the edges' colours.
        draw_triangle_arrays(c.vertices.data(), c.colors.data(), nullptr, count);
    }
    glEnable(GL_CULL_FACE);  // on in both triangle modes (mode_state)
}

}  // namespace

bool GLcanvas::draw_subset()
{
    const std::size_t all = visible_size();
    if (Budget == 0 || all <= Budget)
        return false;

    load_view();
    glClearColor(Background[0], Background[1], Background[2], 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    draw_layer_subset(Scene, budget_share(size_of(Scene), all));
    // The budget is shared by the visible objects in proportion to their
    // sizes; the scene's GL state is put back after them.
    bool drawn = false;
    for (const layer& o : Objects) {
        if (!o.visible || size_of(o) == 0)
            continue;
        mode_state(o.mode);
        draw_layer_subset(o, budget_share(size_of(o), all));
        drawn = true;
    }
    if (drawn)
        mode_state(Scene.mode);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    detail::draw_overlays(View, Width, Height);  // as the full frame has them
    return true;
}

namespace {

// Draws the m elements of n that a budgeted frame picks (points, segments
// or triangles as `shape` says), gathered into the scratch arrays as many
// at a time as they hold, each scaled `scale` times about its centre.
void draw_picked(const float* vertices, const float* colors, const float* normals, const unsigned* indices,
                 GLenum shape, std::size_t n, std::size_t m, float scale)
{
    const std::size_t unit = shape == GL_TRIANGLES ? 3 : shape == GL_LINES ? 2 : 1;
    const std::size_t per_call = detail::subset_room / unit;
    for (std::size_t first = 0; first < m; first += per_call) {
        const std::size_t count = std::min(per_call, m - first);
        detail::pick_subset(n, m, first, count, scratch.elements);
        if (shape == GL_TRIANGLES)
            detail::gather_triangles(vertices, colors, normals, scratch.elements, count, scale, scratch.vertices,
                                     scratch.colors, scratch.normals);
        else if (shape == GL_LINES)
            detail::gather_scaled_segments(vertices, colors, indices, scratch.elements, count, scale,
                                           scratch.vertices, scratch.colors);
        else
            detail::gather_points(vertices, colors, scratch.elements, count, scratch.vertices, scratch.colors);
        glDrawArrays(shape, 0, GLsizei(count * unit));
    }
}

}  // namespace

void GLcanvas::draw_layer_subset(const layer& l, std::size_t share) const
{
    const std::size_t n = size_of(l);
    const std::size_t m = share;
    if (n == 0)
        return;
    if (m >= n) {
        draw_layer(l, nullptr);  // within its share: in full
        return;
    }
    const bool triangles = l.mode == DRAW_TRIANGLES || l.mode == DRAW_WIREFRAME;
    if (triangles && !l.coarse.vertices.empty()) {
        draw_coarse(l.coarse, l.mode);
        return;
    }
    glVertexPointer(3, GL_FLOAT, 0, scratch.vertices);
    glColorPointer(3, GL_FLOAT, 0, scratch.colors);

    const float scale = detail::splat_scale(n, m);

    // Points and lines are made as thick as points would be made big.
    const float size = detail::budget_point_size(n, m, std::size_t(Width) * std::size_t(Height));
    GLenum shape = GL_POINTS;
    GLfloat old_size = 1;
    if (triangles) {
        // One winding a triangle, seen from both sides: half the work.
        // Wireframe shows the subset's surface in the edges' colours: a
        // dense mesh's edges cover its surface, and the edges of a few of
        // its triangles would not.
        shape = GL_TRIANGLES;
        glDisable(GL_CULL_FACE);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
        if (l.mode == DRAW_TRIANGLES) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, 0, scratch.normals);
        }
    } else if (l.mode == DRAW_LINES) {
        shape = GL_LINES;
        glGetFloatv(GL_LINE_WIDTH, &old_size);
        glLineWidth(size);
    } else {
        glGetFloatv(GL_POINT_SIZE, &old_size);
        glPointSize(size * (l.point_size > 0 ? l.point_size : PointSize));  // as much bigger than the points' own size
    }

    draw_picked(l.vertices.data(), l.colors.data(), l.mode == DRAW_TRIANGLES ? l.normals.data() : nullptr,
                l.indices.data(), shape, n, m, scale);

    if (triangles) {
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
        glEnable(GL_CULL_FACE);  // on in both triangle modes (mode_state)
    } else if (l.mode == DRAW_LINES) {
        glLineWidth(old_size);
    } else {
        glPointSize(old_size);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
}

bool GLcanvas::present()
{
    if (Offscreen || !draw_subset()) {
        refresh();
        return true;
    }
    SDL_GL_SwapBuffers();

    // The full frame, in pieces of about the budget each. Between pieces,
    // at most every 10 ms, the queue is looked at: input that came is
    // served at once (a close ends the viewer at once), and the unfinished
    // frame is never shown. The work is not flushed between pieces: the
    // renderer rasterises as its buffers fill, and a flush after each piece
    // made a 20M-triangle frame half as slow again (only long triangles wait
    // for it, every 1M vertices, as in any frame: draw.cpp).
    if (detail::input_or_close_waiting())
        return false;
    Uint32 looked = SDL_GetTicks();
    detail::pieces p = {Budget, [&looked] {
                            const Uint32 now = SDL_GetTicks();
                            if (now - looked < 10)
                                return false;
                            looked = now;
                            return detail::input_or_close_waiting();
                        },
                        false};
    draw(&p);
    if (p.abandoned)
        return false;
    detail::drop_exposes();  // the full frame paints all they ask for
    SDL_GL_SwapBuffers();
    return true;
}

}  // namespace vorn
