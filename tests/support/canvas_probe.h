// Test-only access to the canvas's private state.
#ifndef VORN_TEST_CANVAS_PROBE_H
#define VORN_TEST_CANVAS_PROBE_H

#include <string>
#include <vector>

#include "OpenGL_lib.h"

namespace vorn {

struct canvas_probe {
    static float fovx() { return glout.fovx; }
    static float fovy() { return glout.fovy; }
    static float distance_per_pixel() { return glout.DistancePerPixel; }
    static const float* inverse() { return glout.InvProjMat; }
    static bool left() { return glout.LeftButtonHeldDown; }
    static bool middle() { return glout.MiddleButtonHeldDown; }
    static bool right() { return glout.RightButtonHeldDown; }
    static bool lighting_wish() { return glout.Lighting; }
    static int width() { return glout.Width; }
    static int height() { return glout.Height; }
    static const std::vector<float>& colors() { return glout.Scene.colors; }
    static const std::vector<float>& vertices() { return glout.Scene.vertices; }
    static const std::vector<unsigned>& indices() { return glout.Scene.indices; }
    static const std::vector<float>& normals() { return glout.Scene.normals; }
    static DrawMode mode() { return glout.Scene.mode; }
    static bool ended() { return glout.quit; }
    // The frame show() draws while the scene moves (false, nothing drawn,
    // when the scene fits the budget), and the full frame, neither shown.
    static bool draw_budgeted() { return glout.draw_subset(); }
    static void draw_full() { glout.draw(); }
    // The full frame in pieces, as show() draws it on a budget.
    static void draw_in_pieces(detail::pieces& p) { glout.draw(&p); }
    static const detail::coarse_mesh& coarse() { return glout.Scene.coarse; }
    // Calls f(vertices, colors, normals, indices, coarse copy) for the
    // scene and for each object, in drawing order.
    template <class F>
    static void each_layer(F f)
    {
        f(glout.Scene.vertices, glout.Scene.colors, glout.Scene.normals, glout.Scene.indices, glout.Scene.coarse);
        for (const GLcanvas::layer& o : glout.Objects)
            f(o.vertices, o.colors, o.normals, o.indices, o.coarse);
    }
    // Where the object's drawn vertices are stored; null when there is none.
    static const float* object_vertices(const std::string& name)
    {
        const GLcanvas::layer* o = glout.find_object(name);
        return o != nullptr && !o->vertices.empty() ? o->vertices.data() : nullptr;
    }
};

}  // namespace vorn

#endif
