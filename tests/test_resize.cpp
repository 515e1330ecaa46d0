// Resizing the window (resizable(true)): by xdotool windowsize, without and
// with a window manager, and by openbox's maximise; a window that is not
// resizable keeps its size. After a resize the frame has the new size and
// shows the same view, pixel for pixel as a window opened at that size with
// that view; save_png() writes that size; the pixel scales and width() and
// height() follow; show(handler)'s handler is told the new size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "canvas_probe.h"
#include "frame.h"
#include "wm.h"
#include "xwin.h"

using vorn::canvas_probe;
using vorn::glout;
using vorn::handled;

namespace {

const double patience_s = 10;

// The canvas connects to the X server at start-up: this program uses the
// display it is given (XINPUT: it runs alone there).

const int start_w = 320, start_h = 240;

// Two lit quads of different colours, one behind the other, seen turned.
void set_scene()
{
    glout.setVertices({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 0, -0.5f, -1, 2, -0.5f, -1, 2, 1.5f, -1, 0, 1.5f, -1},
                      {0.9f, 0.2f, 0.2f, 0.9f, 0.2f, 0.2f, 0.9f, 0.2f, 0.2f, 0.9f, 0.2f, 0.2f, 0.2f, 0.8f, 0.3f, 0.2f,
                       0.8f, 0.3f, 0.2f, 0.8f, 0.3f, 0.2f, 0.8f, 0.3f},
                      {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, vorn::DRAW_TRIANGLES);
}

struct Case {
    const char* what;
    bool resizable;
    bool window_manager;
    bool in_show;  // else the program reads the stream itself
    std::function<void(unsigned long)> act;
    bool grows;  // else the size stays
};

// xdotool windowsize to this size. Each case asks for a size of its own:
// SDL 1.2 reports no resize to the size it reported last, even when the
// window has been given another size since.
std::function<void(unsigned long)> windowsize(int w, int h)
{
    return [w, h](unsigned long window) {
        vt::input({"windowsize", std::to_string(window), std::to_string(w), std::to_string(h)});
    };
}

TEST(Resize, NewSizeSameView)
{
    const Case cases[] = {
        {"xdotool windowsize, no window manager", true, false, true, windowsize(400, 300), true},
        {"xdotool windowsize, the program reading the stream", true, false, false, windowsize(420, 250), true},
        {"xdotool windowsize under openbox", true, true, true, windowsize(500, 370), true},
        {"maximised by openbox", true, true, true, vt::maximise, true},
        {"not resizable: openbox does not maximise it", false, true, true, vt::maximise, false},
    };
    const std::string dir = vt::scratch_dir("resize");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vt::WindowManager wm;
        if (c.window_manager) {
            ASSERT_TRUE(wm.start(patience_s)) << "openbox did not start";
        }
        vt::xdotool({"mousemove", "1000", "700"});
        glout.resizable(c.resizable);
        glout.open(start_w, start_h);
        vt::keep_gl_driver_loaded();
        set_scene();
        glout.translate_abs(0, 0, -6);
        glout.rotate_abs_OC(20, 35, 0);
        glout.lighting(true);
        float view[16];
        glout.get_view(view);
        const unsigned long window = vt::canvas_window();

        // Ticks every 20 ms: the first acts, later ones wait for a frame of
        // another size (or, for a size that stays, for a second).
        int ticks = 0;
        const auto on_tick = [&] {
            ++ticks;
            if (ticks == 3)
                c.act(window);
            const bool resized = vt::last_frame().width != start_w && canvas_probe::width() == vt::last_frame().width;
            return resized || ticks > (c.grows ? 250 : 50);
        };
        glout.timer(20);
        // The sizes ev_resize brought show(handler)'s handler; the stream
        // read by the program delivers none.
        std::vector<std::pair<int, int>> told;
        if (c.in_show) {
            glout.show([&](const vorn::event& ev) {
                if (ev.type == vorn::ev_start)
                    glout.set_view(view);  // show() moved the scene away
                if (ev.type == vorn::ev_resize)
                    told.emplace_back(ev.pos_x, ev.pos_y);
                return ev.type == vorn::ev_timer && on_tick() ? handled::quit : handled::pass;
            });
        } else {
            glout.refresh();
            vorn::event ev;
            while (glout >> ev) {
                if (ev.type == vorn::ev_resize)
                    told.emplace_back(ev.pos_x, ev.pos_y);
                if (ev.type == vorn::ev_timer && on_tick())
                    break;
            }
        }
        glout.timer(0);
        const vt::Frame resized = vt::last_frame();
        const int w = canvas_probe::width(), h = canvas_probe::height();

        int window_w = 0, window_h = 0;
        ASSERT_TRUE(vt::window_size(window, window_w, window_h));
        EXPECT_EQ(w, window_w);
        EXPECT_EQ(h, window_h);
        EXPECT_EQ(resized.width, w);
        EXPECT_EQ(resized.height, h);
        EXPECT_EQ(glout.width(), w);
        EXPECT_EQ(glout.height(), h);
        if (c.in_show && c.grows) {
            ASSERT_FALSE(told.empty()) << "no ev_resize";
            EXPECT_EQ(told.back(), std::make_pair(w, h));
        } else {
            EXPECT_TRUE(told.empty()) << told.size() << " ev_resize events";
        }
        if (c.grows) {
            EXPECT_TRUE(w > start_w && h > start_h) << w << " x " << h;
        } else {
            EXPECT_TRUE(w == start_w && h == start_h) << w << " x " << h;
        }
        // The view is kept; the pixel scales are those of the new size.
        float now[16];
        glout.get_view(now);
        EXPECT_EQ(std::memcmp(now, view, sizeof view), 0);
        const double pi = 3.14159265358979323846;
        EXPECT_NEAR(canvas_probe::distance_per_pixel(), 2 * std::tan(22.5 * pi / 180) / h, 1e-7);
        EXPECT_NEAR(canvas_probe::fovx(), std::atan(double(w) / h) * 180 / pi, 1e-4);
        // save_png writes the new size: the frame shown.
        const std::string png = dir + "/resized.png";
        ASSERT_TRUE(glout.save_png(png));
        const vt::Frame saved = vt::load_png(png);
        EXPECT_TRUE(vt::same(saved, resized)) << vt::keep(saved, "resize_saved");
        // A window opened at that size with that view shows the same.
        glout.open(w, h);
        glout.set_view(view);
        glout.refresh();
        const vt::Frame fresh = vt::last_frame();
        EXPECT_EQ(vt::differing(fresh, resized, 0), 0)
            << vt::keep(resized, "resize_resized") << " vs " << vt::keep(fresh, "resize_fresh");
        EXPECT_GT(vt::shades(resized, 50), 1) << "the scene is on screen";
    }
}

}  // namespace
