// Frames drawn in batches: the plan of draw calls for counts GL cannot take
// in one call (2^31 indices and more), which segments are gathered, and real
// frames drawn in batches (the limit lowered so that small scenes need many
// calls) against the same frames drawn in one call, pixel for pixel, with
// every call's range checked.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <SDL_opengl.h>

#include "canvas_detail.h"
#include "canvas_probe.h"
#include "frame.h"
#include "gl_calls.h"

using namespace vorn;
using detail::draw_call;
using detail::primitive;

namespace {

using floats = std::vector<float>;
using uints = std::vector<unsigned>;

std::vector<draw_call> plan(primitive shape, std::size_t count, std::size_t vertices,
                            const unsigned* indices, std::size_t limit)
{
    std::vector<draw_call> calls;
    detail::plan_draws(shape, count, vertices, indices, limit,
                       [&](const draw_call& c) { calls.push_back(c); });
    return calls;
}

std::size_t unit_of(primitive s)
{
    return s == primitive::triangles ? 3 : s == primitive::segments ? 2 : 1;
}

// The calls draw the whole primitives among `count` elements, in order, each
// call a whole number of primitives that GL can count and no call over `limit`.
testing::AssertionResult covers(const std::vector<draw_call>& calls, primitive shape,
                                std::size_t count, std::size_t limit)
{
    const std::size_t unit = unit_of(shape);
    std::size_t next = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const draw_call& c = calls[i];
        if (c.first != next)
            return testing::AssertionFailure() << "call " << i << " starts at " << c.first
                                               << ", expected " << next;
        if (c.count % unit != 0 || c.count > limit || c.count > std::size_t(INT_MAX) ||
            (c.count == 0 && calls.size() > 1))
            return testing::AssertionFailure() << "call " << i << " draws " << c.count;
        next += c.count;
    }
    if (next != count / unit * unit)
        return testing::AssertionFailure() << "the calls draw " << next << " elements of " << count;
    return testing::AssertionSuccess();
}

TEST(Plan, CountsGLCannotTakeAreSplit)
{
    const std::size_t limit = std::size_t(1) << 27;  // the canvas's own
    ASSERT_EQ(detail::draw_limit, limit);
    const std::size_t two31 = std::size_t(1) << 31;
    struct Case {
        const char* name;
        primitive shape;
        std::size_t count;
        std::size_t calls;
        draw_call::kind_t kind;
    } cases[] = {
        {"2^31 indices of segments", primitive::segments, two31, 16, draw_call::elements},
        {"2^31 + 1 indices, the last unpaired", primitive::segments, two31 + 1, 16,
         draw_call::elements},
        {"2^32 + 6 indices", primitive::segments, 2 * two31 + 6, 33, draw_call::elements},
        {"2^31 points", primitive::points, two31, 16, draw_call::arrays},
        {"3 * 2^30 triangle vertices", primitive::triangles, 3 * (two31 / 2), 25,
         draw_call::arrays},
        {"one past the limit", primitive::points, limit + 1, 2, draw_call::arrays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Segments over 1000 vertices: their indices are never read.
        const std::vector<draw_call> calls = plan(c.shape, c.count, 1000, nullptr, limit);
        EXPECT_TRUE(covers(calls, c.shape, c.count, limit));
        EXPECT_EQ(calls.size(), c.calls);
        for (const draw_call& call : calls)
            EXPECT_EQ(call.kind, c.kind);
    }
}

// Which scenes have triangles long against the scene (the renderer is let
// catch up while they are drawn): fans from a centre and slivers across a
// part are; a fine grid, however big, is not; a scene of one triangle is.
TEST(Plan, LongTrianglesAreToldFromFineOnes)
{
    auto expanded = [](const std::vector<float>& xyz, const std::vector<unsigned>& tri) {
        std::vector<float> v, c, n;
        detail::expand_triangles(xyz, std::vector<float>(xyz.size(), 1.0f), tri, v, c, n);
        return v;
    };
    // A grid of side x side squares in the unit square, two triangles each.
    auto grid = [&](int side) {
        std::vector<float> xyz;
        std::vector<unsigned> tri;
        for (int j = 0; j <= side; ++j)
            for (int i = 0; i <= side; ++i)
                xyz.insert(xyz.end(), {float(i) / float(side), float(j) / float(side), 0});
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const unsigned a = unsigned(j * (side + 1) + i);
                const unsigned b = a + unsigned(side + 1);
                tri.insert(tri.end(), {a, a + 1, b, a + 1, b + 1, b});
            }
        return expanded(xyz, tri);
    };
    // A fan of 1000 triangles about the origin.
    std::vector<float> fan_xyz = {0, 0, 0};
    std::vector<unsigned> fan;
    for (unsigned k = 0; k <= 1000; ++k) {
        const double a = 6.283185307 * k / 1000;
        fan_xyz.insert(fan_xyz.end(), {float(std::cos(a)), float(std::sin(a)), 0});
        if (k > 0)
            fan.insert(fan.end(), {0, k, k + 1});
    }
    // Slivers: 1000 strips across a plate, each a thousandth of it wide.
    std::vector<float> sliver_xyz;
    std::vector<unsigned> slivers;
    for (unsigned k = 0; k <= 1000; ++k)
        sliver_xyz.insert(sliver_xyz.end(), {float(k) / 1000, 0, 0, float(k) / 1000, 1, 0});
    for (unsigned k = 0; k < 1000; ++k)
        slivers.insert(slivers.end(), {2 * k, 2 * k + 2, 2 * k + 1});
    const struct {
        const char* name;
        std::vector<float> vertices;
        bool long_ones;
    } cases[] = {
        {"fine grid", grid(300), false},
        {"coarse grid", grid(4), true},
        {"fan", expanded(fan_xyz, fan), true},
        {"slivers", expanded(sliver_xyz, slivers), true},
        {"one triangle", expanded({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}), true},
        {"no triangles", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::long_triangles(c.vertices), c.long_ones) << c.name;
}

TEST(Plan, SceneWithinTheLimitIsOneCallAsBefore)
{
    // Whole triangles: the limit is not a multiple of 3.
    for (std::size_t count : {std::size_t(0), std::size_t(6), (std::size_t(1) << 27) / 6 * 6}) {
        SCOPED_TRACE(count);
        const auto tri = plan(primitive::triangles, count, count, nullptr, std::size_t(1) << 27);
        ASSERT_EQ(tri.size(), 1u);
        EXPECT_EQ(tri[0].kind, draw_call::arrays);
        EXPECT_EQ(tri[0].first, 0u);
        EXPECT_EQ(tri[0].count, count);
        const auto pts = plan(primitive::points, count, count, nullptr, std::size_t(1) << 27);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0].kind, draw_call::elements);
        EXPECT_EQ(pts[0].count, count);
    }
    // Five indices make two segments.
    const uints five = {0, 1, 1, 2, 2};
    const auto seg = plan(primitive::segments, 5, 3, five.data(), 4);
    ASSERT_EQ(seg.size(), 1u);
    EXPECT_EQ(seg[0].kind, draw_call::elements);
    EXPECT_EQ(seg[0].count, 4u);
    // No whole segment, over vertices past the limit: one empty call.
    const auto none = plan(primitive::segments, 1, 100, five.data(), 4);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].kind, draw_call::elements);
    EXPECT_EQ(none[0].count, 0u);
}

TEST(Plan, SegmentsReachingPastTheLimitAreGathered)
{
    // Limit 8: runs of 8 indices; the second names vertex 50.
    const uints idx = {0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 50, 4, 5, 6, 7, 1, 2, 3, 4, 9};
    const auto calls = plan(primitive::segments, idx.size(), 60, idx.data(), 8);
    ASSERT_TRUE(covers(calls, primitive::segments, idx.size(), 8));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, draw_call::elements);
    EXPECT_EQ(calls[1].kind, draw_call::gathered);
    EXPECT_EQ(calls[1].first, 8u);
    EXPECT_EQ(calls[2].kind, draw_call::elements);

    // Past the scratch arrays' room: runs of gather_room indices, the near
    // ones joined up to the limit, the far ones gathered one run at a time.
    const std::size_t limit = 5 * detail::gather_room / 2;
    uints many(11 * detail::gather_room);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = unsigned(i % 1000);
    many[4 * detail::gather_room + 7] = unsigned(limit);      // run 4
    many[5 * detail::gather_room] = unsigned(limit + 1);      // run 5
    many[9 * detail::gather_room - 1] = unsigned(3 * limit);  // run 8
    const auto big = plan(primitive::segments, many.size(), 4 * limit, many.data(), limit);
    ASSERT_TRUE(covers(big, primitive::segments, many.size(), limit));
    std::vector<std::size_t> gathered_runs;
    for (const draw_call& c : big) {
        bool far = false;
        for (std::size_t i = c.first; i < c.first + c.count; ++i)
            far = far || many[i] >= limit;
        if (c.kind == draw_call::gathered) {
            EXPECT_LE(c.count, detail::gather_room);
            EXPECT_EQ(c.first % detail::gather_room, 0u);
            EXPECT_TRUE(far) << "a gathered call at " << c.first << " reaches nothing far";
            gathered_runs.push_back(c.first / detail::gather_room);
        } else {
            EXPECT_EQ(c.kind, draw_call::elements);
            EXPECT_FALSE(far) << "the call at " << c.first << " reaches past the limit";
        }
    }
    EXPECT_EQ(gathered_runs, (std::vector<std::size_t>{4, 5, 8}));
    // Runs 0-1, 2-3, 6-7 and 9-10 joined two by two.
    EXPECT_EQ(big.size(), 7u);
}

TEST(Plan, GatherCopiesTheNamedVerticesInOrder)
{
    const floats xyz = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const floats rgb = {.0f, .1f, .2f, .3f, .4f, .5f, .6f, .7f, .8f, .9f, 1, 1};
    const uints idx = {3, 0, 2, 2};
    floats v(12, -1), c(12, -1);
    detail::gather_segments(xyz.data(), rgb.data(), idx.data(), idx.size(), v.data(), c.data());
    EXPECT_EQ(v, floats({9, 10, 11, 0, 1, 2, 6, 7, 8, 6, 7, 8}));
    EXPECT_EQ(c, floats({.9f, 1, 1, .0f, .1f, .2f, .6f, .7f, .8f, .6f, .7f, .8f}));
}

// One window; the scene 6 units in front of the viewer.
class Batches : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        glout.open(160, 120);
        glout.translate_abs(0, 0, -6);
        glout.rotate_abs_OC(-35, 20, 0);
    }
    void TearDown() override { detail::draw_limit = std::size_t(1) << 27; }
};

struct Scene {
    const char* name;
    DrawMode mode;
    floats xyz, rgb;
    uints idx;
};

// A wavy 12 x 12 grid with two triangles per square (288 triangles), and a
// square in front of part of it that hides some of its edges.
Scene surface(DrawMode mode)
{
    Scene s{mode == DRAW_WIREFRAME ? "wireframe" : "triangles", mode, {}, {}, {}};
    const int n = 13;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const float x = -2 + 4.0f * c / (n - 1), y = -2 + 4.0f * r / (n - 1);
            s.xyz.insert(s.xyz.end(), {x, y, 0.3f * std::sin(2 * x) * std::cos(3 * y)});
            s.rgb.insert(s.rgb.end(), {0.5f + x / 5, 0.5f + y / 5, 0.6f});
        }
    for (unsigned r = 0; r + 1 < unsigned(n); ++r)
        for (unsigned c = 0; c + 1 < unsigned(n); ++c) {
            const unsigned a = r * n + c, b = a + 1, d = a + n, e = d + 1;
            s.idx.insert(s.idx.end(), {a, b, e, a, e, d});
        }
    const unsigned k = unsigned(s.xyz.size() / 3);
    s.xyz.insert(s.xyz.end(), {-1, -1, 1, 0.5f, -1, 1, 0.5f, 0.5f, 1, -1, 0.5f, 1});
    s.rgb.insert(s.rgb.end(), {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0});
    s.idx.insert(s.idx.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
    return s;
}

// 60 vertices round a circle, each joined to the ones 7 and 23 places on:
// long segments between vertices far apart in the array.
Scene star()
{
    Scene s{"lines", DRAW_LINES, {}, {}, {}};
    const int n = 60;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * i / n;
        s.xyz.insert(s.xyz.end(), {2 * std::cos(a), 2 * std::sin(a), 0.2f * std::sin(3 * a)});
        s.rgb.insert(s.rgb.end(), {float(i % 3) / 2, float(i % 5) / 4, float(i % 7) / 6});
    }
    for (unsigned i = 0; i < unsigned(n); ++i)
        s.idx.insert(s.idx.end(), {i, (i + 7) % n, (i + 23) % n, i});
    s.idx.push_back(3);  // unpaired
    return s;
}

Scene cloud()
{
    Scene s{"points", DRAW_POINTS, {}, {}, {}};
    for (int i = 0; i < 400; ++i) {
        const float t = float(i) * 0.37f;
        s.xyz.insert(s.xyz.end(), {2 * std::sin(t), 1.5f * std::cos(1.3f * t), std::sin(0.7f * t)});
        s.rgb.insert(s.rgb.end(), {0.3f + float(i % 8) / 10, 1, 0.2f + float(i % 5) / 6});
    }
    return s;
}

vt::Frame frame_of(const Scene& s)
{
    glout.setVertices(s.xyz, s.rgb, s.idx, s.mode);
    vt::forget_draw_calls();
    glout.refresh();
    return vt::last_frame();
}

TEST_F(Batches, SceneWithinTheLimitIsOneCallFromTheBuffersAsBefore)
{
    glout.lighting(true);
    for (const Scene& s : {surface(DRAW_TRIANGLES), surface(DRAW_WIREFRAME), star(), cloud()}) {
        SCOPED_TRACE(s.name);
        frame_of(s);
        const std::vector<vt::draw_record>& calls = vt::draw_calls();
        EXPECT_EQ(vt::faults(), "");
        ASSERT_EQ(calls.size(), s.mode == DRAW_WIREFRAME ? 2u : 1u);
        for (const vt::draw_record& c : calls) {
            EXPECT_EQ(c.vertices, canvas_probe::vertices().data());
            if (s.mode == DRAW_TRIANGLES || s.mode == DRAW_WIREFRAME) {
                EXPECT_FALSE(c.indexed);
                EXPECT_EQ(c.first, 0);
                EXPECT_EQ(std::size_t(c.count), canvas_probe::vertices().size() / 3);
            } else {
                EXPECT_TRUE(c.indexed);
                EXPECT_EQ(c.indices, canvas_probe::indices().data());
                const std::size_t n = canvas_probe::indices().size();
                EXPECT_EQ(std::size_t(c.count), s.mode == DRAW_LINES ? n / 2 * 2 : n);
            }
        }
    }
    glout.lighting(false);
}

TEST_F(Batches, BatchedFramesMatchTheFrameOfOneCall)
{
    glout.lighting(true);
    // Limits that split each scene into many calls (7 and 16 gather most
    // segments; 100 draws them straight from the index array in batches).
    for (const Scene& s : {surface(DRAW_TRIANGLES), surface(DRAW_WIREFRAME), star(), cloud()}) {
        detail::draw_limit = std::size_t(1) << 27;
        const vt::Frame whole = frame_of(s);
        ASSERT_GT(vt::count_lit(whole), s.mode == DRAW_POINTS ? 300 : 1000) << s.name;
        for (std::size_t limit : {7, 16, 100}) {
            SCOPED_TRACE(std::string(s.name) + ", limit " + std::to_string(limit));
            detail::draw_limit = limit;
            const vt::Frame batched = frame_of(s);
            const std::vector<vt::draw_record>& calls = vt::draw_calls();
            EXPECT_EQ(vt::faults(), "");
            EXPECT_GT(calls.size(), s.mode == DRAW_WIREFRAME ? 2u : 1u);
            std::size_t drawn = 0;
            bool edges_begun = false;
            for (const vt::draw_record& c : calls) {
                EXPECT_LE(std::size_t(c.count), limit);
                EXPECT_LT(c.highest, limit) << "a call reaches past the limit";
                drawn += std::size_t(c.count);
                // Wireframe: every black fill (colour array off) before any edge.
                if (s.mode == DRAW_WIREFRAME) {
                    EXPECT_FALSE(edges_begun && c.colors == nullptr) << "a fill after an edge";
                    edges_begun = edges_begun || c.colors != nullptr;
                }
            }
            // Six vertices per triangle, drawn twice in the wireframe.
            const std::size_t elements = s.mode == DRAW_LINES       ? s.idx.size() / 2 * 2
                                         : s.mode == DRAW_POINTS    ? s.xyz.size() / 3
                                         : s.mode == DRAW_WIREFRAME ? 12 * (s.idx.size() / 3)
                                                                    : 6 * (s.idx.size() / 3);
            EXPECT_EQ(drawn, elements);
            int differ = 0;
            for (std::size_t i = 0; i < whole.pixels.size(); ++i)
                differ += whole.pixels[i] != batched.pixels[i];
            EXPECT_EQ(differ, 0) << "one call: " << vt::keep(whole, std::string("batches_") + s.name)
                                 << ", batched: "
                                 << vt::keep(batched, std::string("batches_") + s.name + "_" +
                                                          std::to_string(limit));
        }
    }
    glout.lighting(false);
}

}  // namespace
