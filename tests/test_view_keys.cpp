// vorn-view's keys and views, with real X input on an X server of the
// test's own: q, Escape, h and c (one table); a view found by hand, printed
// by c and given back with --view, in the window and with --output alike,
// pixel for pixel, and r back to the first view; --turn in the window; the
// window resized, r and f fitting the model to its shape, c giving its size;
// s saving the window's picture; + and - for points; the views along the
// axes; option errors that say what is wrong with the value.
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
#include "view_program.h"
#include "view_window.h"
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

// glmark2's Stanford bunny (glmark2-data): 34,835 vertices, no side like
// another.
const std::string bunny = "/usr/share/glmark2/models/bunny.obj";

// How far a colour of the window may be from the same pixel of --output's
// picture: the SDL 1.2 interface on top of SDL 2 draws the window into a
// framebuffer object of its own, where llvmpipe rounds a smoothly shaded
// colour one level differently from the offscreen buffer now and then (3
// pixels of 307,200 seen).
int level()
{
    const char* sdl = std::getenv("VORN_EXPECT_SDL");
    return sdl && std::string(sdl) == "compat" ? 1 : 0;
}

// Pixels that may differ beyond level() there too: an edge or a point of
// even size that falls on a pixel's border goes to the neighbouring pixel
// now and then (2 of 307,200 seen, at 2-pixel points and at a mesh's edge).
int stray()
{
    return level() > 0 ? 16 : 0;
}

// vorn-view's picture of `file` with these arguments, drawn with no display
// server, with the axes cross that the window has in its corner.
Frame picture(const std::string& dir, const std::string& file, std::vector<std::string> args)
{
    args.insert(args.begin(), {view_path(), file, "-q"});
    args.insert(args.end(), {"--axes", "-o", dir + "/picture.png"});
    const vt::Outcome o = vt::run(args, vt::no_display());
    EXPECT_EQ(o.status, 0) << o.err;
    return vt::load_png(dir + "/picture.png");
}

using Viewer = vt::ViewWindow;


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
        {"c prints the size and the view as --size and --view arguments",
         {"c", "q"},
         "--size 640x480 --view=1,0,0,0,0,1,0,0,0,0,1,0,0,0,-6,1\n",
         ""},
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
        const Frame start = first_frame(v);
        const std::string w = std::to_string(v.window());
        v.input({"mousemove", "--window", w, "100", "300", "mousedown", "1", "mousemove", "--window", w, "190",
                 "250", "mouseup", "1", "click", "5"});
        const Frame moved = v.wait_for("moved", [&](const Frame& f) { return vt::differing(f, start, 2) > 1000; });
        v.input({"key", "c"});
        for (const double end = now() + patience_s; now() < end && v.program().out().empty();)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        printed = v.program().out();
        ASSERT_EQ(printed.compare(0, 22, "--size 640x480 --view="), 0) << printed;
        ASSERT_EQ(printed.back(), '\n');
        printed = printed.substr(22, printed.size() - 23);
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
        out_args.insert(out_args.end(), {"--axes", "-o", dir + "/picture.png"});
        const vt::Outcome o = vt::run(out_args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        ASSERT_EQ(o.status, 0) << o.err;
        const Frame picture = vt::load_png(dir + "/picture.png");

        Viewer v(args, dir);
        ASSERT_NE(v.window(), 0UL);
        // Pixel for pixel, the first frame (lit) before any input.
        const Frame shown = first_frame(v);
        EXPECT_EQ(vt::differing(shown, picture, level()), 0)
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
    for (const char* key : {"  r          back to the first view", "  q, Escape  quit", "  h          this list",
                            "  f          the whole model fitted", "  1, 2, 3    the front, the right side, the top",
                            "  s          save the window's picture", "  +, -       points one pixel bigger"})
        EXPECT_NE(help.out.find(key), std::string::npos) << key;
}

// A resize fits the view to the window's new shape; after a drag, r goes
// back to the first view fitted to it, f fits the model seen as it is now:
// the pictures --output draws at that size. A narrow window is the case that cut the model at the
// sides: the field of view is fixed vertically, so its width limits. The
// sizes one after the other, in the same window.
TEST(ViewKeys, AResizeRAndFFitTheWindow)
{
    ASSERT_FALSE(view_path().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-refit");
    const std::string mesh = write_mesh(dir);
    struct Case {
        const char* what;
        int width, height;
    };
    const Case cases[] = {{"narrow", 240, 480}, {"wide", 640, 240}, {"square", 360, 360}};
    Viewer v({mesh, "-q"}, dir);
    ASSERT_NE(v.window(), 0UL);
    first_frame(v);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const Frame first = picture(dir, mesh, {"--size", size});
        const Frame turned = picture(dir, mesh, {"--size", size, "--turn", "0,90"});
        ASSERT_GT(vt::differing(first, turned, 2), 1000) << "the turn changes nothing";

        v.resize(c.width, c.height);
        // The resize alone fits the first view to the new shape.
        v.wait_for("resized", [&](const Frame& f) {
            return f.width == c.width && f.height == c.height && vt::differing(f, first, level()) <= stray();
        });
        // A quarter turn (180 pixels), a pan and a step away: f keeps the
        // turn only.
        const std::string w = std::to_string(v.window());
        v.drag(c.width / 2 - 90, 20, 180);
        v.input({"mousemove", "--window", w, "100", "100", "mousedown", "3", "mousemove", "--window", w, "130", "140",
                 "mouseup", "3", "click", "5"});
        v.wait_for("moved", [&](const Frame& f) {
            return f.width == c.width && vt::differing(f, turned, 2) > 1000 && vt::differing(f, first, 2) > 1000;
        });
        v.input({"key", "f"});
        v.wait_for("fitted", [&](const Frame& f) { return vt::differing(f, turned, 2) < 100; });
        v.input({"key", "r"});
        v.wait_for("first_view_fitted", [&](const Frame& f) { return vt::differing(f, first, level()) <= stray(); });
    }
    v.input({"key", "q"});
    EXPECT_EQ(v.program().wait(patience_s), 0);
}

// c in a resized window prints the size with the view: given back to
// --output as printed, they draw the window's picture.
TEST(ViewKeys, CPrintsTheSizeWithTheView)
{
    ASSERT_FALSE(view_path().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-c-size");
    const std::string mesh = write_mesh(dir);
    Viewer v({mesh, "-q"}, dir);
    ASSERT_NE(v.window(), 0UL);
    first_frame(v);
    const Frame resized = v.resize(260, 420);
    v.drag(40, 200, 70);
    v.wait_for("turned", [&](const Frame& f) { return vt::differing(f, resized, 2) > 500; });
    v.input({"key", "c"});
    const std::string line = v.next_line();
    ASSERT_EQ(line.compare(0, 22, "--size 260x420 --view="), 0) << line;
    const Frame printed = picture(dir, mesh, {"--size", "260x420", line.substr(15)});
    ASSERT_EQ(printed.width, 260);
    v.wait_for("the_printed_view", [&](const Frame& f) { return vt::differing(f, printed, level()) <= stray(); });
    v.input({"key", "q"});
    EXPECT_EQ(v.program().wait(patience_s), 0);
}

// s saves the window's picture (its size, its view) in the current folder
// under a name no file has, and names it on standard output; a picture
// that cannot be written is one line on standard error, and the window
// goes on.
TEST(ViewKeys, SSavesTheWindowsPicture)
{
    ASSERT_FALSE(view_path().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-save");
    const std::string mesh = write_mesh(dir);
    struct Case {
        const char* what;
        bool folder_gone;                 // the current folder removed under the program
        std::vector<std::string> saved;   // the names it prints, each a picture of the window
        std::string err;
    };
    const Case cases[] = {
        {"beside a file of the first name", false, {"vorn-view-step-2.png", "vorn-view-step-3.png"}, ""},
        {"in a folder that is gone", true, {}, "vorn-view: vorn-view-step-1.png: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cwd = vt::scratch_dir("view-save-cwd");
        vt::write_file(cwd + "/vorn-view-step-1.png", "not a picture");
        Viewer v({mesh, "-q"}, dir, cwd);
        ASSERT_NE(v.window(), 0UL);
        first_frame(v);
        v.resize(300, 200);
        v.drag(50, 100, 60);
        if (c.folder_gone) {
            ASSERT_EQ(std::remove((cwd + "/vorn-view-step-1.png").c_str()), 0);
            ASSERT_EQ(std::remove(cwd.c_str()), 0);
        }
        for (std::size_t i = 0; i < std::max<std::size_t>(c.saved.size(), 1); ++i) {
            v.input({"key", "s"});
            if (!c.saved.empty()) {
                EXPECT_EQ(v.next_line(), c.saved[i]);
            }
        }
        // The window goes on: c still answers.
        v.input({"key", "c"});
        EXPECT_EQ(v.next_line().compare(0, 15, "--size 300x200 "), 0);
        for (const std::string& name : c.saved) {
            SCOPED_TRACE(name);
            const Frame saved = vt::load_png(cwd + "/" + name);
            ASSERT_EQ(saved.width, 300);
            v.wait_for("saved_window", [&](const Frame& f) { return vt::differing(f, saved, level()) <= stray(); });
        }
        v.input({"key", "q"});
        EXPECT_EQ(v.program().wait(patience_s), 0);
        EXPECT_EQ(v.program().err(), c.err);
        if (!c.folder_gone) {
            EXPECT_EQ(vt::read_file(cwd + "/vorn-view-step-1.png"), "not a picture");
        }
    }
}

// + and - change the size of points by a pixel, from 1 to 255: the window
// then shows --point-size's picture.
TEST(ViewKeys, PlusAndMinusChangeThePointSize)
{
    ASSERT_FALSE(view_path().empty()) << "VORN_VIEW does not name vorn-view";
    ASSERT_TRUE(vt::exists(bunny)) << bunny << " is missing (glmark2-data)";
    const std::string dir = vt::scratch_dir("view-point-size");
    struct Step {
        std::vector<std::string> keys;
        int size;  // the points' size after them
    };
    // From --point-size 3, one after the other in the same window.
    const Step steps[] = {
        {{"plus", "plus"}, 5},
        {{"KP_Add"}, 6},
        {{"minus", "minus", "minus", "minus", "minus", "minus", "minus"}, 1},  // no smaller than 1
        {{"equal", "KP_Subtract", "equal"}, 2},
    };
    Viewer v({bunny, "-q", "--points", "--point-size", "3"}, dir);
    ASSERT_NE(v.window(), 0UL);
    Frame before = first_frame(v);
    for (const Step& s : steps) {
        SCOPED_TRACE("to " + std::to_string(s.size));
        const Frame expected = picture(dir, bunny, {"--points", "--point-size", std::to_string(s.size)});
        ASSERT_GT(vt::differing(expected, before, 0), 100) << "the step changes nothing";
        for (const std::string& key : s.keys)
            v.input({"key", key});
        before = v.wait_for("point_size_" + std::to_string(s.size),
                            [&](const Frame& f) { return vt::differing(f, expected, level()) <= stray(); });
    }
    v.input({"key", "q"});
    EXPECT_EQ(v.program().wait(patience_s), 0);
}

// 1, 2 and 3 show the front, the right side and the top, with Shift the
// opposite sides, fitted, whatever the view was: --turn's pictures.
TEST(ViewKeys, ViewsAlongTheAxes)
{
    ASSERT_FALSE(view_path().empty()) << "VORN_VIEW does not name vorn-view";
    ASSERT_TRUE(vt::exists(bunny)) << bunny << " is missing (glmark2-data)";
    const std::string dir = vt::scratch_dir("view-axes");
    struct Case {
        const char* key;
        const char* turn;
    };
    const Case cases[] = {
        {"1", "0,0"},   {"2", "0,-90"},  {"3", "90,0"},  // front, right side (+x), top (+y)
        {"shift+1", "0,180"}, {"shift+2", "0,90"}, {"shift+3", "-90,0"},  // back, left side, bottom
    };
    Viewer v({bunny, "-q"}, dir);
    ASSERT_NE(v.window(), 0UL);
    first_frame(v);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Frame expected = picture(dir, bunny, {"--turn", c.turn});
        // Away from it first: a turn and a step nearer.
        v.drag(200, 400, 50);
        v.input({"click", "4"});
        v.wait_for("moved_away", [&](const Frame& f) { return vt::differing(f, expected, 2) > 1000; });
        v.input({"key", c.key});
        v.wait_for(std::string("axis_view_") + c.key,
                   [&](const Frame& f) { return vt::differing(f, expected, level()) <= stray(); });
    }
    v.input({"key", "q"});
    EXPECT_EQ(v.program().wait(patience_s), 0);
}

}  // namespace
