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

// How soon a program whose window is destroyed must have ended. A sanitized
// build spends about two seconds more in its leak check at exit (the stream
// itself ends within 0.1 s there too).
#if defined(__SANITIZE_ADDRESS__)
const double exit_limit_s = 5;
#else
const double exit_limit_s = 1;
#endif

std::string view_program()
{
    const char* p = std::getenv("VORN_VIEW");
    return p ? p : "";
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
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settled and idle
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
    // A display number no server uses: the test's own display plus 100.
    const std::string display = std::string(std::getenv("DISPLAY")) + "00";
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
         "Couldn't open a window: no X server answers at DISPLAY=" + display + "\n"},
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
