// draw.cpp: the scene's draw buffers (built by plain functions over plain
// arrays), setVertices, refresh and the lighting switch.
#include "OpenGL_lib.h"

#include <cmath>

#include <SDL.h>
#include <SDL_opengl.h>

#include "canvas_detail.h"

namespace vorn {

namespace detail {

void expand_triangles(const std::vector<float>& vertices, const std::vector<float>& colors,
                      const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                      std::vector<float>& out_colors, std::vector<float>& out_normals)
{
    const std::size_t triangles = indices.size() / 3;
    const std::size_t nv = vertices.size();
    const std::size_t nc = colors.size();
    const float* pos = vertices.data();
    const float* rgb = colors.data();
    const unsigned* idx = indices.data();

    out_vertices.clear();
    out_colors.clear();
    out_normals.clear();
    out_vertices.reserve(18 * triangles);
    out_colors.reserve(18 * triangles);
    out_normals.reserve(18 * triangles);

    // Triangles listed in no particular order read their corners from all
    // over the input arrays. Asking for the corners of the triangle a few
    // places ahead lets them arrive while the ones before it are built; this
    // halves the time for a scene in random order and costs nothing for one
    // in mesh order.
    const std::size_t ahead = 8;

    for (std::size_t t = 0; t < triangles; ++t) {
#if defined(__GNUC__)
        if (t + ahead < triangles) {
            for (std::size_t j = 3 * (t + ahead); j < 3 * (t + ahead) + 3; ++j) {
                const std::size_t f = std::size_t(idx[j]) * 3;
                if (f + 3 <= nv)
                    __builtin_prefetch(pos + f);
                if (f + 3 <= nc)
                    __builtin_prefetch(rgb + f);
            }
        }
#endif
        // size_t arithmetic: 3 * index must not wrap around for huge indices.
        const std::size_t a = std::size_t(idx[3 * t]) * 3;
        const std::size_t b = std::size_t(idx[3 * t + 1]) * 3;
        const std::size_t c = std::size_t(idx[3 * t + 2]) * 3;
        if (a + 3 > nv || b + 3 > nv || c + 3 > nv)
            continue;
        const float* p1 = pos + a;
        const float* p2 = pos + b;
        const float* p3 = pos + c;
        const float* c1 = a + 3 <= nc ? rgb + a : missing_color;
        const float* c2 = b + 3 <= nc ? rgb + b : missing_color;
        const float* c3 = c + 3 <= nc ? rgb + c : missing_color;

        // The caller's winding, then the reverse (first two corners swapped).
        const float v[18] = {p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], p3[0], p3[1], p3[2],
                             p2[0], p2[1], p2[2], p1[0], p1[1], p1[2], p3[0], p3[1], p3[2]};
        const float k[18] = {c1[0], c1[1], c1[2], c2[0], c2[1], c2[2], c3[0], c3[1], c3[2],
                             c2[0], c2[1], c2[2], c1[0], c1[1], c1[2], c3[0], c3[1], c3[2]};

        // N = (p2 - p1) x (p3 - p2); the reverse copy's winding gives -N.
        float nx = (p2[1] - p1[1]) * (p3[2] - p2[2]) - (p2[2] - p1[2]) * (p3[1] - p2[1]);
        float ny = (p2[2] - p1[2]) * (p3[0] - p2[0]) - (p2[0] - p1[0]) * (p3[2] - p2[2]);
        float nz = (p2[0] - p1[0]) * (p3[1] - p2[1]) - (p2[1] - p1[1]) * (p3[0] - p2[0]);
        float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len == 0.0f)
            len = 1.0f;
        nx /= len;
        ny /= len;
        nz /= len;
        const float n[18] = {nx, ny, nz, nx, ny, nz, nx, ny, nz,
                             -nx, -ny, -nz, -nx, -ny, -nz, -nx, -ny, -nz};

        out_vertices.insert(out_vertices.end(), v, v + 18);
        out_colors.insert(out_colors.end(), k, k + 18);
        out_normals.insert(out_normals.end(), n, n + 18);
    }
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

void set_lighting(bool on)
{
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

}  // namespace detail

using detail::set_lighting;

void GLcanvas::setVertices(std::vector<float> InputVertices, std::vector<float> InputColors,
                           std::vector<unsigned> InputIndices, DrawMode InputMode)
{
    Mode = InputMode;
    if (Mode == DRAW_TRIANGLES || Mode == DRAW_WIREFRAME) {
        glEnable(GL_CULL_FACE);
        set_lighting(Mode == DRAW_TRIANGLES && Lighting);
        detail::expand_triangles(InputVertices, InputColors, InputIndices, Vertices, Colors,
                                 Normals);
        return;
    }
    set_lighting(false);
    glDisable(GL_CULL_FACE);
    Vertices = std::move(InputVertices);
    Colors = std::move(InputColors);
    detail::fit_colors(Colors, Vertices.size());
    if (Mode == DRAW_LINES) {
        Indices = std::move(InputIndices);
        detail::keep_segments(Indices, Vertices.size());
    } else {
        detail::number_points(Indices, Vertices.size());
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
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, Vertices.empty() ? nullptr : Vertices.data());
    glColorPointer(3, GL_FLOAT, 0, Colors.empty() ? nullptr : Colors.data());
    const GLsizei triangle_vertices = GLsizei(detail::triangle_vertex_count(Vertices.size()));

    switch (Mode) {
    case DRAW_WIREFRAME:
        // Hidden lines: black fills pushed slightly back write the depth,
        // then the edges are drawn in the vertex colours.
        glDisableClientState(GL_COLOR_ARRAY);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
        glColor3f(0, 0, 0);
        glDrawArrays(GL_TRIANGLES, 0, triangle_vertices);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnableClientState(GL_COLOR_ARRAY);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // With a deep depth buffer the offset of one unit may not separate a
        // face-on fill from its own edges; letting equal depths pass keeps
        // those edges, while nearer faces still hide the edges behind them.
        glDepthFunc(GL_LEQUAL);
        glDrawArrays(GL_TRIANGLES, 0, triangle_vertices);
        glDepthFunc(GL_LESS);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        break;
    case DRAW_TRIANGLES:
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, Normals.empty() ? nullptr : Normals.data());
        glDrawArrays(GL_TRIANGLES, 0, triangle_vertices);
        glDisableClientState(GL_NORMAL_ARRAY);
        break;
    case DRAW_LINES:
        glDrawElements(GL_LINES, GLsizei(Indices.size() / 2 * 2), GL_UNSIGNED_INT,
                       Indices.empty() ? nullptr : Indices.data());
        break;
    default:
        glDrawElements(GL_POINTS, GLsizei(Indices.size()), GL_UNSIGNED_INT,
                       Indices.empty() ? nullptr : Indices.data());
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
