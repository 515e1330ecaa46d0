// The canvas after open(): fixed GL state, view parameters, a second open.
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include "canvas_probe.h"
#include "frame.h"

using vorn::canvas_probe;
using vorn::glout;

TEST(Canvas, OpenSetsViewParameters)
{
    glout.open(640, 480);
    EXPECT_FLOAT_EQ(canvas_probe::fovy(), 45.0f);
    EXPECT_NEAR(canvas_probe::fovx(), 53.130f, 1e-3);
    EXPECT_NEAR(canvas_probe::distance_per_pixel(), 0.0017259f, 1e-7);
    glout.refresh();
    ASSERT_EQ(vt::last_frame().width, 640);
    EXPECT_EQ(vt::count_lit(vt::last_frame()), 0) << vt::keep(vt::last_frame(), "canvas_black");
}
