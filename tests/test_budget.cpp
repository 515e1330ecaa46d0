// Frames on a budget: which elements a budgeted frame takes, how much bigger
// it draws them and the copies it draws from (plain functions, no window);
// then show() itself, fed input while its full frame is being drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "big_scenes.h"
#include "canvas_detail.h"
#include "gl_calls.h"
#include "viewer_events.h"
#include "xwin.h"

using namespace vorn;

namespace {

// The fed canvas's X server is this program's own (see open_fed_canvas).
::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(10));

// Where run r of n elements cut into m runs starts.
std::size_t start(std::size_t n, std::size_t m, std::size_t r)
{
    return std::size_t((unsigned __int128)r * n / m);
}

struct Sizes {
    std::size_t n, m;
};

class Subset : public ::testing::TestWithParam<Sizes> {};

// One element from each run, in order, the same every time.
TEST_P(Subset, TakesOneElementFromEachRun)
{
    const std::size_t n = GetParam().n, m = GetParam().m;
    std::vector<std::size_t> picked(m);
    detail::pick_subset(n, m, 0, m, picked.data());
    for (std::size_t r = 0; r < m; ++r) {
        ASSERT_GE(picked[r], start(n, m, r)) << "run " << r;
        ASSERT_LT(picked[r], start(n, m, r + 1)) << "run " << r;
        ASSERT_EQ(picked[r], detail::subset_element(n, m, r)) << "run " << r;
    }
    // Picked in pieces, the same elements.
    std::vector<std::size_t> pieces(m);
    for (std::size_t first = 0; first < m; first += 7)
        detail::pick_subset(n, m, first, std::min<std::size_t>(7, m - first), pieces.data() + first);
    EXPECT_EQ(pieces, picked);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Subset,
                         ::testing::Values(Sizes{10, 10}, Sizes{10, 1}, Sizes{1000, 999}, Sizes{1000, 3},
                                           Sizes{1000003, 1000}, Sizes{640 * 480, 640 * 480 / 4}));

// Far past 2^32 elements and runs the arithmetic does not overflow: the
// last run ends at the last element.
TEST(Subset, HugeCounts)
{
    const std::size_t n = std::size_t(5) << 40, m = (std::size_t(1) << 33) + 1;
    for (std::size_t r : {std::size_t(0), m / 2, m - 1}) {
        const std::size_t e = detail::subset_element(n, m, r);
        EXPECT_GE(e, start(n, m, r));
        EXPECT_LT(e, start(n, m, r + 1));
    }
    EXPECT_EQ(start(n, m, m), n);
}

// A scanner writes a 100 x 100 grid row by row; a budget of a tenth takes
// elements from every row (not the first rows only), and not the same
// column of every row (no stripes).
TEST(Subset, SpreadsOverAGridInScanOrder)
{
    const std::size_t side = 100, n = side * side, m = n / 10;
    std::set<std::size_t> rows, columns;
    for (std::size_t r = 0; r < m; ++r) {
        const std::size_t e = detail::subset_element(n, m, r);
        rows.insert(e / side);
        columns.insert(e % side);
    }
    EXPECT_EQ(rows.size(), side);
    EXPECT_EQ(columns.size(), side);
}

TEST(Subset, SplatScaleAndPointSize)
{
    EXPECT_EQ(detail::splat_scale(100, 100), 1.0f);
    EXPECT_EQ(detail::splat_scale(100, 200), 1.0f);
    EXPECT_EQ(detail::splat_scale(100, 0), 1.0f);
    EXPECT_NEAR(detail::splat_scale(1200, 100), 6.0f, 1e-5);  // sqrt(3 x 12)

    struct {
        std::size_t n, m, pixels;
        float size;
    } cases[] = {
        {100, 100, 1000, 1},             // not over budget
        {1200, 100, 100000, 6},          // few points in a big window: sqrt(3 x 12)
        {1200000, 100000, 100000, 3},    // as many as the window's pixels: sqrt(8) rounded
        {100000000, 1000000, 307200, 2}, // 100M points, 1M a frame, 640 x 480: sqrt(2.46) rounded
        {1000000000, 10000000, 307200, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::budget_point_size(c.n, c.m, c.pixels), c.size)
            << c.n << " points, " << c.m << " a frame, " << c.pixels << " pixels";
}

// Two input triangles as setVertices stores them: each its two windings,
// 6 vertices; the second is gathered, its first winding, twice as big about
// its centre.
TEST(Gather, TrianglesScaledAboutTheirCentres)
{
    std::vector<float> v, c, nrm;
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 6; ++k) {
            const float corner[3][3] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
            const int i = k < 3 ? k : (k == 3 ? 1 : k == 4 ? 0 : 2);
            v.insert(v.end(), {corner[i][0] + 10 * t, corner[i][1], corner[i][2] + 1});
            c.insert(c.end(), {0.1f * t, 0.2f, float(k)});
            nrm.insert(nrm.end(), {0, 0, k < 3 ? 1.f : -1.f});
        }
    const std::size_t second[] = {1};
    std::vector<float> ov(9), oc(9), on(9);
    detail::gather_triangles(v.data(), c.data(), nrm.data(), second, 1, 2.0f, ov.data(), oc.data(), on.data());
    // Centre (11, 1, 1): corners twice as far from it.
    const float expected[3][3] = {{9, -1, 1}, {15, -1, 1}, {9, 5, 1}};
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(ov[3 * k + a], expected[k][a]) << "vertex " << k << " axis " << a;
    EXPECT_EQ(oc, std::vector<float>(c.begin() + 18, c.begin() + 27));
    EXPECT_EQ(on, std::vector<float>(nrm.begin() + 18, nrm.begin() + 27));

    // Without normals (wireframe), none are read or written.
    std::vector<float> untouched(9, 7.0f);
    detail::gather_triangles(v.data(), c.data(), nullptr, second, 1, 1.0f, ov.data(), oc.data(),
                             untouched.data());
    EXPECT_EQ(ov, std::vector<float>(v.begin() + 18, v.begin() + 27));
    EXPECT_EQ(untouched, std::vector<float>(9, 7.0f));
}

TEST(Gather, PointsAndScaledSegments)
{
    const std::vector<float> v = {0, 0, 0, 1, 1, 1, 2, 0, 0, 4, 2, 0};
    const std::vector<float> c = {0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1};
    const std::size_t picked[] = {1, 3};
    std::vector<float> ov(6), oc(6);
    detail::gather_points(v.data(), c.data(), picked, 2, ov.data(), oc.data());
    EXPECT_EQ(ov, (std::vector<float>{1, 1, 1, 4, 2, 0}));
    EXPECT_EQ(oc, (std::vector<float>{0, 1, 0, 1, 1, 1}));

    // Segment 1 joins vertices 3 and 2: (4, 2, 0) to (2, 0, 0), middle
    // (3, 1, 0); three times as long.
    const std::vector<unsigned> segments = {0, 1, 3, 2};
    const std::size_t second[] = {1};
    std::vector<float> sv(6), sc(6);
    detail::gather_scaled_segments(v.data(), c.data(), segments.data(), second, 1, 3.0f, sv.data(), sc.data());
    EXPECT_EQ(sv, (std::vector<float>{6, 4, 0, 0, -2, 0}));
    EXPECT_EQ(sc, (std::vector<float>{1, 1, 1, 1, 0, 0}));
}

}  // namespace

// A height field drawn one triangle a call: its full frame is about 200,000
// calls.
// Input that waits when a budgeted frame is shown keeps the full frame from
// starting at all. A timer tick that comes during the full frame waits for
// it; a drag step pushed in the middle of it (at its 1000th call) is shown
// next, on budget, and the rest of that full frame is never drawn. Every
// call reads only the canvas's arrays or the budgeted frame's scratch.
TEST(Viewer, InputDuringTheFullFrameIsShownNext)
{
    vt::open_fed_canvas(200, 150);
    bench::Field f = bench::height_field(100000);
    const std::size_t full_frame = f.tri.size() / 3 * 2;  // one call a winding
    vorn::glout.setVertices(std::move(f.xyz), std::move(f.rgb), std::move(f.tri), DRAW_TRIANGLES);
    vorn::glout.budget(5000);
    detail::draw_limit = 3;

    struct Swap {
        vt::mat4 view;
        std::size_t calls;  // draw calls before it
    };
    std::vector<Swap> swaps;
    std::size_t calls = 0, tick_at = 0, step_at = 0;
    vt::on_swap([&] {
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        swaps.push_back({vt::from_floats(m), calls});
    });
    vt::on_draw([&](const vt::draw_record&) {
        ++calls;
        if (swaps.empty() || calls != swaps.back().calls + 1000)
            return;
        if (swaps.size() == 2) {
            tick_at = calls;
            vt::queue({vt::tick(1)});
        } else if (swaps.size() >= 3 && step_at == 0) {  // 4 unless the tick broke in
            step_at = calls;
            vt::queue({vt::motion(10, 0), vt::closing()});
        }
    });
    ASSERT_TRUE(vt::queue({vt::button(1), vt::motion(10, 0)}));
    // The tick turns the light off: a change, so it has a frame of its own.
    vorn::glout.show([](const vorn::event& ev) {
        if (ev.type == vorn::ev_timer)
            vorn::glout.lighting(false);
        return vorn::handled::pass;
    });
    vt::on_swap(nullptr);
    vt::on_draw(nullptr);
    detail::draw_limit = std::size_t(1) << 27;

    // 0: the first frame (the press and a motion wait), no full frame;
    // 1: the first step; 2: its full frame, the tick notwithstanding;
    // 3: the tick's frame; 4: the second step, pushed during the full frame
    // after 3, whose own full frame the close stops before it starts.
    ASSERT_EQ(swaps.size(), 5u);
    ASSERT_NE(tick_at, 0u);
    ASSERT_NE(step_at, 0u);
    EXPECT_LT(swaps[1].calls - swaps[0].calls, 10u) << "the full first frame was drawn while input waited";
    EXPECT_FALSE(vt::near(swaps[1].view, swaps[0].view, 1e-6)) << "the first step did not turn the scene";
    EXPECT_GE(swaps[2].calls - swaps[1].calls, full_frame) << "frame 2 is not the full frame";
    EXPECT_TRUE(vt::near(swaps[2].view, swaps[1].view, 1e-6));
    EXPECT_TRUE(vt::near(swaps[3].view, swaps[1].view, 1e-6));
    EXPECT_FALSE(vt::near(swaps[4].view, swaps[3].view, 1e-6)) << "the second step did not turn the scene";
    EXPECT_LT(swaps[4].calls - step_at, full_frame / 2)
        << "the full frame went on for " << swaps[4].calls - step_at << " calls after the input came";
    EXPECT_EQ(vt::faults(), "");
}
