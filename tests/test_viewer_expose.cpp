// show() paints its window again when it is uncovered, with the frame it
// showed, on the real X server: another window is mapped over the canvas and
// unmapped (no window manager runs on Xvfb, so the canvas's pixels are lost
// under it), and the canvas is read back from the X server. The first frame
// is unlit and stays so, since an expose is no input; then the same after
// input, lit and in wireframe. Between exposes nothing is drawn, and the
// viewer sleeps.
#include <gtest/gtest.h>

#include <time.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "OpenGL_lib.h"
#include "frame.h"
#include "process.h"
#include "viewer_events.h"
#include "xwin.h"

using vorn::glout;

namespace {

using vt::now;

double cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The frames show() draws, kept as they are swapped (on show()'s thread) and
// read from the thread that drives the test.
class Frames {
public:
    Frames()
    {
        vt::on_swap([this] {
            std::lock_guard<std::mutex> lock(m_);
            frames_.push_back(vt::last_frame());
        });
    }
    ~Frames() { vt::on_swap(nullptr); }

    int count()
    {
        std::lock_guard<std::mutex> lock(m_);
        return int(frames_.size());
    }

    vt::Frame at(int i)
    {
        std::lock_guard<std::mutex> lock(m_);
        return frames_.at(size_t(i));
    }

    // Waits up to 3 s until there are n frames; then until none has come
    // for 300 ms. The number of frames.
    int settle(int n)
    {
        for (const double end = now() + 3; count() < n && now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int seen = count();;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (count() == seen)
                return seen;
            seen = count();
        }
    }

private:
    std::mutex m_;
    std::vector<vt::Frame> frames_;
};

// The window's pixels once they are `want`, or as they are after 3 s: a
// frame is kept as it is swapped, a moment before the X server has it.
vt::Frame grab_once_shown(unsigned long window, const vt::Frame& want)
{
    vt::Frame f = vt::grab_window(window);
    for (const double end = now() + 3; !vt::same(f, want) && now() < end; f = vt::grab_window(window))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return f;
}

// Maps a window over the whole screen, so over the canvas wherever it is,
// and unmaps it again.
class Cover {
public:
    Cover() : d_(XOpenDisplay(nullptr))
    {
        if (!d_)
            return;
        XSetWindowAttributes a = {};
        a.override_redirect = True;
        a.background_pixel = 0x00ff00;  // green
        w_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, unsigned(DisplayWidth(d_, 0)),
                           unsigned(DisplayHeight(d_, 0)), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    }
    ~Cover()
    {
        if (d_)
            XCloseDisplay(d_);
    }
    bool ok() const { return w_ != 0; }
    void map()
    {
        XMapRaised(d_, w_);
        XSync(d_, False);
    }
    void unmap()
    {
        XUnmapWindow(d_, w_);
        XSync(d_, False);
    }

private:
    Display* d_;
    Window w_ = 0;
};

}  // namespace

TEST(ViewerExpose, UncoveredWindowShowsItsFrameAgain)
{
    vt::xdotool({"mousemove", "1000", "700"});  // no pointer events from the window
    glout.open(320, 240);
    // A light-grey square facing the viewer, unlit until the first input.
    glout.setVertices({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, std::vector<float>(12, 0.8f),
                      {0, 1, 2, 0, 2, 3}, vorn::DRAW_TRIANGLES);
    const unsigned long canvas = vt::canvas_window();
    // The window's own start-up events (an expose on SDL 1.2.15) wait in
    // SDL's queue when show() starts: its first frame paints the window.
    vt::x_sync();
    SDL_Delay(100);
    SDL_PumpEvents();

    Frames frames;
    Cover cover;
    ASSERT_TRUE(cover.ok());
    std::vector<std::string> failures;  // from the driving thread

    // Covers and uncovers the canvas: one more frame, the same as frame
    // `shown`, and the same pixels on the X server as before. Then nothing
    // is drawn until the next expose, and the viewer sleeps.
    auto uncover_and_check = [&](int shown, const std::string& what) {
        const vt::Frame frame = frames.at(shown);
        const int before = frames.count();
        const vt::Frame on_screen = grab_once_shown(canvas, frame);
        if (!vt::same(on_screen, frame))
            failures.push_back(what + ": the X server does not show the frame; see " +
                               vt::keep(on_screen, "expose_before"));
        cover.map();
        if (vt::same(vt::grab_window(canvas), on_screen))
            failures.push_back(what + ": the cover left the frame in place");
        cover.unmap();
        const int after = frames.settle(before + 1);
        if (after != before + 1)
            failures.push_back(what + ": " + std::to_string(after - before) +
                               " frames for one expose, expected 1");
        if (after > before && !vt::same(frames.at(before), frame))
            failures.push_back(what + ": painted again differently; see " +
                               vt::keep(frame, "expose_shown") + " and " +
                               vt::keep(frames.at(before), "expose_again"));
        const vt::Frame again = grab_once_shown(canvas, on_screen);
        if (!vt::same(again, on_screen))
            failures.push_back(what + ": the X server shows another picture; see " +
                               vt::keep(again, "expose_after"));

        const double wall0 = now(), cpu0 = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double cpu = cpu_seconds() - cpu0, wall = now() - wall0;
        if (frames.count() != after)
            failures.push_back(what + ": frames drawn without an expose");
        if (cpu > 0.25 * wall)
            failures.push_back(what + ": " + std::to_string(int(cpu * 1000)) + " ms of CPU in " +
                               std::to_string(int(wall * 1000)) + " ms idle");
    };

    std::thread driver([&] {
        const int first = frames.settle(1);
        if (first != 1) {
            failures.push_back(std::to_string(first) + " frames before any input, expected 1");
            vt::close_window(canvas);
            return;
        }
        uncover_and_check(0, "first frame, unlit");

        // Input: a motion (no button held) redraws the same view, lit.
        SDL_Event e = vt::motion(3, 2, 300, 230);
        SDL_PushEvent(&e);
        const int lit = frames.settle(frames.count() + 1) - 1;
        if (vt::same(frames.at(lit), frames.at(0)))
            failures.push_back("the frame after input is not lit");
        uncover_and_check(lit, "lit");

        e = vt::key(SDLK_w);
        SDL_PushEvent(&e);
        const int wire = frames.settle(frames.count() + 1) - 1;
        if (vt::count(frames.at(wire), {204, 204, 204}, 3) < 100)
            failures.push_back("no wireframe edges; see " + vt::keep(frames.at(wire), "expose_wire"));
        uncover_and_check(wire, "wireframe");

        vt::close_window(canvas);
    });
    glout.show();
    driver.join();
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
    EXPECT_TRUE(!glout);
}
