// Two faults of the window's life, each in child processes on the test's own
// X display:
// - a window destroyed without a close request (a crashed window manager,
//   a session's end; here xdotool windowclose, with and without openbox)
//   ends the event stream as a close does: the program ends with status 0
//   within a second, and no X error is printed;
// - a DISPLAY that names no X server makes open() fail with one line that
//   names it, and nothing on standard output (SDL 1.2 would otherwise fall
//   back to a text console that writes terminal codes there); a program
//   that draws offscreen runs as without a display.
#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include "frame.h"
#include "process.h"
#include "program.h"
#include "wm.h"
#include "xwin.h"

namespace {

using vt::now;

const double patience_s = 10;

::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(patience_s));

const std::string child = CANVAS_CHILD;

// How long a program whose window is destroyed is given to end: it ends
// within 0.1 s here, but a loaded machine (or a sanitized build's leak check
// at exit) takes longer, and a program that hangs never ends at all.
const double exit_limit_s = 15;

std::string view_program()
{
    const char* p = std::getenv("VORN_VIEW");
    return p ? p : "";
}

// Whether the window shows a frame the program drew: more than a few pixels
// neither black (a window not drawn into yet) nor white (the root window's
// pattern shows through one that has no background of its own).
bool shows_a_frame(unsigned long window)
{
    const vt::Frame f = vt::grab_window(window);
    int drawn = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const vt::rgb p = f.at(x, y);
            drawn += !vt::is_black(p) && !vt::near(p, {255, 255, 255}, 0);
        }
    return drawn > 100;
}

TEST(WindowFaults, DestroyedWindowEndsTheProgram)
{
    ASSERT_FALSE(view_program().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("window-destroyed");
    const std::string mesh = dir + "/triangle.obj";
    std::ofstream(mesh) << "v -1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

    struct Case {
        const char* what;
        std::vector<std::string> argv;
        bool window_manager;  // openbox manages (and has reparented) the window
        std::string out;      // all of its standard output after the window line
    };
    const Case cases[] = {
        {"show(), idle", {child, "flood", "0", "0"}, false, "frame\nended\n"},
        {"show() under a 5 ms timer", {child, "flood", "5", "0"}, false, "ended\n"},
        {"vorn-view", {view_program(), mesh, "-q"}, false, ""},
        {"vorn-view under openbox", {view_program(), mesh, "-q"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vt::WindowManager wm;
        if (c.window_manager) {
            ASSERT_TRUE(wm.start(patience_s)) << "openbox did not start";
        }
        vt::Program p(c.argv, dir);
        const unsigned long window = p.window(patience_s);
        ASSERT_NE(window, 0UL) << "no window showed";
        // Its first frame on screen: drawn, and then nothing to do but wait
        // for input (or draw on the timer's ticks).
        bool drawn = false;
        for (const double end = now() + patience_s; !(drawn = shows_a_frame(window)) && now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(drawn) << "no frame showed; see " << vt::keep(vt::grab_window(window), "destroyed_window");
        const double sent = now();
        vt::input({"windowclose", std::to_string(window)});
        const int status = p.wait(exit_limit_s);
        EXPECT_EQ(status, 0) << "after " << now() - sent << " s (-2: still running)";
        EXPECT_EQ(p.err(), "");
        const std::string out = p.out();
        if (c.argv[0] == child) {
            // "main", "window ID", frames; then what the case says ends it.
            EXPECT_GE(out.size(), c.out.size()) << out;
            if (out.size() >= c.out.size()) {
                EXPECT_EQ(out.substr(out.size() - c.out.size()), c.out) << out;
            }
        } else {
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST(WindowFaults, DisplayThatDoesNotAnswer)
{
    ASSERT_FALSE(view_program().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("no-answer");
    const std::string mesh = dir + "/triangle.obj";
    std::ofstream(mesh) << "v -1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // A display number no server uses: the test's own display plus 100
    // (":0" with "00" appended would still be display 0).
    const std::string own = std::getenv("DISPLAY");
    const std::string display = ":" + std::to_string(std::atoi(own.c_str() + own.find(':') + 1) + 100);
    Display* answers = XOpenDisplay(display.c_str());
    if (answers)
        XCloseDisplay(answers);
    ASSERT_EQ(answers, nullptr) << display << " answers";

    struct Case {
        const char* what;
        std::vector<std::string> argv;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"open()", {child, "open", "64", "48"}, 1, "main\n",
         "Couldn't open a window: no X server answers at DISPLAY=" + display + "\n"},
        {"a program that never opens the window", {child, "none"}, 0, "main\n", ""},
        {"vorn-view in a window", {view_program(), mesh, "-q"}, 1, "",
         "vorn-view: " + mesh + ": couldn't open a window: no X server answers at DISPLAY=" + display + "\n"},
        {"vorn-view --output draws offscreen", {view_program(), mesh, "-q", "-o", dir + "/picture.png"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vt::Outcome o = vt::run(c.argv, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}}, patience_s);
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, c.out);  // no terminal codes
        EXPECT_EQ(o.err, c.err);
    }
    std::string error;
    const vt::Frame picture = vt::load_png(dir + "/picture.png", &error);
    EXPECT_GT(vt::count_lit(picture), 1000) << error;
}

}  // namespace
