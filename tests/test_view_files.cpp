// vorn-view with several files on one command line: two LAS tiles against
// the one file that holds both, pixel for pixel; a mesh and a cloud in one
// fit; --color-by over one range, a file without the value in its own
// colours; the digit keys showing and hiding each file in a real window
// (on an X server of the test's own), the views on F1, F2, F3, the title;
// a second file that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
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
using vt::lines;
using vt::view_run;
using vt::write_file;

const double patience_s = 10;

::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(patience_s));

// A point of a LAS file: its coordinates in thousandths of a unit (the
// files' scale) from (500000, 4000000, 0), its intensity and colour.
struct Point {
    std::int64_t x, y, z;
    std::uint16_t intensity;
    std::uint16_t rgb[3];
};

// A LAS 1.2 file of the points in format 0 (intensity only) or 2 (16-bit
// RGB), scale 0.001, its header offset `offset` (whole thousandths
// of a unit apart from the points' origin above) and bounds those of the
// points.
std::string las(const std::vector<Point>& points, unsigned format, const double offset[3])
{
    const std::size_t header = 227;
    const std::size_t record = format == 2 ? 26 : 20;
    std::string h(header, '\0');
    std::memcpy(&h[0], "LASF", 4);
    h[24] = 1;
    h[25] = 2;
    auto set = [&h](std::size_t at, auto v) { std::memcpy(&h[at], &v, sizeof v); };
    set(94, std::uint16_t(header));
    set(96, std::uint32_t(header));
    set(104, std::uint8_t(format));
    set(105, std::uint16_t(record));
    set(107, std::uint32_t(points.size()));
    const double scale = 0.001;
    const double base[3] = {500000, 4000000, 0};
    // The stored integers: the points' thousandths less the offset's.
    std::int64_t shift[3];
    for (std::size_t k = 0; k < 3; ++k) {
        set(131 + 8 * k, scale);
        set(155 + 8 * k, offset[k]);
        shift[k] = std::llround((offset[k] - base[k]) * 1000);
    }
    double low[3] = {1e300, 1e300, 1e300};
    double high[3] = {-1e300, -1e300, -1e300};
    std::string body;
    for (const Point& p : points) {
        const std::int64_t at[3] = {p.x, p.y, p.z};
        std::string r(record, '\0');
        for (std::size_t k = 0; k < 3; ++k) {
            const auto q = std::int32_t(at[k] - shift[k]);
            std::memcpy(&r[4 * k], &q, sizeof q);
            const double c = q * scale + offset[k];
            low[k] = std::min(low[k], c);
            high[k] = std::max(high[k], c);
        }
        std::memcpy(&r[12], &p.intensity, 2);
        if (format == 2)
            std::memcpy(&r[20], p.rgb, 6);
        body += r;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        set(179 + 16 * k, high[k]);
        set(187 + 16 * k, low[k]);
    }
    return h + body;
}

// A survey of 100,000 points over 2 km by 1 km, to the millimetre, in a
// fixed pseudo-random order.
std::vector<Point> survey()
{
    std::vector<Point> points(100000);
    std::uint64_t state = 12345;
    auto next = [&state](std::uint64_t range) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::int64_t((state >> 33) % range);
    };
    for (Point& p : points) {
        p.x = next(2000000);
        p.y = next(1000000);
        p.z = 100000 + next(50000);
        p.intensity = std::uint16_t(next(4000));
        for (std::uint16_t& c : p.rgb)
            c = std::uint16_t(256 + next(65280));
    }
    return points;
}

// The picture of these files with no display server, and the run's
// standard error.
Frame picture(const std::string& png, std::vector<std::string> args, std::string* err = nullptr)
{
    args.insert(args.end(), {"-o", png});
    const vt::Outcome o = view_run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    if (err)
        *err = o.err;
    return vt::load_png(png);
}

// Two tiles of one survey, split at x = 1 km, show exactly what the one
// file holding both shows: the same floats (one origin, as the one file's),
// the same greys of intensity (one range), the same point size and fit.
TEST(ViewFiles, TwoLasTilesAreTheirOneFile)
{
    const std::string dir = vt::scratch_dir("view-files-tiles");
    std::vector<Point> points = survey();
    const auto east = std::stable_partition(points.begin(), points.end(), [](const Point& p) { return p.x < 1000000; });
    const std::vector<Point> west_tile(points.begin(), east);
    const std::vector<Point> east_tile(east, points.end());
    const double survey_offset[3] = {500000, 4000000, 0};
    const double own_offset[3] = {501000, 4000500, 100};  // the east tile's, where a writer gives each its own
    struct Case {
        const char* what;
        unsigned format;
        const double* east_offset;
    };
    const Case cases[] = {
        {"one header offset, intensity in grey", 0, survey_offset},
        {"offsets of their own, RGB", 2, own_offset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir + "/all.las", las(points, c.format, survey_offset));
        write_file(dir + "/west.las", las(west_tile, c.format, survey_offset));
        write_file(dir + "/east.las", las(east_tile, c.format, c.east_offset));
        const Frame one = picture(dir + "/one.png", {dir + "/all.las", "-q"});
        const Frame two = picture(dir + "/two.png", {dir + "/west.las", dir + "/east.las", "-q"});
        ASSERT_FALSE(one.empty());
        EXPECT_GT(one.width * one.height - vt::count(one, {51, 51, 51}, 0), 10000) << vt::keep(one, "one_file");
        EXPECT_EQ(vt::differing(one, two, 0), 0) << vt::keep(one, "one_file") << " vs " << vt::keep(two, "two_tiles");
    }
}

// A triangle (red, lit) and a cloud of green points two units to its
// right: one fit, so the points are beside the triangle, not on it, and
// both fill the picture together.
const char* const triangle_obj = "mtllib red.mtl\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const char* const red_mtl = "newmtl red\nKd 1 0 0\n";
const char* const green_xyz = "3 0 0 0 255 0\n3.5 0.5 0 0 255 0\n4 1 0 0 255 0\n";

bool reddish(vt::rgb p) { return p.r > 40 && p.g == 0 && p.b == 0; }
bool green(vt::rgb p) { return p.r == 0 && p.g == 255 && p.b == 0; }

// The columns where pixels of a kind are, lowest and highest; {-1, -1} for none.
std::pair<int, int> columns(const Frame& f, const std::function<bool(vt::rgb)>& kind)
{
    std::pair<int, int> span = {-1, -1};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (kind(f.at(x, y))) {
                span.first = span.first < 0 ? x : std::min(span.first, x);
                span.second = std::max(span.second, x);
            }
    return span;
}

TEST(ViewFiles, AMeshAndACloudInOneFit)
{
    const std::string dir = vt::scratch_dir("view-files-mixed");
    write_file(dir + "/red.mtl", red_mtl);
    write_file(dir + "/triangle.obj", triangle_obj);
    write_file(dir + "/cloud.xyz", green_xyz);
    std::string err;
    const Frame f = picture(dir + "/both.png",
                            {dir + "/triangle.obj", dir + "/cloud.xyz", "--background", "0,0,0", "--point-size", "3"}, &err);
    ASSERT_FALSE(f.empty());
    const auto mesh = columns(f, reddish);
    const auto cloud = columns(f, green);
    ASSERT_GE(mesh.first, 0) << "no red triangle; see " << vt::keep(f, "mixed");
    ASSERT_GE(cloud.first, 0) << "no green points; see " << vt::keep(f, "mixed");
    // The triangle 1 unit wide from x = 0, the points from x = 3 to 4: the
    // points start two triangle widths right of its right edge, and the
    // whole spans 4 of its widths.
    const double width = mesh.second - mesh.first;
    EXPECT_NEAR((cloud.first - mesh.second) / width, 2, 0.1) << vt::keep(f, "mixed");
    EXPECT_NEAR((cloud.second - mesh.first) / width, 4, 0.1) << vt::keep(f, "mixed");
    // Fitted together: the span of both fills the picture's narrower side
    // about as one model's does (90%, less the points' half size).
    EXPECT_GT(cloud.second - mesh.first, 0.8 * f.height) << vt::keep(f, "mixed");
    // One summary line a file.
    const std::vector<std::string> said = lines(err);
    ASSERT_EQ(said.size(), 2U) << err;
    EXPECT_EQ(said[0].compare(0, 44, "vorn-view: triangle.obj: 3 vertices, 1 trian"), 0) << err;
    EXPECT_EQ(said[1].compare(0, 30, "vorn-view: cloud.xyz: 3 points"), 0) << err;
}

// --color-by over two clouds and a mesh: the clouds are painted over ONE
// range, that of both (their picture is that of one file holding both
// clouds); the mesh, which has no such value, keeps its red, and its line
// says so.
TEST(ViewFiles, ColourByOneRangeOverEveryFileThatHasTheValue)
{
    const std::string dir = vt::scratch_dir("view-files-colour");
    write_file(dir + "/red.mtl", red_mtl);
    write_file(dir + "/triangle.obj", triangle_obj);
    const std::string low = "3 0 0 10\n3.2 0.2 0 20\n";
    const std::string high = "3.6 0.6 0 30\n4 1 0 40\n";
    write_file(dir + "/low.xyz", low);
    write_file(dir + "/high.xyz", high);
    write_file(dir + "/both.xyz", low + high);
    const std::vector<std::string> look = {"-c", "intensity", "--background", "0,0,0", "--point-size", "3",
                                           "--no-legend"};
    auto with = [&look](std::vector<std::string> files) {
        files.insert(files.end(), look.begin(), look.end());
        return files;
    };
    std::string err;
    const Frame three = picture(dir + "/three.png", with({dir + "/triangle.obj", dir + "/low.xyz", dir + "/high.xyz"}), &err);
    const Frame two = picture(dir + "/two.png", with({dir + "/triangle.obj", dir + "/both.xyz"}));
    EXPECT_EQ(vt::differing(three, two, 0), 0) << vt::keep(three, "two_clouds") << " vs " << vt::keep(two, "one_cloud");
    // Viridis's ends: the lowest value of one file, the highest of the other.
    EXPECT_EQ(vt::count(three, {0x44, 0x01, 0x54}, 0), 9) << vt::keep(three, "two_clouds");
    EXPECT_EQ(vt::count(three, {0xfd, 0xe7, 0x25}, 0), 9) << vt::keep(three, "two_clouds");
    EXPECT_GT(columns(three, reddish).first, -1) << "the triangle lost its red; see " << vt::keep(three, "two_clouds");
    const std::vector<std::string> said = lines(err);
    ASSERT_EQ(said.size(), 3U) << err;
    EXPECT_NE(said[0].find("triangle.obj: 3 vertices, 1 triangle, loaded in "), std::string::npos) << err;
    EXPECT_EQ(said[0].substr(said[0].rfind(" s,") + 2), ", no intensity: own colours") << err;
    for (const std::size_t i : {1, 2})
        EXPECT_NE(said[i].find("coloured by intensity from 10 to 40 (viridis)"), std::string::npos) << err;
}

// A second file that cannot be shown: its one line, status 1, no picture.
TEST(ViewFiles, ASecondFileThatFails)
{
    const std::string dir = vt::scratch_dir("view-files-fail");
    write_file(dir + "/red.mtl", red_mtl);
    write_file(dir + "/triangle.obj", triangle_obj);
    write_file(dir + "/bad.las", "LASX" + std::string(300, '\0'));
    struct Case {
        const char* file;
        std::string reason;
    };
    const Case cases[] = {
        {"missing.ply", "No such file or directory"},
        {"bad.las", "not a LAS file (no LASF signature)"},
    };
    for (const Case& c : cases) {
        const std::string png = dir + "/out.png";
        const vt::Outcome o = view_run({dir + "/triangle.obj", dir + "/" + c.file, "-o", png});
        EXPECT_EQ(o.status, 1) << c.file;
        EXPECT_EQ(o.err, "vorn-view: " + dir + "/" + c.file + ": " + c.reason + "\n");
        EXPECT_FALSE(vt::exists(png)) << c.file;
    }
}

using Viewer = vt::ViewWindow;


// 1 hides the first file and shows it again, 2 the second; the window's
// picture before, after 1, after 1 again. F1 is then the front view, which
// the digits no longer give. The title names both files.
TEST(ViewFiles, DigitKeysShowAndHideEachFile)
{
    ASSERT_FALSE(vt::view_program().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-files-keys");
    write_file(dir + "/red.mtl", red_mtl);
    write_file(dir + "/triangle.obj", triangle_obj);
    write_file(dir + "/cloud.xyz", green_xyz);
    Viewer v({dir + "/triangle.obj", dir + "/cloud.xyz", "-q", "--background", "0,0,0", "--point-size", "3"}, dir);
    ASSERT_NE(v.window(), 0UL);
    auto has = [](const Frame& f, const std::function<bool(vt::rgb)>& kind) { return columns(f, kind).first >= 0; };
    const Frame start = v.wait_for("both", [&](const Frame& f) { return has(f, reddish) && has(f, green); });
    EXPECT_EQ(vt::net_wm_name(v.window()), "vorn-view: triangle.obj, cloud.xyz");
    struct Step {
        const char* key;
        bool mesh, cloud;  // shown after it
    };
    const Step steps[] = {{"1", false, true}, {"1", true, true}, {"2", true, false}, {"2", true, true}};
    for (const Step& s : steps) {
        v.input({"key", s.key});
        const std::string name = std::string("after_") + s.key + (s.mesh && s.cloud ? "_again" : "");
        const Frame f = v.wait_for(name, [&](const Frame& f) {
            return has(f, reddish) == s.mesh && has(f, green) == s.cloud && (!s.mesh || !s.cloud || vt::same(f, start));
        });
        // What stays shown is drawn as it was.
        if (!s.mesh) {
            EXPECT_EQ(vt::count(f, {0, 255, 0}, 0), vt::count(start, {0, 255, 0}, 0)) << vt::keep(f, name);
        }
    }
    // Turned away, then F1: the front view again.
    const std::string w = std::to_string(v.window());
    v.input({"mousemove", "--window", w, "200", "300", "mousedown", "1", "mousemove", "--window", w, "260", "300",
             "mouseup", "1"});
    v.wait_for("turned", [&](const Frame& f) { return vt::differing(f, start, 2) > 20; });
    v.input({"key", "F1"});
    v.wait_for("front_again", [&](const Frame& f) { return vt::same(f, start); });
    v.input({"key", "q"});
    EXPECT_EQ(v.program().wait(patience_s), 0);
    EXPECT_EQ(v.program().err(), "");
}

}  // namespace
