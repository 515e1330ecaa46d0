// show() with a long burst of input already waiting when it starts, as when
// the user drags across a scene that takes long to draw: every event still
// takes effect, in order, but only the newest state is drawn.
#include <gtest/gtest.h>

#include <vector>

#include "canvas_detail.h"
#include "platform.h"
#include "viewer_events.h"
#include "xwin.h"

using vorn::canvas_probe;
using vorn::glout;

namespace {

// The fed canvas's X server is this program's own (see open_fed_canvas).
::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(10));

// A unit cube with a different colour at every corner, so that its faces
// show gradients whether lit or not.
void set_cube()
{
    std::vector<float> xyz, rgb;
    for (int k = 0; k < 8; ++k) {
        const float x = k & 4 ? 1.f : 0.f, y = k & 2 ? 1.f : 0.f, z = k & 1 ? 1.f : 0.f;
        xyz.insert(xyz.end(), {x - 0.5f, y - 0.5f, z - 0.5f});
        rgb.insert(rgb.end(), {0.2f + 0.8f * x, 0.2f + 0.8f * y, 0.2f + 0.8f * z});
    }
    const std::vector<unsigned> faces = {0, 1, 3, 0, 3, 2, 0, 4, 5, 0, 5, 1, 0, 2, 6, 0, 6, 4,
                                         7, 5, 4, 7, 4, 6, 7, 6, 2, 7, 2, 3, 7, 3, 1, 7, 1, 5};
    glout.setVertices(xyz, rgb, faces, vorn::DRAW_TRIANGLES);
}

// Every kind of drag, the wheel, keys (three l, two w) and ignored events,
// all buttons released at the end.
std::vector<SDL_Event> burst()
{
    using namespace vt;
    std::vector<SDL_Event> e = {button(1, true, 100, 90)};
    for (int i = 0; i < 20; ++i) {
        e.push_back(motion(3 - i % 5, 1 + i % 3));  // turn about the scene's origin
        switch (i) {
        case 4: e.insert(e.end(), {key(SDLK_l), key(SDLK_l, false)}); break;
        case 7: e.insert(e.end(), {key(SDLK_w), expose()}); break;
        case 11: e.insert(e.end(), {key(SDLK_w, false), key(SDLK_w)}); break;
        case 14: e.insert(e.end(), {key(SDLK_ESCAPE), tick(500), activation(), key(0)}); break;
        default: break;
        }
    }
    e.push_back(button(3));  // left and right: look around
    for (int i = 0; i < 5; ++i)
        e.push_back(motion(2, -3));
    e.push_back(button(1, false));  // right alone: pan
    for (int i = 0; i < 5; ++i)
        e.push_back(motion(4, 2 - i));
    e.insert(e.end(), {button(3, false), key(SDLK_l), button(2)});  // middle: roll
    for (int i = 0; i < 5; ++i)
        e.push_back(motion(5, 0));
    e.insert(e.end(), {button(2, false), button(4), button(4, false), button(4), button(4, false),
                       button(5), button(5, false), expose(), key(SDLK_l), motion(-6, 2)});
    return e;
}

// Pixels of `a` and `b` that differ by more than 1 in some channel.
int differing(const vt::Frame& a, const vt::Frame& b)
{
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            n += !vt::near(a.at(x, y), b.at(x, y), 1);
    return n;
}

}  // namespace

// The reference applies the same events one by one to a freshly opened
// canvas, with the canvas's own operations, and draws once at the end.
TEST(ViewerBurst, DrawsTheStateOfEveryEventInTwoFrames)
{
    vt::open_fed_canvas(320, 240);
    set_cube();
    const std::vector<SDL_Event> events = burst();
    // Input that arrives behind the close is never read, so it must not
    // hold back the frame of the events before it.
    std::vector<SDL_Event> queued = events;
    queued.insert(queued.end(), {vt::closing(), vt::motion(30, 30), vt::key(SDLK_l)});
    ASSERT_TRUE(vt::queue(queued));

    int step = 0;
    std::vector<vt::Shown> shown;
    vt::record_frames(shown, &step);
    glout.show();
    vt::on_swap(nullptr);

    ASSERT_EQ(shown.size(), 2u) << "the first frame, then one for the whole burst";
    const vt::Shown last = shown.back();
    const vt::mat4 inverse = vt::from_floats(canvas_probe::inverse());
    EXPECT_FALSE(canvas_probe::left() || canvas_probe::middle() || canvas_probe::right());
    EXPECT_EQ(last.mode, vorn::DRAW_TRIANGLES) << "w pressed twice";
    EXPECT_FALSE(last.lit) << "l pressed three times";

    glout.open(320, 240);
    glout.translate_abs(0, 0, -6);
    bool light = true;
    for (const SDL_Event& in : events) {
        vorn::event ev = {};
        if (vorn::detail::translate(in, ev) != vorn::detail::fate::delivered)
            continue;
        if (ev.type == vorn::ev_mouse)
            glout.mouseEventHandler(ev);
        if (ev.type == vorn::ev_key && ev.keycode == SDLK_l)
            light = !light;
    }
    glout.lighting(light);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_TRUE(vt::near(last.view, vt::from_floats(m), 1e-6));
    EXPECT_TRUE(vt::near(inverse, vt::from_floats(canvas_probe::inverse()), 1e-6));
    glout.refresh();
    const vt::Frame& reference = vt::last_frame();
    EXPECT_EQ(differing(last.frame, reference), 0)
        << "show()'s last frame " << vt::keep(last.frame, "viewer_burst_shown")
        << " differs from the reference " << vt::keep(reference, "viewer_burst_reference");
    EXPECT_GT(vt::count_lit(reference), 2000) << vt::keep(reference, "viewer_burst_reference");
}
