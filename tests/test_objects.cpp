// Objects: named scenes drawn together with the scene, read back from real
// frames of an offscreen canvas. Two objects give the picture of one scene
// holding both; a mesh and a cloud hide each other where they should, pixel
// by pixel; a hidden object leaves the other's picture alone; replacing one
// leaves the other's buffers and pixels as they were; a budgeted frame
// shares the budget among the visible objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas_probe.h"
#include "frame.h"

using namespace vorn;

namespace {

using floats = std::vector<float>;
using uints = std::vector<unsigned>;

const int W = 120;
const int H = 90;

struct Arrays {
    floats xyz;
    floats rgb;
    uints idx;
};

// Both arrays in one: b's vertices after a's, its indices renumbered.
Arrays joined(const Arrays& a, const Arrays& b)
{
    Arrays j = a;
    const auto n = unsigned(a.xyz.size() / 3);
    j.xyz.insert(j.xyz.end(), b.xyz.begin(), b.xyz.end());
    j.rgb.insert(j.rgb.end(), b.rgb.begin(), b.rgb.end());
    for (unsigned i : b.idx)
        j.idx.push_back(i + n);
    return j;
}

Arrays colored(floats xyz, uints idx, float r, float g, float b)
{
    floats rgb;
    for (std::size_t i = 0; i < xyz.size() / 3; ++i)
        rgb.insert(rgb.end(), {r, g, b});
    return {std::move(xyz), std::move(rgb), std::move(idx)};
}

// A red square in the plane z = 0 across the middle of the view.
Arrays square() { return colored({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, {0, 1, 2, 0, 2, 3}, 1, 0, 0); }

// A green triangle to its right, leaning through it in depth.
Arrays wedge() { return colored({0.2f, -0.8f, -0.7f, 1.8f, -0.5f, 0.7f, 1.2f, 1.1f, 0.4f}, {0, 1, 2}, 0, 1, 0); }

// The full frame, as refresh() and save_png() draw it.
vt::Frame picture()
{
    canvas_probe::draw_full();
    return vt::read_back();
}

// The window pixel (column, row from the top) where the scene point p
// shows, for the view of the fixture: six units back, 45 degrees.
struct Pixel {
    int x, y;
};
Pixel pixel_of(float x, float y, float z)
{
    const double f = 1 / std::tan(22.5 * 3.14159265358979323846 / 180);
    const double depth = home_distance - z;
    const double nx = f * H / W * x / depth;
    const double ny = f * y / depth;
    return {int((nx + 1) / 2 * W), int((1 - ny) / 2 * H)};
}

class Objects : public ::testing::Test {
protected:
    static void SetUpTestSuite() { glout.open_offscreen(W, H); }
    void SetUp() override
    {
        const float back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -home_distance, 1};
        ASSERT_TRUE(glout.set_view(back));
        glout.budget(0);
        glout.lighting(false);
        glout.point_size(1);
        glout.smooth(false);
        empty_scene();
    }
    static void empty_scene() { glout.setVertices({}, {}, {}, DRAW_POINTS); }
};

// Two objects in the same mode draw what one scene holding both draws, in
// every mode, lit or not.
TEST_F(Objects, TwoInOneModeDrawWhatOneSceneOfBothDraws)
{
    struct Case {
        const char* name;
        DrawMode mode;
        bool lit;
    } cases[] = {
        {"triangles", DRAW_TRIANGLES, false},
        {"triangles lit", DRAW_TRIANGLES, true},
        {"wireframe", DRAW_WIREFRAME, false},
        {"lines", DRAW_LINES, false},
        {"points of 5 pixels", DRAW_POINTS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrays a = square();
        Arrays b = wedge();
        if (c.mode == DRAW_LINES) {
            a.idx = {0, 1, 1, 2, 2, 3, 3, 0, 0, 2};
            b.idx = {0, 1, 1, 2, 2, 0};
        }
        glout.lighting(c.lit);
        glout.point_size(5);
        const Arrays both = joined(a, b);
        glout.setVertices(both.xyz, both.rgb, both.idx, c.mode);
        const vt::Frame one = picture();
        ASSERT_GT(vt::count_lit(one), 100) << vt::keep(one, std::string("objects-one-") + c.name);

        empty_scene();
        ASSERT_TRUE(glout.set_object("square", a.xyz, a.rgb, a.idx, c.mode));
        ASSERT_TRUE(glout.set_object("wedge", b.xyz, b.rgb, b.idx, c.mode));
        EXPECT_EQ(glout.scene_size(), c.mode == DRAW_LINES ? 8u : c.mode == DRAW_POINTS ? 7u : 3u);
        const vt::Frame two = picture();
        EXPECT_TRUE(vt::same(one, two)) << vt::differing(one, two, 0) << " pixels differ; see "
                                        << vt::keep(one, std::string("objects-one-") + c.name) << " and "
                                        << vt::keep(two, std::string("objects-two-") + c.name);
    }
}

// A mesh and a cloud: points in front of the square show, those behind it
// do not, those beside it do; a wireframe square hides them as a solid one
// does, with its faces in the background colour.
TEST_F(Objects, MeshAndCloudHideEachOtherPixelByPixel)
{
    struct Point {
        float x, y, z;
        bool shows;  // in front of the square or beside it
    };
    const Point points[] = {
        {0.5f, 0.5f, 0.5f, true}, {-0.5f, 0.4f, 0.3f, true}, {-0.5f, -0.2f, -0.5f, false},
        {0.4f, -0.4f, -1.5f, false}, {1.6f, 0.1f, -0.5f, true}, {-1.7f, -0.6f, 0.2f, true},
    };
    floats xyz;
    for (const Point& p : points)
        xyz.insert(xyz.end(), {p.x, p.y, p.z});
    const Arrays cloud = colored(xyz, {}, 0, 1, 0);
    const Arrays mesh = square();
    for (const DrawMode mode : {DRAW_TRIANGLES, DRAW_WIREFRAME}) {
        SCOPED_TRACE(mode == DRAW_TRIANGLES ? "solid square" : "wireframe square");
        empty_scene();
        ASSERT_TRUE(glout.set_object("cloud", cloud.xyz, cloud.rgb, {}, DRAW_POINTS));
        ASSERT_TRUE(glout.object_point_size("cloud", 5));
        ASSERT_TRUE(glout.set_object("mesh", mesh.xyz, mesh.rgb, mesh.idx, mode));
        const vt::Frame f = picture();
        const vt::rgb face = mode == DRAW_TRIANGLES ? vt::rgb{255, 0, 0} : vt::rgb{0, 0, 0};
        for (const Point& p : points) {
            const Pixel at = pixel_of(p.x, p.y, p.z);
            const bool on_square = std::fabs(p.x) < 1 && std::fabs(p.y) < 1;
            const vt::rgb want = p.shows ? vt::rgb{0, 255, 0} : face;
            EXPECT_TRUE(vt::near(f.at(at.x, at.y), want, 0))
                << "point (" << p.x << ", " << p.y << ", " << p.z << ") at " << at.x << ", " << at.y << ": "
                << vt::str(f.at(at.x, at.y)) << ", expected " << vt::str(want) << (on_square ? " on" : " beside")
                << " the square; see " << vt::keep(f, "objects-hide");
        }
        // Off the diagonal edge the two triangles share.
        const Pixel inside = pixel_of(0.3f, -0.5f, 0);
        EXPECT_TRUE(vt::near(f.at(inside.x, inside.y), face, 0)) << vt::keep(f, "objects-hide");
    }
}

// Hiding an object leaves exactly the picture of the others; showing it
// again brings the picture of both back.
TEST_F(Objects, HiddenObjectLeavesTheOthersPicture)
{
    const Arrays a = square();
    const Arrays b = wedge();
    glout.lighting(true);
    ASSERT_TRUE(glout.set_object("wedge", b.xyz, b.rgb, b.idx, DRAW_TRIANGLES));
    const vt::Frame wedge_alone = picture();
    ASSERT_TRUE(glout.set_object("square", a.xyz, a.rgb, a.idx, DRAW_WIREFRAME));
    const vt::Frame both = picture();
    ASSERT_FALSE(vt::same(both, wedge_alone));
    ASSERT_TRUE(glout.show_object("square", false));
    const vt::Frame hidden = picture();
    EXPECT_TRUE(vt::same(hidden, wedge_alone)) << vt::keep(hidden, "objects-hidden");
    EXPECT_EQ(glout.scene_size(), 3u) << "a hidden object still counts";
    ASSERT_TRUE(glout.show_object("square", true));
    EXPECT_TRUE(vt::same(picture(), both));
    EXPECT_FALSE(glout.show_object("nothing", false));
}

// Replacing an object stores that object only: the other keeps its very
// buffers, and the picture is that of both made afresh.
TEST_F(Objects, ReplacingOneLeavesTheOtherAsItWas)
{
    const Arrays a = square();
    const Arrays b = wedge();
    ASSERT_TRUE(glout.set_object("square", a.xyz, a.rgb, a.idx, DRAW_TRIANGLES));
    ASSERT_TRUE(glout.set_object("wedge", b.xyz, b.rgb, b.idx, DRAW_TRIANGLES));
    const float* square_buffer = canvas_probe::object_vertices("square");
    ASSERT_NE(square_buffer, nullptr);
    Arrays moved = b;
    for (std::size_t i = 0; i < moved.xyz.size(); i += 3)
        moved.xyz[i] -= 2.4f;  // to the left side, a different picture
    ASSERT_TRUE(glout.set_object("wedge", moved.xyz, moved.rgb, moved.idx, DRAW_TRIANGLES));
    EXPECT_EQ(canvas_probe::object_vertices("square"), square_buffer);
    const vt::Frame replaced = picture();

    empty_scene();
    ASSERT_TRUE(glout.set_object("square", a.xyz, a.rgb, a.idx, DRAW_TRIANGLES));
    ASSERT_TRUE(glout.set_object("wedge", moved.xyz, moved.rgb, moved.idx, DRAW_TRIANGLES));
    EXPECT_TRUE(vt::same(replaced, picture())) << vt::keep(replaced, "objects-replaced");
    EXPECT_EQ(glout.objects(), (std::vector<std::string>{"square", "wedge"}));
}

// The scene and the objects together; setVertices() makes the scene the
// one scene again; names, sizes and removal.
TEST_F(Objects, SceneAndObjectsAreCountedAndSetVerticesEndsThem)
{
    const Arrays a = square();
    glout.setVertices(a.xyz, a.rgb, a.idx, DRAW_TRIANGLES);
    ASSERT_TRUE(glout.set_object("cloud", {0, 0, 1, 0.5f, 0.5f, 1}, {0, 1, 0, 0, 1, 0}, {}, DRAW_POINTS));
    ASSERT_TRUE(glout.set_object("edges", a.xyz, a.rgb, {0, 1, 1, 2, 7, 8}, DRAW_LINES));
    EXPECT_EQ(glout.object_size("cloud"), 2u);
    EXPECT_EQ(glout.object_size("edges"), 2u) << "a segment naming a missing vertex is left out";
    EXPECT_EQ(glout.object_size("nothing"), 0u);
    EXPECT_EQ(glout.scene_size(), 2u + 2u + 2u);
    ASSERT_TRUE(glout.object_point_size("cloud", 5));
    const vt::Frame with_objects = picture();
    const Pixel cloud_at = pixel_of(0, 0, 1);
    EXPECT_TRUE(vt::near(with_objects.at(cloud_at.x, cloud_at.y), {0, 255, 0}, 0))
        << vt::keep(with_objects, "objects-with-scene");

    EXPECT_FALSE(glout.set_object("", a.xyz, a.rgb, a.idx, DRAW_TRIANGLES));
    EXPECT_TRUE(glout.remove_object("cloud"));
    EXPECT_FALSE(glout.remove_object("cloud"));
    EXPECT_EQ(glout.objects(), std::vector<std::string>{"edges"});

    glout.setVertices(a.xyz, a.rgb, a.idx, DRAW_TRIANGLES);
    EXPECT_TRUE(glout.objects().empty());
    EXPECT_EQ(glout.scene_size(), 2u);
}

// A budgeted frame shares the budget among the visible objects in
// proportion to their sizes: a small object beside a big one still shows,
// a hidden one takes nothing; the full frame stays exact.
TEST_F(Objects, BudgetIsSharedByTheVisibleObjects)
{
    auto grid = [](int n, float x0, float x1, float r, float g, float b) {
        floats xyz;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                xyz.insert(xyz.end(), {x0 + (x1 - x0) * float(i) / float(n - 1), -1 + 2 * float(j) / float(n - 1), 0});
        return colored(xyz, {}, r, g, b);
    };
    const Arrays big = grid(200, -2, -0.1f, 1, 0, 0);     // 40,000 points
    const Arrays small = grid(30, 0.1f, 2, 0, 1, 0);      // 900 points
    const Arrays hidden = grid(300, -2, 2, 0, 0, 1);      // 90,000 points, in front
    ASSERT_TRUE(glout.set_object("big", big.xyz, big.rgb, {}, DRAW_POINTS));
    ASSERT_TRUE(glout.set_object("small", small.xyz, small.rgb, {}, DRAW_POINTS));
    ASSERT_TRUE(glout.set_object("hidden", hidden.xyz, hidden.rgb, {}, DRAW_POINTS));
    ASSERT_TRUE(glout.show_object("hidden", false));
    const vt::Frame full = picture();
    glout.budget(2000);
    ASSERT_TRUE(canvas_probe::draw_budgeted()) << "40,900 visible points over a budget of 2,000";
    const vt::Frame budgeted = vt::read_back();
    EXPECT_GT(vt::count(budgeted, {255, 0, 0}, 0), 0) << vt::keep(budgeted, "objects-budget");
    EXPECT_GT(vt::count(budgeted, {0, 255, 0}, 0, W / 2), 0) << vt::keep(budgeted, "objects-budget");
    EXPECT_EQ(vt::count(budgeted, {0, 0, 255}, 0), 0) << "a hidden object was drawn";
    EXPECT_TRUE(vt::same(picture(), full)) << "the full frame on a budget";
    glout.budget(0);
}

}  // namespace
