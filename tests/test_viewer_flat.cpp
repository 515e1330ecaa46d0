// show() on points or lines (built once for each, VIEWER_LINES picks lines):
// w changes nothing there, and l only records the wish for lighting.
#include <gtest/gtest.h>

#include <vector>

#include "viewer_events.h"
#include "xwin.h"

using vorn::canvas_probe;
using vorn::glout;

#ifdef VIEWER_LINES
const vorn::DrawMode flat_mode = vorn::DRAW_LINES;
#else
const vorn::DrawMode flat_mode = vorn::DRAW_POINTS;
#endif

// The fed canvas's X server is this program's own (see open_fed_canvas).
::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(10));

TEST(ViewerFlat, KeysChangeNothingButTheLightingWish)
{
    vt::open_fed_canvas(320, 240);
    // The outline of a 2 x 2 square (four segments, or its four corners),
    // in light blue.
    const std::vector<float> rgb = {0.2f, 0.6f, 1.0f, 0.2f, 0.6f, 1.0f,
                                    0.2f, 0.6f, 1.0f, 0.2f, 0.6f, 1.0f};
    glout.setVertices({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, rgb, {0, 1, 1, 2, 2, 3, 3, 0},
                      flat_mode);
    ASSERT_TRUE(vt::queue({vt::key(SDLK_w), vt::key(SDLK_l), vt::key(SDLK_w),
                           vt::key(SDLK_w, false), vt::key(SDLK_ESCAPE), vt::closing()}));

    int step = 0;
    std::vector<vt::Shown> shown;
    vt::record_frames(shown, &step);
    glout.show();
    vt::on_swap(nullptr);

    // The keys change nothing on screen: no frame after the first.
    ASSERT_EQ(shown.size(), 1u);
    for (const vt::Shown& s : shown) {
        EXPECT_FALSE(s.lit);
        EXPECT_EQ(s.mode, flat_mode);
        EXPECT_TRUE(vt::near(s.view, vt::translation(0, 0, -6), 1e-6));
    }
    EXPECT_FALSE(canvas_probe::lighting_wish()) << "show() wished for light, l took it back";

    const vt::Frame& last = shown.back().frame;
    const int blue = vt::count(last, {51, 153, 255});
    EXPECT_EQ(blue, vt::count_lit(last)) << "only the scene's own colour shows";
    if (flat_mode == vorn::DRAW_LINES) {
        EXPECT_GT(blue, 4 * 80) << vt::keep(last, "viewer_lines");
    } else {
        EXPECT_EQ(blue, 4) << vt::keep(last, "viewer_points");
    }
}
