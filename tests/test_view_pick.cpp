// vorn-view's picks: real clicks in its window on a LAS file with survey
// coordinates print each point's coordinates to the millimetre, its values
// and the distance from the last pick, and mark it until `x`; --pick prints
// the same line for a pixel of a picture made with --output, which carries
// no mark.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame.h"
#include "point_files.h"
#include "process.h"
#include "view_program.h"
#include "view_window.h"
#include "xwin.h"

namespace {

using vt::Frame;

const double patience_s = 10;

// The survey file: three points, red, green and dark blue, at
// (500000.001, 4000000, 100.25), (500001.001, 4000002, 101.75) and
// (500002.001, 4000004, 103.25); intensity 100, 200, 300; classification
// 2, 3, 4; return 1, 2, 3 of 3; GPS time 100000, 100001, 100002.
std::string survey(const std::string& dir)
{
    const std::string path = dir + "/survey.las";
    vt::write_file(path, vt::las_file(3, 2));
    return path;
}

struct Spot {
    int x = -1, y = -1;
};

// The middle of the pixels of a colour (each channel within 40).
Spot middle_of(const Frame& f, vt::rgb colour)
{
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (vt::near(f.at(x, y), colour, 40)) {
                sx += x;
                sy += y;
                ++n;
            }
    return n == 0 ? Spot() : Spot{int(sx / n), int(sy / n)};
}

const vt::rgb red = {255, 0, 0};
const vt::rgb green = {0, 255, 0};
const vt::rgb mark = {255, 217, 0};

// What each point's line says, up to the distance.
const char* const point_0 = "point 0 at 500000.001 4000000 100.25";
const char* const point_1 = "point 1 at 500001.001 4000002 101.75";

void expect_values(const std::string& line, int i)
{
    for (const std::string& v : {"intensity " + std::to_string(100 * (i + 1)), "classification " + std::to_string(2 + i),
                                 "gps_time " + std::to_string(100000 + i)})
        EXPECT_NE(line.find(v), std::string::npos) << v << " in: " << line;
}

TEST(ViewPick, ClicksPrintPointsToTheMillimetreTheirValuesAndDistance)
{
    ASSERT_FALSE(vt::view_program().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-pick-clicks");
    const std::string file = survey(dir);
    vt::ViewWindow v({file, "-q", "--background", "0,0,0", "--point-size", "9"}, dir);
    ASSERT_NE(v.window(), 0UL);
    const Frame start = v.wait_for("three points", [](const Frame& f) {
        return middle_of(f, red).x >= 0 && middle_of(f, green).x >= 0;
    });
    const Spot r = middle_of(start, red);
    const Spot g = middle_of(start, green);
    ASSERT_GE(r.x, 0);
    ASSERT_GE(g.x, 0);
    const std::string w = std::to_string(v.window());
    const auto click = [&](const Spot& s) {
        vt::input({"mousemove", "--window", w, std::to_string(s.x), std::to_string(s.y), "click", "1"});
    };

    click(r);
    const std::string first = v.next_line();
    EXPECT_EQ(first.rfind(file + ": " + point_0 + ", ", 0), 0u) << first;
    expect_values(first, 0);
    EXPECT_EQ(first.find("from the last pick"), std::string::npos) << first;
    v.wait_for("the mark on the red point", [&](const Frame& f) {
        const Spot m = middle_of(f, mark);
        return m.x >= 0 && std::abs(m.x - r.x) <= 2 && std::abs(m.y - r.y) <= 2;
    });

    // The second: 1, 2 and 1.5 survey units along x, y and z from the first.
    click(g);
    const std::string second = v.next_line();
    EXPECT_EQ(second.rfind(file + ": " + point_1 + ", ", 0), 0u) << second;
    expect_values(second, 1);
    const std::string tail = ", " + std::string("2.692582404") + " from the last pick";
    ASSERT_GE(second.size(), tail.size());
    EXPECT_EQ(second.substr(second.size() - tail.size()), tail) << second;
    v.wait_for("the mark moved to the green point", [&](const Frame& f) {
        const Spot m = middle_of(f, mark);
        return m.x >= 0 && std::abs(m.x - g.x) <= 2 && std::abs(m.y - g.y) <= 2;
    });

    // The background: nothing there, and the mark goes; a click on the
    // point again marks it, and x clears the mark.
    click({2, 2});
    EXPECT_EQ(v.next_line(), "nothing at 2,2");
    v.wait_for("no mark", [&](const Frame& f) { return vt::same(f, start); });
    click(g);
    EXPECT_EQ(v.next_line().rfind(file + ": " + point_1, 0), 0u);
    v.wait_for("marked again", [&](const Frame& f) { return middle_of(f, mark).x >= 0; });
    v.input({"key", "x"});
    v.wait_for("the mark cleared by x", [&](const Frame& f) { return vt::same(f, start); });
    v.input({"key", "q"});
    EXPECT_EQ(v.program().wait(patience_s), 0);
}

// --pick with --output: the click's line for a pixel of the picture, on
// standard output; the picture is the one made without it.
TEST(ViewPick, PickOptionPrintsTheLineForAPixelOfThePicture)
{
    ASSERT_FALSE(vt::view_program().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-pick-option");
    const std::string file = survey(dir);
    const std::vector<std::string> look = {"-q", "--background", "0,0,0", "--point-size", "9"};
    std::vector<std::string> plain = {file, "--output", dir + "/plain.png"};
    plain.insert(plain.end(), look.begin(), look.end());
    const vt::Outcome made = vt::view_run(plain);
    ASSERT_EQ(made.status, 0) << made.err;
    const Frame picture = vt::load_png(dir + "/plain.png");
    const Spot g = middle_of(picture, green);
    ASSERT_GE(g.x, 0);

    std::vector<std::string> picked = {file, "--output", dir + "/picked.png", "--pick",
                                       std::to_string(g.x) + "," + std::to_string(g.y)};
    picked.insert(picked.end(), look.begin(), look.end());
    const vt::Outcome p = vt::view_run(picked);
    ASSERT_EQ(p.status, 0) << p.err;
    const std::vector<std::string> out = vt::lines(p.out);
    ASSERT_EQ(out.size(), 1u) << p.out;
    EXPECT_EQ(out[0].rfind(file + ": " + point_1 + ", ", 0), 0u) << out[0];
    expect_values(out[0], 1);
    EXPECT_TRUE(vt::same(vt::load_png(dir + "/picked.png"), picture)) << "the picture has a mark";

    picked[4] = "0,0";
    const vt::Outcome none = vt::view_run(picked);
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "nothing at 0,0\n");

    // Wrong command lines: status 2 and one line.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{file, "--pick", "3,4"}, "--pick: it needs --output"},
        {{file, "--output", "-", "--pick", "3,4"}, "--pick: the line goes to standard output"},
        {{file, "--output", dir + "/x.png", "--pick", "3"}, "--pick"},
        {{file, "--output", dir + "/x.png", "--pick", "-1,2"}, "--pick"},
    };
    for (const Case& c : cases) {
        const vt::Outcome o = vt::view_run(c.args);
        EXPECT_EQ(o.status, 2) << c.args.back() << ": " << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
}

}  // namespace
