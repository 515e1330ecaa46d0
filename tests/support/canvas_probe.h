// Test-only access to the canvas's private state.
#ifndef VORN_TEST_CANVAS_PROBE_H
#define VORN_TEST_CANVAS_PROBE_H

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
    static const std::vector<float>& colors() { return glout.Colors; }
    static const std::vector<float>& vertices() { return glout.Vertices; }
    static const std::vector<unsigned>& indices() { return glout.Indices; }
    static const std::vector<float>& normals() { return glout.Normals; }
    static DrawMode mode() { return glout.Mode; }
    static bool ended() { return glout.quit; }
    // The frame show() draws while the scene moves (false, nothing drawn,
    // when the scene fits the budget), and the full frame, neither shown.
    static bool draw_budgeted() { return glout.draw_subset(); }
    static void draw_full() { glout.draw(); }
};

}  // namespace vorn

#endif
