// Pictures that explain themselves: vorn-view's colour bar for --color-by
// (the map along the bar, the labels in their boxes, a constant value said
// so, --no-legend), the axes cross only when asked for with --output, and
// eye-dome lighting on by default for clouds, off for meshes. Every
// picture is made by vorn-view with no display and decoded from its PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "OpenGL_lib.h"
#include "colormap.h"
#include "frame.h"
#include "legend.h"
#include "process.h"
#include "view_program.h"

namespace {

using vt::Frame;

// A slope of points, z rising with x: 40 x 30 points.
std::string slope_xyz(float constant_intensity = -1)
{
    std::string s;
    for (int j = 0; j < 30; ++j)
        for (int i = 0; i < 40; ++i) {
            char line[96];
            const float x = float(i) * 0.1f;
            const float y = float(j) * 0.1f;
            const float intensity = constant_intensity >= 0 ? constant_intensity : float(i + j);
            std::snprintf(line, sizeof line, "%g %g %g %g\n", x, y, 0.5f * x, intensity);
            s += line;
        }
    return s;
}

// The range the summary line gives: "coloured by NAME from LOW to HIGH".
bool said_range(const std::string& err, view::Range& range)
{
    const std::size_t from = err.find(" from ");
    const std::size_t to = err.find(" to ", from);
    if (from == std::string::npos || to == std::string::npos)
        return false;
    range.low = std::strtod(err.c_str() + from + 6, nullptr);
    range.high = std::strtod(err.c_str() + to + 4, nullptr);
    return true;
}

int ink_in(const Frame& f, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(f.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(f.width, x1); ++x)
            n += vt::near(f.at(x, y), {255, 255, 255}, 120) ? 1 : 0;
    return n;
}

const float black[3] = {0, 0, 0};

int measure(const std::string& text, int size) { return vorn::glout.text_width(text, size); }

TEST(ViewLegend, TheBarShowsTheMapAndItsRangeInLabels)
{
    const std::string dir = vt::scratch_dir("view-legend");
    vt::write_file(dir + "/slope.xyz", slope_xyz());
    struct Case {
        int width, height;
    } sizes[] = {{640, 480}, {320, 240}};
    for (const Case& c : sizes) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const std::string png = dir + "/bar-" + size + ".png";
        const vt::Outcome o = vt::view_run({dir + "/slope.xyz", "-o", png, "-s", size, "--background", "0,0,0",
                                            "--color-by", "intensity", "--colormap", "turbo"});
        ASSERT_EQ(o.status, 0) << o.err;
        view::Range range;
        ASSERT_TRUE(said_range(o.err, range)) << o.err;
        const Frame f = vt::load_png(png);
        ASSERT_EQ(f.width, c.width);
        const view::Legend l =
            view::make_legend("intensity", range, view::Colormap::turbo, c.width, c.height, black, measure);
        // The map, sampled down the bar: turbo from its top (high) to its bottom.
        for (int row = 0; row < l.height; row += 7) {
            float rgb[3];
            view::colormap_rgb(view::Colormap::turbo, 1 - double(row) / (l.height - 1), rgb);
            const vt::rgb want = {int(std::lround(rgb[0] * 255)), int(std::lround(rgb[1] * 255)),
                                  int(std::lround(rgb[2] * 255))};
            const vt::rgb got = f.at(l.x + l.width / 2, l.y + row);
            EXPECT_TRUE(vt::near(got, want, 0)) << "row " << row << ": " << got.r << "," << got.g << "," << got.b
                                                << "; see " << vt::keep(f, "legend-" + size);
        }
        // The labels: the name above, the ends beside; white on black,
        // legible at the thumbnail's size.
        ASSERT_EQ(l.labels.size(), 3u);
        EXPECT_GE(l.text_size, 11);
        for (const view::LegendText& t : l.labels) {
            const int w = vorn::glout.text_width(t.text, l.text_size);
            const int h = vorn::glout.text_height(l.text_size);
            EXPECT_GT(ink_in(f, t.x, t.y, t.x + w, t.y + h), 3 * int(t.text.size())) << t.text << "; see "
                                                                                     << vt::keep(f, "legend-" + size);
        }
        EXPECT_NE(l.labels[1].text, l.labels[2].text);

        // --no-legend: the same picture without them: the bar's place is
        // background.
        const std::string bare = dir + "/bare-" + size + ".png";
        const vt::Outcome b = vt::view_run({dir + "/slope.xyz", "-o", bare, "-s", size, "--background", "0,0,0",
                                            "--color-by", "intensity", "--colormap", "turbo", "--no-legend"});
        ASSERT_EQ(b.status, 0) << b.err;
        const Frame g = vt::load_png(bare);
        EXPECT_EQ(vt::count_lit(g, l.x, l.y, l.x + l.width, l.y + l.height), 0) << vt::keep(g, "no-legend-" + size);
    }
}

// A value that is the same everywhere: the bar says so, and so does the
// summary line.
TEST(ViewLegend, AConstantValueSaysSo)
{
    const std::string dir = vt::scratch_dir("view-legend-constant");
    vt::write_file(dir + "/flat.xyz", slope_xyz(7));
    const vt::Outcome o = vt::view_run({dir + "/flat.xyz", "-o", dir + "/flat.png", "--background", "0,0,0",
                                        "--color-by", "intensity"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("intensity is 7 at every point"), std::string::npos) << o.err;
    view::Range range;
    range.low = range.high = 7;
    range.constant = true;
    const view::Legend l = view::make_legend("intensity", range, view::Colormap::viridis, 640, 480, black, measure);
    ASSERT_EQ(l.labels.size(), 1u);
    EXPECT_EQ(l.labels[0].text, "intensity = 7 everywhere");
    const Frame f = vt::load_png(dir + "/flat.png");
    const int w = vorn::glout.text_width(l.labels[0].text, l.text_size);
    EXPECT_GT(ink_in(f, l.labels[0].x, l.labels[0].y, l.labels[0].x + w, l.labels[0].y + vorn::glout.text_height(l.text_size)),
              40)
        << vt::keep(f, "legend-constant");
}

// The axes cross: in an --output picture only with --axes, in its corner.
// Eye-dome lighting: on by default for a cloud (its picture differs from
// --edl 0), off for a mesh (the same as --edl 0).
TEST(ViewLegend, AxesWhenAskedAndEyeDomeLightingForClouds)
{
    const std::string dir = vt::scratch_dir("view-axes-edl");
    vt::write_file(dir + "/slope.xyz", slope_xyz());
    vt::write_file(dir + "/tri.ply",
                   "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                   "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
                   "0 0 0\n1 0 0\n1 1 0.5\n0 1 0.2\n3 0 1 2\n3 0 2 3\n");
    const auto picture = [&](const std::string& file, const std::vector<std::string>& more, const std::string& name) {
        std::vector<std::string> args = {dir + "/" + file, "-o", dir + "/" + name + ".png", "-q", "--background",
                                         "0,0,0", "--turn", "40,30"};
        args.insert(args.end(), more.begin(), more.end());
        const vt::Outcome o = vt::view_run(args);
        EXPECT_EQ(o.status, 0) << o.err;
        return vt::load_png(dir + "/" + name + ".png");
    };
    const Frame plain = picture("slope.xyz", {}, "plain");
    const Frame with_axes = picture("slope.xyz", {"--axes"}, "axes");
    // The corner, bottom left: reddish, greenish and bluish arms only with
    // --axes (the cloud is grey).
    const auto coloured = [](const Frame& f, int channel) {
        int n = 0;
        for (int y = f.height - 90; y < f.height; ++y)
            for (int x = 0; x < 90; ++x) {
                const vt::rgb p = f.at(x, y);
                const int c[3] = {p.r, p.g, p.b};
                n += c[channel] > 100 && 2 * c[channel] > 3 * c[(channel + 1) % 3] && 2 * c[channel] > 3 * c[(channel + 2) % 3];
            }
        return n;
    };
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(coloured(plain, channel), 0) << "channel " << channel << "; see " << vt::keep(plain, "no-axes");
        EXPECT_GT(coloured(with_axes, channel), 5) << "channel " << channel << "; see " << vt::keep(with_axes, "axes");
    }

    const Frame no_edl = picture("slope.xyz", {"--edl", "0"}, "edl-0");
    EXPECT_GT(vt::differing(plain, no_edl, 8), 50) << vt::keep(plain, "edl-default") << " " << vt::keep(no_edl, "edl-0");
    const Frame strong = picture("slope.xyz", {"--edl", "5"}, "edl-5");
    EXPECT_GT(vt::differing(strong, no_edl, 8), vt::differing(plain, no_edl, 8)) << vt::keep(strong, "edl-5");
    EXPECT_TRUE(vt::same(picture("tri.ply", {}, "mesh"), picture("tri.ply", {"--edl", "0"}, "mesh-edl-0")));
    const vt::Outcome bad = vt::view_run({dir + "/slope.xyz", "-o", dir + "/x.png", "--edl", "11"});
    EXPECT_EQ(bad.status, 2) << bad.err;
}

}  // namespace
