// draw.cpp: the frame: setVertices storing the scene's buffers
// (buffers.cpp, shading.cpp), refresh drawing them in batches, and the
// lighting switch.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <numeric>

#include <SDL.h>
#include <SDL_opengl.h>

#include "canvas_detail.h"
#include "edl.h"
#include "overlay.h"
#include "pick_math.h"
#include "platform.h"

namespace vorn {

namespace detail {

std::size_t draw_limit = std::size_t(1) << 27;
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
// While the frame is drawn in pieces (`p` not null), its calls are cut to
// the pieces' size too, and the rest is skipped once the frame is
// abandoned.
void draw_batches(GLenum mode, detail::primitive shape, std::size_t count,
                  std::size_t vertices, frame_arrays& a, detail::pieces* p)
{
    detail::plan_draws(shape, count, vertices, a.indices, detail::draw_limit,
                       [mode, shape, &a, p](const detail::draw_call& call) {
        const std::size_t unit = shape == detail::primitive::triangles ? 3
                                 : shape == detail::primitive::segments ? 2 : 1;
        // Vertices or indices drawn for an element: a triangle is drawn in
        // both windings.
        const std::size_t per_element = shape == detail::primitive::triangles ? 6 : unit;
        const std::size_t run = a.settle ? settle_vertices / unit * unit : std::numeric_limits<std::size_t>::max();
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
                                     : std::max(unit, std::min(run, p->elements * per_element / unit * unit));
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

std::size_t GLcanvas::size_of(const layer& l)
{
    switch (l.mode) {
    case DRAW_TRIANGLES:
    case DRAW_WIREFRAME:
        return l.vertices.size() / 18;  // two windings of three vertices each
    case DRAW_LINES:
        return l.indices.size() / 2;
    default:
        return l.indices.size();
    }
}

void GLcanvas::store(layer& l, std::vector<float>& vertices, std::vector<float>& colors,
                     std::vector<unsigned>& indices, DrawMode mode) const
{
    l.mode = mode;
    l.long_triangles = false;
    l.smooth = false;
    l.coarse = detail::coarse_mesh();  // the old copy goes before the new scene is stored
    l.numbers = detail::element_numbers();
    const bool triangles = mode == DRAW_TRIANGLES || mode == DRAW_WIREFRAME;
    try {
        // The caller's numbering, for picks, before bad elements go.
        if (triangles || mode == DRAW_LINES)
            detail::number_elements(indices, vertices.size() / 3, triangles ? 3 : 2, l.numbers);
        if (triangles) {
            if (Smooth)
                detail::smooth_triangles(vertices, colors, indices, l.vertices, l.colors, l.normals);
            else
                detail::expand_triangles(vertices, colors, indices, l.vertices, l.colors, l.normals);
            l.long_triangles = detail::long_triangles(l.vertices);
            l.smooth = Smooth;
            return;
        }
        l.vertices = std::move(vertices);
        l.colors = std::move(colors);
        detail::fit_colors(l.colors, l.vertices.size());
        if (mode == DRAW_LINES) {
            l.indices = std::move(indices);
            detail::keep_segments(l.indices, l.vertices.size());
        } else {
            detail::number_points(l.indices, l.vertices.size());
        }
    } catch (const std::bad_alloc&) {
        release(l.vertices);
        release(l.colors);
        release(l.normals);
        release(l.indices);
        l.numbers = detail::element_numbers();
        throw;
    }
}

void GLcanvas::mode_state(DrawMode mode) const
{
    if (mode == DRAW_TRIANGLES || mode == DRAW_WIREFRAME) {
        glEnable(GL_CULL_FACE);
        set_lighting(mode == DRAW_TRIANGLES && Lighting);
    } else {
        set_lighting(false);
        glDisable(GL_CULL_FACE);
    }
}

void GLcanvas::setVertices(std::vector<float> InputVertices, std::vector<float> InputColors,
                           std::vector<unsigned> InputIndices, DrawMode InputMode)
{
    ++Scenes;
    Objects.clear();  // the whole scene becomes this one
    mode_state(InputMode);
    const bool triangles = InputMode == DRAW_TRIANGLES || InputMode == DRAW_WIREFRAME;
    if (!(triangles && Smooth))
        detail::release_smooth_storage();
    const std::size_t vertex_count = InputVertices.size() / 3;  // the arrays are moved in
    try {
        store(Scene, InputVertices, InputColors, InputIndices, InputMode);
        if (triangles)
            detail::remake_coarse(Scene.vertices, Scene.colors, Scene.normals, true, Scene.smooth, Budget,
                                  Scene.coarse);
    } catch (const std::bad_alloc&) {
        // Nothing of the scene is kept, and nothing of the one before.
        if (triangles)
            std::fprintf(stderr, "Couldn't store %zu triangles: out of memory; the scene is empty\n",
                         detail::storable_triangles(InputIndices, InputVertices.size()));
        else
            std::fprintf(stderr, "Couldn't store %zu vertices: out of memory; the scene is empty\n",
                         vertex_count);
        detail::release_smooth_storage();
    }
}

std::size_t GLcanvas::scene_size() const
{
    return std::accumulate(Objects.begin(), Objects.end(), size_of(Scene),
                           [](std::size_t n, const layer& o) { return n + size_of(o); });
}

GLcanvas::layer* GLcanvas::find_object(const std::string& name)
{
    const auto it = std::find_if(Objects.begin(), Objects.end(), [&name](const layer& o) { return o.name == name; });
    return it != Objects.end() ? &*it : nullptr;
}

const GLcanvas::layer* GLcanvas::find_object(const std::string& name) const
{
    const auto it = std::find_if(Objects.begin(), Objects.end(), [&name](const layer& o) { return o.name == name; });
    return it != Objects.end() ? &*it : nullptr;
}

bool GLcanvas::set_object(const std::string& name, std::vector<float> vertices, std::vector<float> colors,
                          std::vector<unsigned> indices, DrawMode mode)
{
    if (name.empty()) {
        std::fputs("set_object: an object needs a name\n", stderr);
        return false;
    }
    ++Scenes;
    layer* o = find_object(name);
    const std::size_t vertex_count = vertices.size() / 3;  // the arrays are moved in
    try {
        if (o == nullptr) {
            Objects.emplace_back();
            o = &Objects.back();
            o->name = name;
        }
        store(*o, vertices, colors, indices, mode);
        // What the mode does not use goes (the scene keeps it, as it
        // always has); triangles get their coarse copy, for the object's
        // share of the budget (a hidden one's as if it were shown).
        if (o->mode == DRAW_TRIANGLES || o->mode == DRAW_WIREFRAME) {
            release(o->indices);
            const std::size_t n = size_of(*o);
            const std::size_t all = visible_size();
            detail::remake_coarse(o->vertices, o->colors, o->normals, true, o->smooth,
                                  budget_share(n, o->visible ? all : all + n), o->coarse);
        } else {
            release(o->normals);
        }
        return true;
    } catch (const std::bad_alloc&) {
        const bool triangles = mode == DRAW_TRIANGLES || mode == DRAW_WIREFRAME;
        const std::size_t count =
            triangles ? detail::storable_triangles(indices, vertices.size()) : vertex_count;
        std::fprintf(stderr, "Couldn't store the object \"%s\" (%zu %s): out of memory; it is removed\n",
                     name.c_str(), count, triangles ? "triangles" : "vertices");
        remove_object(name);
        return false;
    }
}

bool GLcanvas::remove_object(const std::string& name)
{
    const auto it = std::find_if(Objects.begin(), Objects.end(), [&name](const layer& o) { return o.name == name; });
    if (it == Objects.end())
        return false;
    Objects.erase(it);
    ++Scenes;
    return true;
}

bool GLcanvas::show_object(const std::string& name, bool visible)
{
    layer* o = find_object(name);
    if (o == nullptr)
        return false;
    if (o->visible != visible)
        ++Scenes;
    o->visible = visible;
    return true;
}

bool GLcanvas::object_point_size(const std::string& name, float pixels)
{
    layer* o = find_object(name);
    if (o == nullptr)
        return false;
    // 0 follows point_size(); other sizes are taken as point_size() takes them.
    o->point_size = pixels == 0 ? 0 : pixels >= 1 ? std::min(pixels, 1e4f) : 1;
    ++Scenes;
    return true;
}

std::size_t GLcanvas::object_size(const std::string& name) const
{
    const layer* o = find_object(name);
    return o != nullptr ? size_of(*o) : 0;
}

std::vector<std::string> GLcanvas::objects() const
{
    std::vector<std::string> names(Objects.size());
    std::transform(Objects.begin(), Objects.end(), names.begin(), [](const layer& o) { return o.name; });
    return names;
}

void GLcanvas::refresh()
{
    draw();
    if (!Offscreen)
        SDL_GL_SwapBuffers();
}

void GLcanvas::draw_layer(const layer& l, detail::pieces* pieces) const
{
    frame_arrays arrays = {l.vertices.empty() ? nullptr : l.vertices.data(),
                           l.colors.empty() ? nullptr : l.colors.data(), nullptr,
                           l.indices.empty() ? nullptr : l.indices.data(), 0, l.long_triangles, 0};
    glVertexPointer(3, GL_FLOAT, 0, arrays.vertices);
    glColorPointer(3, GL_FLOAT, 0, arrays.colors);
    const std::size_t triangle_vertices = detail::triangle_vertex_count(l.vertices.size());
    const std::size_t vertices = l.vertices.size() / 3;
    using detail::primitive;

    switch (l.mode) {
    case DRAW_WIREFRAME:
        // Hidden lines: fills in the background colour, pushed slightly
        // back, write the depth, then the edges are drawn in the vertex
        // colours (every fill before any edge, however many calls each
        // takes).
        glDisableClientState(GL_COLOR_ARRAY);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
        glColor3f(Background[0], Background[1], Background[2]);
        draw_batches(GL_TRIANGLES, primitive::triangles, triangle_vertices, vertices, arrays, pieces);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnableClientState(GL_COLOR_ARRAY);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // With a deep depth buffer the offset of one unit may not separate a
        // face-on fill from its own edges; letting equal depths pass keeps
        // those edges, while nearer faces still hide the edges behind them.
        glDepthFunc(GL_LEQUAL);
        draw_batches(GL_TRIANGLES, primitive::triangles, triangle_vertices, vertices, arrays, pieces);
        glDepthFunc(GL_LESS);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        break;
    case DRAW_TRIANGLES:
        glEnableClientState(GL_NORMAL_ARRAY);
        arrays.normals = l.normals.empty() ? nullptr : l.normals.data();
        glNormalPointer(GL_FLOAT, 0, arrays.normals);
        draw_batches(GL_TRIANGLES, primitive::triangles, triangle_vertices, vertices, arrays, pieces);
        glDisableClientState(GL_NORMAL_ARRAY);
        break;
    case DRAW_LINES:
        draw_batches(GL_LINES, primitive::segments, l.indices.size(), vertices, arrays, pieces);
        break;
    default:
        glPointSize(l.point_size > 0 ? l.point_size : PointSize);
        draw_batches(GL_POINTS, primitive::points, l.indices.size(), vertices, arrays, pieces);
        break;
    }
}

void GLcanvas::draw(detail::pieces* pieces)
{
    load_view();
    glClearColor(Background[0], Background[1], Background[2], 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    draw_layer(Scene, pieces);
    // Each object in the GL state of its own mode; the scene's is put back
    // after them.
    bool drawn = false;
    for (const layer& o : Objects) {
        if (!o.visible || size_of(o) == 0)
            continue;
        mode_state(o.mode);
        draw_layer(o, pieces);
        drawn = true;
    }
    if (drawn)
        mode_state(Scene.mode);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // The scene's shading by its depth (edl.cpp), once it is whole: a frame
    // abandoned in pieces is never shown.
    if (pieces == nullptr || !pieces->abandoned)
        detail::eye_dome_frame(EyeDome);
    // Labels, pictures and the axes cross over it all (overlay.cpp).
    detail::draw_overlays(View, Width, Height);
}

void GLcanvas::lighting(bool on)
{
    Lighting = on;
    if (Scene.mode == DRAW_TRIANGLES)
        set_lighting(on);
}

}  // namespace vorn
