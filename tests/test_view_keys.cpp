// vorn-view's keys and views, with real X input on an X server of the
// test's own: q, Escape, h and c (one table); a view found by hand, printed
// by c and given back with --view, in the window and with --output alike,
// pixel for pixel, and r back to the first view; --turn in the window; the
// window resized; option errors that say what is wrong with the value.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "process.h"
#include "program.h"
#include "xwin.h"

namespace {

using vt::Frame;
using vt::now;

const double patience_s = 10;

::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(patience_s));

std::string view_path()
{
    const char* p = std::getenv("VORN_VIEW");
    return p ? p : "";
}

// A square pyramid with a spur on one side: no quarter turn maps it onto
// itself.
std::string write_mesh(const std::string& dir)
{
    const std::string file = dir + "/step.obj";
    std::ofstream(file) << "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nv 0 2 0\nv 1.5 0 0\n"
                           "f 1 3 2\nf 1 4 3\nf 1 2 5\nf 2 6 5\nf 6 3 5\nf 3 4 5\nf 4 1 5\nf 2 3 6\n";
    return file;
}

// vorn-view in a window.
class Viewer {
public:
    // The pointer is parked off the window first, so that the first frame
    // stays unlit until the test's own input.
    Viewer(const std::vector<std::string>& args, const std::string& dir) : p_(parked(with_program(args)), dir)
    {
        window_ = p_.window(patience_s);
    }

    unsigned long window() const { return window_; }
    vt::Program& program() { return p_; }

    // Real input into the window: the pointer moved over it first, so that
    // keys go there.
    void input(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"mousemove", "--window", std::to_string(window_), "5", "5"});
        vt::input(args);
    }

    // Screenshots until `good` holds; the last one either way.
    Frame wait_for(const std::string& name, const std::function<bool(const Frame&)>& good)
    {
        Frame f;
        for (const double end = now() + patience_s; now() < end;) {
            f = vt::grab_window(window_);
            if (!f.empty() && good(f))
                return f;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the window did not show " << name << "; last screenshot: " << vt::keep(f, name);
        return f;
    }

    // The lit frame after any input: a motion over the window.
    Frame lit(const std::string& name, const Frame& unlit)
    {
        input({"mousemove", "--window", std::to_string(window_), "20", "20"});
        return wait_for(name, [&](const Frame& f) { return vt::differing(f, unlit, 0) > 0; });
    }

private:
    static std::vector<std::string> parked(std::vector<std::string> argv)
    {
        vt::input({"mousemove", "1023", "767"});
        return argv;
    }

    static std::vector<std::string> with_program(std::vector<std::string> args)
    {
        args.insert(args.begin(), view_path());
        return args;
    }

    vt::Program p_;
    unsigned long window_ = 0;
};

Frame first_frame(Viewer& v)
{
    return v.wait_for("first_frame", [](const Frame& f) { return vt::count_lit(f) > 1000; });
}

TEST(ViewKeys, QuitHelpAndPrint)
{
    ASSERT_FALSE(view_path().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-keys");
    const std::string mesh = write_mesh(dir);
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        std::string out_start;  // its standard output starts so, and is one line ("" for none)
        std::string err_part;   // its standard error holds this ("" for nothing at all)
    };
    const Case cases[] = {
        {"q quits", {"q"}, "", ""},
        {"Escape quits", {"Escape"}, "", ""},
        {"h lists the keys on standard error", {"h", "q"}, "", "  c          print the current view"},
        {"c prints the view as a --view argument", {"c", "q"}, "--view=1,0,0,0,0,1,0,0,0,0,1,0,0,0,-6,1\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Viewer v({mesh, "-q"}, dir);
        ASSERT_NE(v.window(), 0UL);
        first_frame(v);
        for (const std::string& key : c.keys)
            v.input({"key", key});
        EXPECT_EQ(v.program().wait(patience_s), 0);
        const std::string out = v.program().out();
        if (c.out_start.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out, c.out_start);
        }
        if (c.err_part.empty()) {
            EXPECT_EQ(v.program().err(), "");
        } else {
            EXPECT_NE(v.program().err().find(c.err_part), std::string::npos) << v.program().err();
        }
    }
}

TEST(ViewKeys, ViewsRoundTripBetweenWindowAndOutput)
{
    ASSERT_FALSE(view_path().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-round-trip");
    const std::string mesh = write_mesh(dir);

    // A view found by hand: a drag and a wheel step; c prints it, r goes
    // back to the first view.
    std::string printed;
    {
        Viewer v({mesh, "-q"}, dir);
        ASSERT_NE(v.window(), 0UL);
        const Frame unlit = first_frame(v);
        const Frame start = v.lit("lit_start", unlit);
        const std::string w = std::to_string(v.window());
        v.input({"mousemove", "--window", w, "100", "300", "mousedown", "1", "mousemove", "--window", w, "190",
                 "250", "mouseup", "1", "click", "5"});
        const Frame moved = v.wait_for("moved", [&](const Frame& f) { return vt::differing(f, start, 2) > 1000; });
        v.input({"key", "c"});
        for (const double end = now() + patience_s; now() < end && v.program().out().empty();)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        printed = v.program().out();
        ASSERT_EQ(printed.compare(0, 7, "--view="), 0) << printed;
        ASSERT_EQ(printed.back(), '\n');
        printed = printed.substr(7, printed.size() - 8);
        v.input({"key", "r"});
        v.wait_for("back_to_start", [&](const Frame& f) { return vt::same(f, start); });
        // The window is resizable.
        v.input({"windowsize", w, "400", "300"});
        v.wait_for("resized", [](const Frame& f) { return f.width == 400 && f.height == 300 && vt::count_lit(f) > 1000; });
        v.input({"key", "q"});
        EXPECT_EQ(v.program().wait(patience_s), 0);
    }

    // The same picture from the window and from --output.
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"--view as c printed it", {"--view", printed}},
        {"--turn", {"--turn", "-20,90"}},
        {"--view, then --turn", {"--view=" + printed, "--turn", "0,-45"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {mesh, "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> out_args = args;
        out_args.insert(out_args.begin(), view_path());
        out_args.insert(out_args.end(), {"-o", dir + "/picture.png"});
        const vt::Outcome o = vt::run(out_args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        ASSERT_EQ(o.status, 0) << o.err;
        const Frame picture = vt::load_png(dir + "/picture.png");

        Viewer v(args, dir);
        ASSERT_NE(v.window(), 0UL);
        const Frame unlit = first_frame(v);
        const Frame shown = v.lit("lit", unlit);
        // Pixel for pixel. The SDL 1.2 interface on top of SDL 2 draws the
        // window into a framebuffer object of its own, where llvmpipe rounds
        // a smoothly shaded colour one level differently from the offscreen
        // buffer now and then (3 pixels of 307,200 seen).
        const char* sdl = std::getenv("VORN_EXPECT_SDL");
        const int level = sdl && std::string(sdl) == "compat" ? 1 : 0;
        EXPECT_EQ(vt::differing(shown, picture, level), 0)
            << vt::keep(shown, "round_trip_window") << " vs " << vt::keep(picture, "round_trip_output");
        v.input({"key", "q"});
        EXPECT_EQ(v.program().wait(patience_s), 0);
    }
}

TEST(ViewKeys, OptionErrorsSayWhatIsWrong)
{
    ASSERT_FALSE(view_path().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-options");
    const std::string mesh = write_mesh(dir);
    const std::string more = "\nRun with --help for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--turn", "abc"}, "--turn: expects two angles in degrees, X,Y as in 15,-30, not 'abc'"},
        {{"--turn", "15"}, "--turn: expects two angles in degrees, X,Y as in 15,-30, not '15'"},
        {{"--turn", "1,2,3"}, "--turn: expects two angles in degrees, X,Y as in 15,-30, not '1,2,3'"},
        {{"--turn", "nan,0"}, "--turn: expects two angles in degrees, X,Y as in 15,-30, not 'nan,0'"},
        {{"--view", "1,0,0"}, "--view: expects 16 numbers separated by commas, as the c key prints them, not '1,0,0'"},
        {{"--view", "1,0,0,0,0,1,0,0,0,0,1,0,0,0,-6,x"},
         "--view: expects 16 numbers separated by commas, as the c key prints them, not "
         "'1,0,0,0,0,1,0,0,0,0,1,0,0,0,-6,x'"},
        {{"--view", "1,0,0,0,2,0,0,0,0,0,1,0,0,0,-6,1"},
         "--view: the matrix '1,0,0,0,2,0,0,0,0,0,1,0,0,0,-6,1' has no inverse"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {view_path(), mesh, "-o", dir + "/x.png"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const vt::Outcome o = vt::run(argv, {{"DISPLAY", ""}});
        EXPECT_GT(o.status, 0) << c.args[1];  // CLI11's status for the kind of error
        EXPECT_EQ(o.out, "") << c.args[1];
        EXPECT_EQ(o.err, "vorn-view: " + c.err + more) << c.args[1];
    }
    // The keys are in --help.
    const vt::Outcome help = vt::run({view_path(), "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* key : {"  r          back to the first view", "  q, Escape  quit", "  h          this list"})
        EXPECT_NE(help.out.find(key), std::string::npos) << key;
}

}  // namespace
