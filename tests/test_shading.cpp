// How the scene looks beyond its arrays: smooth shading (the vertex normals
// directly, then a lit sphere's frames), the point size and the background
// colour, read back from real frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "canvas_detail.h"
#include "canvas_probe.h"
#include "frame.h"

using namespace vorn;

namespace {

using floats = std::vector<float>;
using uints = std::vector<unsigned>;

const int W = 256;
const int H = 256;
const double pi = 3.14159265358979323846;
const float not_a_number = std::numeric_limits<float>::quiet_NaN();

// Each of the three floats of vertex i of `got` is within 1e-5 of `want`.
testing::AssertionResult normal_is(const floats& got, std::size_t i, floats want)
{
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(got[3 * i + k] - want[k]) <= 1e-5f))
            return testing::AssertionFailure()
                   << "normal " << i << " is (" << got[3 * i] << ", " << got[3 * i + 1] << ", "
                   << got[3 * i + 2] << "), expected (" << want[0] << ", " << want[1] << ", "
                   << want[2] << ")";
    return testing::AssertionSuccess();
}

// Vertex 0 at the origin is shared by a right angle in the plane z = 0
// (normal +z) and a 45-degree angle in the plane x = 0 (normal +x): by
// angle its normal is (1, 0, 2) / sqrt 5; by count or by area it would be
// (1, 0, 1) / sqrt 2.
const floats fan_xyz = {0, 0, 0,  1, 0, 0,  0, 1, 0,  0, 1, 1,  5, 5, 5};
const uints fan_idx = {0, 1, 2,  0, 2, 3};

TEST(VertexNormals, SharedVertexTakesTheAngleWeightedSum)
{
    floats n;
    detail::vertex_normals(fan_xyz, fan_idx, n);
    ASSERT_EQ(n.size(), fan_xyz.size());
    const float s5 = 1 / std::sqrt(5.0f);
    EXPECT_TRUE(normal_is(n, 0, {s5, 0, 2 * s5}));
    EXPECT_TRUE(normal_is(n, 1, {0, 0, 1}));  // in the first triangle only
    // Vertex 2 has a 45-degree angle in the first (+z) and a 90-degree
    // angle in the second (+x).
    EXPECT_TRUE(normal_is(n, 2, {2 * s5, 0, s5}));
    EXPECT_TRUE(normal_is(n, 3, {1, 0, 0}));
    EXPECT_TRUE(normal_is(n, 4, {0, 0, 0}));  // in no triangle
}

// Triangles that cannot give a normal, or name a vertex that is not there,
// take no part; what they share keeps the normal of the good ones.
TEST(VertexNormals, BadTrianglesTakeNoPart)
{
    floats xyz = fan_xyz;
    xyz.insert(xyz.end(), {not_a_number, 0, 0,  0, std::numeric_limits<float>::infinity(), 0});
    xyz.push_back(1);  // an incomplete vertex 7
    uints idx = fan_idx;
    idx.insert(idx.end(), {0, 1, 1,    // two equal corners
                           0, 5, 2,    // a NaN corner
                           0, 1, 6,    // a corner at infinity
                           0, 2, 7,    // a vertex without a complete position
                           0, 1, 99,   // no such vertex
                           0, 3});     // not a whole triple
    floats n;
    detail::vertex_normals(xyz, idx, n);
    ASSERT_EQ(n.size(), 21u);
    const float s5 = 1 / std::sqrt(5.0f);
    EXPECT_TRUE(normal_is(n, 0, {s5, 0, 2 * s5}));
    EXPECT_TRUE(normal_is(n, 1, {0, 0, 1}));
    EXPECT_TRUE(normal_is(n, 5, {0, 0, 0}));
    EXPECT_TRUE(normal_is(n, 6, {0, 0, 0}));

    // Huge and minute triangles give the same unit normals.
    for (const float scale : {1e30f, 1e-30f}) {
        floats scaled = fan_xyz;
        for (float& x : scaled)
            x *= scale;
        detail::vertex_normals(scaled, fan_idx, n);
        EXPECT_TRUE(normal_is(n, 0, {s5, 0, 2 * s5})) << "scale " << scale;
    }
}

// Each corner takes its vertex's normal turned to its face's side (the
// reverse copy the negation), or the face normal where the vertex's is zero.
TEST(Expansion, SmoothCornersTurnToTheirFaceSide)
{
    const floats xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};  // face normal +z
    const floats given = {0.6f, 0, -0.8f,   // away from the face: turned
                          0, 0.6f, 0.8f,    // on the face's side: kept
                          0, 0, 0};         // none: the face normal
    floats v, c, n;
    detail::expand_triangles(xyz, {}, {0, 1, 2}, v, c, n, given.data());
    const floats want = {-0.6f, 0, 0.8f,  0, 0.6f, 0.8f,  0, 0, 1,
                         0, -0.6f, -0.8f,  0.6f, 0, -0.8f,  0, 0, -1};  // corners 1, 0, 2
    ASSERT_EQ(n.size(), want.size());
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(normal_is(n, i, {want[3 * i], want[3 * i + 1], want[3 * i + 2]}));
    // Positions and colours are as without smooth shading.
    floats v_flat, c_flat, n_flat;
    detail::expand_triangles(xyz, {}, {0, 1, 2}, v_flat, c_flat, n_flat);
    EXPECT_EQ(v, v_flat);
    EXPECT_EQ(c, c_flat);
}

// What setVertices runs for smooth shading, both ways (triangles read in
// mesh order, with the normals summed on a second thread, or from one record
// per vertex): the expansion with vertex_normals(), leaving out what that
// leaves out, for triangles in mesh order and shuffled, and for a smaller
// scene after a bigger one (the mesh-order way keeps its storage).
TEST(Expansion, SmoothTrianglesMatchVertexNormals)
{
    const auto grid = [](unsigned side, bool shuffled, floats& xyz, floats& rgb, uints& idx) {
        xyz.clear();
        rgb.clear();
        idx.clear();
        for (unsigned y = 0; y < side; ++y)
            for (unsigned x = 0; x < side; ++x) {
                xyz.insert(xyz.end(), {float(x), 0.3f * std::sin(0.2f * float(x)) * std::cos(0.1f * float(y)), float(y)});
                rgb.insert(rgb.end(), {float(x) / side, float(y) / side, 0.5f});
            }
        for (unsigned y = 0; y + 1 < side; ++y)
            for (unsigned x = 0; x + 1 < side; ++x) {
                const unsigned a = y * side + x;
                idx.insert(idx.end(), {a, a + side, a + 1, a + 1, a + side, a + side + 1});
                if (y == side / 2 && x % 50 == 0)  // corners named twice: the vertex counts once
                    idx.insert(idx.end(), {a, a + 1, a, a + side, a + side, a + side});
            }
        idx.insert(idx.end(), {0, 1, side * side});  // no such vertex
        rgb.resize(rgb.size() - 3);                  // the last vertex without a colour
        if (shuffled) {
            std::vector<std::size_t> order(idx.size() / 3);
            for (std::size_t t = 0; t < order.size(); ++t)
                order[t] = (t * 7919) % order.size();  // 7919 is prime, the count is not its multiple
            uints mixed;
            for (const std::size_t t : order)
                mixed.insert(mixed.end(), idx.begin() + 3 * t, idx.begin() + 3 * t + 3);
            idx = mixed;
        }
    };
    const struct {
        unsigned side;
        bool shuffled;
        detail::corner_order order;
    } cases[] = {
        {200, false, detail::corner_order::judged},  {200, true, detail::corner_order::judged},
        {200, false, detail::corner_order::mesh},    {200, true, detail::corner_order::mesh},
        {200, false, detail::corner_order::scattered}, {60, false, detail::corner_order::judged},
        {60, true, detail::corner_order::mesh},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.side) + (k.shuffled ? " shuffled, way " : " in order, way ") +
                     std::to_string(int(k.order)));
        floats xyz, rgb;
        uints idx;
        grid(k.side, k.shuffled, xyz, rgb, idx);
        floats normals, v, c, n, sv, sc, sn;
        detail::vertex_normals(xyz, idx, normals);
        detail::expand_triangles(xyz, rgb, idx, v, c, n, normals.data());
        detail::smooth_triangles(xyz, rgb, idx, sv, sc, sn, k.order);
        ASSERT_EQ(sv.size(), 18u * (2 * (k.side - 1) * (k.side - 1) + 2 * ((k.side - 2) / 50 + 1)));
        EXPECT_EQ(sv, v);
        EXPECT_EQ(sc, c);
        EXPECT_EQ(sn, n);
    }
}

// A UV sphere of radius 1.5 about the origin, its poles on the z axis,
// every vertex shared by the triangles around it. `inward` gives every
// triangle the other winding.
struct Mesh {
    floats xyz, rgb;
    uints idx;
};

Mesh sphere(int stacks, int slices, bool inward, bool half = false)
{
    Mesh m;
    const double r = 1.5;
    auto add = [&m](double x, double y, double z) {
        m.xyz.insert(m.xyz.end(), {float(x), float(y), float(z)});
        m.rgb.insert(m.rgb.end(), {0.6f, 0.6f, 0.6f});
    };
    add(0, 0, r);  // vertex 0: the pole towards the viewer
    for (int i = 1; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const double phi = pi * i / stacks, theta = 2 * pi * j / slices;
            add(r * std::sin(phi) * std::cos(theta), r * std::sin(phi) * std::sin(theta), r * std::cos(phi));
        }
    add(0, 0, -r);
    const unsigned last = unsigned(m.xyz.size() / 3 - 1);
    auto ring = [slices](int i, int j) { return unsigned(1 + (i - 1) * slices + (j % slices)); };
    auto tri = [&m, inward](unsigned a, unsigned b, unsigned c) {
        // Counter-clockwise seen from outside (the centroid's side).
        const float* p = m.xyz.data();
        const double e1[3] = {p[3 * b] - p[3 * a], p[3 * b + 1] - p[3 * a + 1], p[3 * b + 2] - p[3 * a + 2]};
        const double e2[3] = {p[3 * c] - p[3 * a], p[3 * c + 1] - p[3 * a + 1], p[3 * c + 2] - p[3 * a + 2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double out = n[0] * (p[3 * a] + p[3 * b] + p[3 * c]) + n[1] * (p[3 * a + 1] + p[3 * b + 1] + p[3 * c + 1]) +
                           n[2] * (p[3 * a + 2] + p[3 * b + 2] + p[3 * c + 2]);
        if ((out > 0) == inward)
            std::swap(b, c);
        m.idx.insert(m.idx.end(), {a, b, c});
    };
    for (int j = 0; j < slices; ++j)
        tri(0, ring(1, j), ring(1, j + 1));
    const int rows = half ? stacks / 2 : stacks - 1;
    for (int i = 1; i < rows; ++i)
        for (int j = 0; j < slices; ++j) {
            tri(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
            tri(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
        }
    if (!half)
        for (int j = 0; j < slices; ++j)
            tri(last, ring(stacks - 1, j + 1), ring(stacks - 1, j));
    return m;
}

// The colour light 1 gives grey `c` on a surface facing the viewer (normal
// (0, 0, 1) in the viewer's coordinates): ambient 0.4, diffuse cos 45.
vt::rgb lit_facing(double c)
{
    const int v = int(std::lround(255 * std::min(1.0, c * (0.4 + std::sqrt(0.5)))));
    return {v, v, v};
}

// The largest difference in green between neighbouring pixels of row y,
// from column x0 to x1.
int largest_step(const vt::Frame& f, int y, int x0, int x1)
{
    int step = 0;
    for (int x = x0; x < x1; ++x)
        step = std::max(step, std::abs(f.at(x + 1, y).g - f.at(x, y).g));
    return step;
}

// One window for the program; the scene 6 units in front of the viewer, as
// show() places it. Every test leaves the settings as it found them.
class Shading : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        glout.open(W, H);
        vt::keep_gl_driver_loaded();
        glout.translate_abs(0, 0, -6);
    }
    void TearDown() override
    {
        glout.smooth(false);
        glout.point_size(1);
        glout.background(0, 0, 0);
        glout.lighting(false);
    }

    static vt::Frame draw(const Mesh& m, bool smooth)
    {
        glout.smooth(smooth);
        glout.setVertices(m.xyz, m.rgb, m.idx, DRAW_TRIANGLES);
        glout.lighting(true);
        glout.refresh();
        return vt::last_frame();
    }
};

// The canvas's buffers: smooth(true) gives each corner its vertex's normal
// from the next setVertices() on, and smooth(false) the face normal again.
TEST_F(Shading, SmoothTakesEffectAtTheNextSetVertices)
{
    glout.setVertices(fan_xyz, {}, fan_idx, DRAW_TRIANGLES);
    const floats flat = canvas_probe::normals();
    ASSERT_EQ(flat.size(), 36u);
    EXPECT_TRUE(normal_is(flat, 0, {0, 0, 1}));
    glout.smooth(true);
    EXPECT_EQ(canvas_probe::normals(), flat) << "changed before setVertices";
    glout.setVertices(fan_xyz, {}, fan_idx, DRAW_TRIANGLES);
    const float s5 = 1 / std::sqrt(5.0f);
    const floats& n = canvas_probe::normals();
    EXPECT_TRUE(normal_is(n, 0, {s5, 0, 2 * s5}));      // vertex 0 in the first triangle
    EXPECT_TRUE(normal_is(n, 4, {-s5, 0, -2 * s5}));    // and in its reverse copy
    EXPECT_TRUE(normal_is(n, 6, {s5, 0, 2 * s5}));      // vertex 0 in the second triangle
    glout.smooth(false);
    glout.setVertices(fan_xyz, {}, fan_idx, DRAW_TRIANGLES);
    EXPECT_EQ(canvas_probe::normals(), flat);
}

// Smooth shading keeps its working storage (16 bytes a vertex) from one
// smooth scene to the next; a scene drawn any other way gives it back.
TEST_F(Shading, SmoothStorageLastsWhileScenesAreSmooth)
{
    const Mesh m = sphere(16, 32, false);
    const std::size_t kept = 16 * (m.xyz.size() / 3);
    glout.smooth(true);
    glout.setVertices(m.xyz, m.rgb, m.idx, DRAW_TRIANGLES);
    EXPECT_GE(detail::smooth_storage_bytes(), kept);
    glout.setVertices(m.xyz, m.rgb, {}, DRAW_POINTS);
    EXPECT_EQ(detail::smooth_storage_bytes(), 0u) << "points";
    glout.setVertices(m.xyz, m.rgb, m.idx, DRAW_WIREFRAME);
    EXPECT_GE(detail::smooth_storage_bytes(), kept);
    glout.smooth(false);
    glout.setVertices(m.xyz, m.rgb, m.idx, DRAW_TRIANGLES);
    EXPECT_EQ(detail::smooth_storage_bytes(), 0u) << "flat";
}

// A lit sphere seen from a pole: flat, the facets show as steps of light
// between neighbouring pixels; smooth, the light changes gradually and the
// pole has exactly the colour of a surface facing the viewer. Either
// winding gives the same picture.
TEST_F(Shading, SphereIsSmoothWithoutStepsBetweenFaces)
{
    const int cx = W / 2, cy = H / 2;
    // The sphere's outline is about 77 pixels from the centre; the row
    // through the centre, away from the outline.
    const int x0 = cx - 50, x1 = cx + 50;
    const vt::Frame flat = draw(sphere(12, 16, false), false);
    const vt::Frame smooth = draw(sphere(12, 16, false), true);
    const vt::Frame inward = draw(sphere(12, 16, true), true);

    EXPECT_GE(largest_step(flat, cy, x0, x1), 20) << vt::keep(flat, "shading_sphere_flat");
    for (int y : {cy - 30, cy, cy + 30})
        EXPECT_LE(largest_step(smooth, y, x0, x1), 4)
            << "row " << y << "; see " << vt::keep(smooth, "shading_sphere_smooth");
    EXPECT_TRUE(vt::near(smooth.at(cx, cy), lit_facing(0.6), 3))
        << vt::str(smooth.at(cx, cy)) << "; see " << vt::keep(smooth, "shading_sphere_smooth");
    EXPECT_LE(vt::differing(smooth, inward, 2), 20)
        << vt::keep(smooth, "shading_sphere_smooth") << " " << vt::keep(inward, "shading_sphere_inward");
    // The same pixels are covered: only the light differs.
    EXPECT_EQ(vt::count_lit(flat), vt::count_lit(smooth));
}

// A bowl (half a sphere) open towards the viewer: the inside shows, lit as
// a surface facing the viewer at its bottom, whichever winding it has.
TEST_F(Shading, InsideOfABowlIsLit)
{
    glout.rotate_abs_OC(0, 180, 0);  // the pole away from the viewer
    for (bool inward : {false, true}) {
        const vt::Frame f = draw(sphere(12, 16, inward, true), true);
        EXPECT_TRUE(vt::near(f.at(W / 2, H / 2), lit_facing(0.6), 3))
            << (inward ? "inward: " : "outward: ") << vt::str(f.at(W / 2, H / 2)) << "; see "
            << vt::keep(f, inward ? "shading_bowl_inward" : "shading_bowl_outward");
    }
    glout.rotate_abs_OC(0, -180, 0);
}

// A single point covers a square of the size asked for; sizes below 1 and
// NaN draw one pixel.
TEST_F(Shading, PointSizeIsTheSideOfEachPointsSquare)
{
    struct Case {
        float size;
        int pixels;
    };
    const Case cases[] = {{1, 1}, {2, 4}, {5, 25}, {7.0f, 49}, {0, 1}, {-3, 1}, {not_a_number, 1}};
    for (const Case& c : cases) {
        glout.point_size(c.size);
        glout.setVertices({0.01f, 0.01f, 0}, {1, 1, 1}, {}, DRAW_POINTS);
        glout.refresh();
        const vt::Frame& f = vt::last_frame();
        EXPECT_EQ(vt::count(f, {255, 255, 255}, 0), c.pixels)
            << "size " << c.size << "; see " << vt::keep(f, "shading_point");
        EXPECT_EQ(vt::count_lit(f), c.pixels);
    }
}

// The point size leaves lines and triangles alone.
TEST_F(Shading, PointSizeLeavesOtherModesAlone)
{
    const floats xyz = {-1, -1, 0, 1, -0.5f, 0, 0, 1, 0};
    const floats rgb = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (DrawMode mode : {DRAW_LINES, DRAW_TRIANGLES, DRAW_WIREFRAME}) {
        glout.point_size(1);
        glout.setVertices(xyz, rgb, {0, 1, 1, 2, 2, 0}, mode);
        glout.refresh();
        const vt::Frame before = vt::last_frame();
        glout.point_size(9);
        glout.refresh();
        EXPECT_TRUE(vt::same(before, vt::last_frame()))
            << "mode " << mode << "; see " << vt::keep(vt::last_frame(), "shading_point_size_mode");
    }
}

// Every frame is cleared to the background colour: the corners of the
// window, of a picture, and the fills of the wireframe (which hide the
// edges behind them). Out-of-range values are clamped.
TEST_F(Shading, BackgroundFillsTheFrame)
{
    struct Case {
        float r, g, b;
        vt::rgb want;
    };
    const Case cases[] = {{0, 0, 0, {0, 0, 0}},
                          {0.2f, 0.4f, 0.6f, {51, 102, 153}},
                          {-1, 2, not_a_number, {0, 255, 0}}};
    const std::string dir = vt::scratch_dir("shading_background");
    ASSERT_FALSE(dir.empty());
    for (const Case& c : cases) {
        // A colour outside 0 to 1 (0 to 255 by mistake) is clamped and says so.
        testing::internal::CaptureStderr();
        glout.background(c.r, c.g, c.b);
        const std::string said = testing::internal::GetCapturedStderr();
        const bool outside = !(c.r >= 0 && c.r <= 1 && c.g >= 0 && c.g <= 1 && c.b >= 0 && c.b <= 1);
        EXPECT_EQ(said, outside ? "background(-1, 2, nan): colours go from 0 to 1; values outside are clamped, NaN "
                                  "taken as 0\n"
                                : "");
        glout.setVertices({0, 0, 0}, {1, 1, 1}, {}, DRAW_POINTS);
        glout.refresh();
        const vt::Frame window = vt::last_frame();
        ASSERT_TRUE(glout.save_png(dir + "/frame.png"));
        const vt::Frame picture = vt::load_png(dir + "/frame.png");
        for (const vt::Frame* f : {&window, &picture}) {
            ASSERT_EQ(f->width, W);
            for (const auto& at : {std::make_pair(0, 0), std::make_pair(W - 1, 0),
                                   std::make_pair(0, H - 1), std::make_pair(W - 1, H - 1)})
                EXPECT_TRUE(vt::near(f->at(at.first, at.second), c.want, 1))
                    << vt::str(f->at(at.first, at.second)) << " at " << at.first << ", " << at.second
                    << "; see " << vt::keep(*f, "shading_background");
        }
    }

    // A wireframe square in front of a white one: inside the front square's
    // edges, the background colour and nothing of the square behind.
    glout.background(0.2f, 0.4f, 0.6f);
    const floats xyz = {-1, -1, 0,  1, -1, 0,  1, 1, 0,  -1, 1, 0,
                        -0.5f, -0.5f, -1,  0.5f, -0.5f, -1,  0.5f, 0.5f, -1,  -0.5f, 0.5f, -1};
    const floats rgb(24, 1.0f);
    glout.setVertices(xyz, rgb, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, DRAW_WIREFRAME);
    glout.refresh();
    const vt::Frame& f = vt::last_frame();
    // The front square spans about 51 pixels either side of the centre, the
    // one behind it 22: a patch above the front one's diagonal that crosses
    // the top left corner of the one behind.
    const int inside = vt::count(f, {51, 102, 153}, 1, W / 2 - 33, H / 2 - 28, W / 2 - 3, H / 2 - 13);
    EXPECT_EQ(inside, 30 * 15) << vt::keep(f, "shading_background_wireframe");
}

}  // namespace
