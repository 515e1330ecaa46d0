// The plain functions behind views and start-up: the 4 x 4 inverse that
// set_view() keeps in step, and the video driver SDL is pinned to; then
// get_view() and set_view() on an opened canvas, and navigation after them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <SDL_opengl.h>

#include "canvas_detail.h"
#include "view_math.h"
#include "canvas_probe.h"
#include "matrix.h"

using vorn::canvas_probe;
using vorn::glout;

namespace {

vt::mat4 from(const float* m) { return vt::from_floats(m); }

TEST(Views, InvertMatrix)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float m[16];
        bool invertible;
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true},
        {"a turn and a move", {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 1, -2, -6, 1}, true},
        {"scaled and sheared, with a projective row",
         {2, 0.5f, 0, 0.1f, 0, 3, 1, 0, 0.25f, 0, 0.5f, 0.2f, 4, 5, 6, 1},
         true},
        {"tiny but invertible", {1e-6f, 0, 0, 0, 0, 1e-6f, 0, 0, 0, 0, 1e-6f, 0, 0, 0, 0, 1}, true},
        {"two equal columns", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
        {"all zeros", {}, false},
        {"infinity", {inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
        {"NaN", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, nan, 1}, false},
        {"inverse too large for a float", {1e-39f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float out[16];
        for (float& x : out)
            x = 7;
        ASSERT_EQ(vorn::detail::invert_matrix(c.m, out), c.invertible);
        if (!c.invertible) {
            for (float x : out)
                EXPECT_EQ(x, 7) << "the output was written";
            continue;
        }
        EXPECT_TRUE(vt::near(from(c.m) * from(out), vt::identity(), 1e-5));
        EXPECT_TRUE(vt::near(from(out) * from(c.m), vt::identity(), 1e-5));
    }
}

TEST(Views, PinnedVideoDriver)
{
    struct Case {
        const char* driver;   // SDL_VIDEODRIVER, null when unset
        const char* x11;      // DISPLAY
        const char* wayland;  // WAYLAND_DISPLAY
        bool sdl2_below;
        const char* pinned;   // null: SDL chooses
    };
    const Case cases[] = {
        {nullptr, ":0", nullptr, false, "x11"},
        {"", ":139", "", false, "x11"},
        {nullptr, ":0", "wayland-0", false, "x11"},        // SDL 1.2.15 has no Wayland driver
        {nullptr, ":0", "wayland-0", true, nullptr},       // SDL 2 may take Wayland
        {"x11", ":0", nullptr, false, nullptr},            // the user's choice
        {"caca", ":0", nullptr, false, nullptr},
        {nullptr, nullptr, nullptr, false, "dummy"},       // no display at all
        {nullptr, "", nullptr, true, "dummy"},
        {nullptr, nullptr, "wayland-0", false, "dummy"},
        {nullptr, nullptr, "wayland-0", true, nullptr},
        {"dummy", nullptr, nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = vorn::detail::pinned_video_driver(c.driver, c.x11, c.wayland, c.sdl2_below);
        EXPECT_EQ(std::string(got ? got : "(SDL chooses)"), std::string(c.pinned ? c.pinned : "(SDL chooses)"))
            << "SDL_VIDEODRIVER=" << (c.driver ? c.driver : "(unset)") << " DISPLAY=" << (c.x11 ? c.x11 : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)") << (c.sdl2_below ? ", SDL 2" : "");
    }
}

TEST(Views, GetAndSetView)
{
    glout.open(64, 48);
    glout.translate_abs(1, 2, -6);
    glout.rotate_abs_OC(10, 20, 30);
    float before[16];
    glout.get_view(before);
    float gl[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, gl);
    EXPECT_TRUE(vt::near(from(before), from(gl), 0));

    // Set back exactly; the inverse follows, and navigation goes on from it
    // as from a view reached by navigation.
    const float view[16] = {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 0.5f, -1, -8, 1};
    ASSERT_TRUE(glout.set_view(view));
    float got[16];
    glout.get_view(got);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got[i], view[i]) << i;
    EXPECT_TRUE(vt::near(from(got) * from(canvas_probe::inverse()), vt::identity(), 1e-6));
    glout.translate_abs(0, 0, 2);  // two units nearer, along the viewer's axis
    glout.get_view(got);
    EXPECT_TRUE(vt::near(from(got), vt::translation(0, 0, 2) * from(view), 1e-5));

    // A matrix with no inverse changes nothing.
    const float flat[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float kept[16];
    glout.get_view(kept);
    EXPECT_FALSE(glout.set_view(flat));
    glout.get_view(got);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got[i], kept[i]) << i;
}

}  // namespace
