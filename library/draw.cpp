// draw.cpp: the frame: setVertices storing the scene's buffers
// (buffers.cpp, shading.cpp), refresh drawing them in batches, and the
// lighting switch.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include <SDL.h>
#include <SDL_opengl.h>

#include "canvas_detail.h"

namespace vorn {

namespace detail {

std::size_t draw_limit = std::size_t(1) << 27;
pieces* frame_pieces = nullptr;
gather_scratch segment_scratch;

void set_lighting(bool on)
{
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

}  // namespace detail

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
