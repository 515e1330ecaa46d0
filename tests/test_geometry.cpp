// setVertices: the draw buffers it builds in each mode, the GL switches it
// makes, what it leaves alone, and bad input that must neither read past an
// array nor stop the good part of a scene from showing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <SDL_opengl.h>

#include "canvas_detail.h"
#include "canvas_probe.h"
#include "frame.h"

using namespace vorn;

namespace {

using floats = std::vector<float>;
using uints = std::vector<unsigned>;

const float not_a_number = std::numeric_limits<float>::quiet_NaN();

// The four modes and one value outside them.
const DrawMode every_mode[] = {DRAW_POINTS, DRAW_LINES, DRAW_TRIANGLES, DRAW_WIREFRAME,
                               DrawMode(7)};

bool triangle_mode(DrawMode m) { return m == DRAW_TRIANGLES || m == DRAW_WIREFRAME; }

std::string mode_name(DrawMode m)
{
    switch (m) {
    case DRAW_POINTS: return "DRAW_POINTS";
    case DRAW_LINES: return "DRAW_LINES";
    case DRAW_TRIANGLES: return "DRAW_TRIANGLES";
    case DRAW_WIREFRAME: return "DRAW_WIREFRAME";
    default: return "mode " + std::to_string(int(m));
    }
}

// The red, green and blue right triangle in the plane z = 0.
const floats tri_xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const floats tri_rgb = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const uints tri_idx = {0, 1, 2};

// Equal element by element, NaN matching NaN.
::testing::AssertionResult same(const floats& got, const floats& want)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
               << "size " << got.size() << ", expected " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i]))))
            return ::testing::AssertionFailure()
                   << "float " << i << " is " << got[i] << ", expected " << want[i];
    return ::testing::AssertionSuccess();
}

// The three floats of vertex i.
floats vertex(const floats& xyz, unsigned i)
{
    return {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
}

// The colour vertex i is drawn in: its own, or missing_color when the colour
// array has no complete entry for it.
floats color_of(const floats& rgb, unsigned i)
{
    if (3 * std::size_t(i) + 3 <= rgb.size())
        return vertex(rgb, i);
    return {missing_color[0], missing_color[1], missing_color[2]};
}

floats slice(const std::vector<float>& v, std::size_t first, std::size_t count)
{
    return floats(v.begin() + first, v.begin() + first + count);
}

// One window for the program; the scene sits 6 units in front of the
// viewer, as show() places it.
class Geometry : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        glout.open(160, 120);
        glout.translate_abs(0, 0, -6);
    }
};

TEST_F(Geometry, TriangleIsExpandedIntoBothWindings)
{
    for (DrawMode mode : {DRAW_TRIANGLES, DRAW_WIREFRAME}) {
        SCOPED_TRACE(mode_name(mode));
        glout.setVertices(tri_xyz, tri_rgb, tri_idx, mode);
        EXPECT_EQ(canvas_probe::vertices(), floats({0, 0, 0, 1, 0, 0, 0, 1, 0,  //
                                                    1, 0, 0, 0, 0, 0, 0, 1, 0}));
        // Every vertex keeps its own colour in the reversed copy.
        EXPECT_EQ(canvas_probe::colors(), floats({1, 0, 0, 0, 1, 0, 0, 0, 1,  //
                                                  0, 1, 0, 1, 0, 0, 0, 0, 1}));
        EXPECT_EQ(canvas_probe::normals(), floats({0, 0, 1, 0, 0, 1, 0, 0, 1,  //
                                                   0, 0, -1, 0, 0, -1, 0, 0, -1}));
        EXPECT_EQ(canvas_probe::mode(), mode);
    }
}

TEST_F(Geometry, FaceNormalIsUnitOrZero)
{
    const float r = 1 / std::sqrt(3.0f);
    struct Case {
        const char* name;
        floats corners;
        floats normal;  // of the caller's winding; the reversed copy carries its negation
    } cases[] = {
        {"counter-clockwise seen from +z", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1}},
        {"clockwise seen from +z, long edges", {0, 0, 0, 0, 5, 0, 5, 0, 0}, {0, 0, -1}},
        {"tiny", {0, 0, 0, 1e-3f, 0, 0, 0, 1e-3f, 0}, {0, 0, 1}},
        {"slanted", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {r, r, r}},
        {"facing -x", {2, 0, 0, 2, 0, 1, 2, 1, 0}, {-1, 0, 0}},
        {"two equal corners", {0, 0, 0, 1, 0, 0, 1, 0, 0}, {0, 0, 0}},
        {"all corners equal", {3, 3, 3, 3, 3, 3, 3, 3, 3}, {0, 0, 0}},
        {"corners on a line", {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 0}},
        // Edge products that over- or underflow in float.
        {"edges of 1e20", {0, 0, 0, 1e20f, 0, 0, 0, 1e20f, 0}, {0, 0, 1}},
        {"edges of 1e-20", {0, 0, 0, 1e-20f, 0, 0, 0, 1e-20f, 0}, {0, 0, 1}},
        {"slanted, edges of 1e-25", {1e-25f, 0, 0, 0, 1e-25f, 0, 0, 0, 1e-25f}, {r, r, r}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glout.setVertices(c.corners, floats(9, 0.5f), tri_idx, DRAW_TRIANGLES);
        const std::vector<float>& n = canvas_probe::normals();
        ASSERT_EQ(n.size(), 18u);
        // A zero normal must come out exactly zero, not merely small.
        const bool zero = c.normal == floats{0, 0, 0};
        for (int v = 0; v < 6; ++v) {
            const float sign = v < 3 ? 1.0f : -1.0f;
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(n[3 * v + a], sign * c.normal[a], zero ? 0.0 : 1e-6)
                    << "vertex " << v << " axis " << a;
        }
    }
}

// The expansion takes room for the triangles it keeps, not for every triple
// given, and a later scene reuses the storage when it fits.
TEST(Expansion, StorageIsForTheKeptTrianglesOnly)
{
    const floats xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    uints idx;
    for (unsigned t = 0; t < 1000; ++t)
        idx.insert(idx.end(), {0, 1, t % 100 == 0 ? 2u : 3u});  // 10 of 1000 exist
    floats v, c, n;
    detail::expand_triangles(xyz, {}, idx, v, c, n);
    EXPECT_EQ(detail::storable_triangles(idx, xyz.size()), 10u);
    for (const floats* b : {&v, &c, &n}) {
        EXPECT_EQ(b->size(), 180u);
        EXPECT_EQ(b->capacity(), 180u);
    }

    // Two triangles fit in the storage of ten: kept.
    const float* storage = v.data();
    detail::expand_triangles(xyz, {}, {0, 1, 2, 2, 1, 0}, v, c, n);
    EXPECT_EQ(v.size(), 36u);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(v.capacity(), 180u);

    // Twenty do not: storage for exactly twenty.
    uints twenty;
    for (int t = 0; t < 20; ++t)
        twenty.insert(twenty.end(), {0, 1, 2});
    detail::expand_triangles(xyz, {}, twenty, v, c, n);
    for (const floats* b : {&v, &c, &n}) {
        EXPECT_EQ(b->size(), 360u);
        EXPECT_EQ(b->capacity(), 360u);
    }
}

TEST_F(Geometry, OnlyWholeTriplesAreTriangles)
{
    const floats xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const floats rgb(12, 0.25f);
    glout.setVertices(xyz, rgb, {0, 1, 2, 3, 2, 1, 0}, DRAW_TRIANGLES);
    ASSERT_EQ(canvas_probe::vertices().size(), 36u);
    EXPECT_EQ(canvas_probe::colors().size(), 36u);
    EXPECT_EQ(canvas_probe::normals().size(), 36u);
    // The second triangle, caller's winding first: vertices 3, 2, 1.
    EXPECT_EQ(slice(canvas_probe::vertices(), 18, 9), floats({0, 0, 1, 0, 1, 0, 1, 0, 0}));

    // An empty index list empties all three buffers.
    glout.setVertices(xyz, rgb, {}, DRAW_WIREFRAME);
    EXPECT_TRUE(canvas_probe::vertices().empty());
    EXPECT_TRUE(canvas_probe::colors().empty());
    EXPECT_TRUE(canvas_probe::normals().empty());
}

TEST_F(Geometry, PointsModeNumbersTheVertices)
{
    floats xyz;
    for (int i = 0; i < 24; ++i)
        xyz.push_back(float(i) / 4);
    const floats rgb(24, 0.5f);
    const uints numbered = {0, 1, 2, 3, 4, 5, 6, 7};

    // The caller's indices are ignored, for any value outside the four modes too.
    for (DrawMode mode : {DRAW_POINTS, DrawMode(7), DrawMode(-1)}) {
        SCOPED_TRACE(mode_name(mode));
        glout.setVertices(xyz, rgb, {7, 7, 7, 100}, mode);
        EXPECT_EQ(canvas_probe::indices(), numbered);
        EXPECT_EQ(canvas_probe::vertices(), xyz);
        EXPECT_EQ(canvas_probe::colors(), rgb);
        EXPECT_EQ(canvas_probe::mode(), mode);
        glout.refresh();
    }

    // A 25th float makes no vertex and gets no index.
    floats longer = xyz;
    longer.push_back(9);
    glout.setVertices(longer, rgb, {}, DRAW_POINTS);
    EXPECT_EQ(canvas_probe::indices(), numbered);
    EXPECT_EQ(canvas_probe::vertices(), longer);
}

TEST_F(Geometry, LinesModeKeepsTheIndices)
{
    const floats xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const floats rgb = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    for (const uints& idx : {uints{0, 1, 1, 2, 2, 3, 3, 0}, uints{3, 1, 0, 2, 2}, uints{}}) {
        glout.setVertices(xyz, rgb, idx, DRAW_LINES);
        EXPECT_EQ(canvas_probe::indices(), idx);
        EXPECT_EQ(canvas_probe::vertices(), xyz);
        EXPECT_EQ(canvas_probe::colors(), rgb);
    }
}

TEST_F(Geometry, EachModeLeavesTheBufferItDoesNotUse)
{
    const uints old_indices = {0, 1, 1, 2};
    const floats xyz = {0, 0, 1, 0, 2, 1, 3, 0, 1, 4, 4, 1};
    const floats rgb(12, 0.75f);
    const uints idx = {0, 2, 3, 3, 1};
    for (DrawMode mode : every_mode) {
        SCOPED_TRACE(mode_name(mode));
        // Indices from a lines scene, normals from a triangle scene.
        glout.setVertices(tri_xyz, tri_rgb, old_indices, DRAW_LINES);
        glout.setVertices(tri_xyz, tri_rgb, tri_idx, DRAW_TRIANGLES);
        const floats old_normals = canvas_probe::normals();
        ASSERT_EQ(canvas_probe::indices(), old_indices);

        glout.setVertices(xyz, rgb, idx, mode);
        if (triangle_mode(mode))
            EXPECT_EQ(canvas_probe::indices(), old_indices);
        else
            EXPECT_EQ(canvas_probe::normals(), old_normals);
    }
}

TEST_F(Geometry, ModeSetsCullingAndLighting)
{
    struct Case {
        DrawMode mode;
        bool wish;  // lighting() as last called
        bool lit;
        bool culled;
    } cases[] = {
        {DRAW_TRIANGLES, true, true, true},   {DRAW_TRIANGLES, false, false, true},
        {DRAW_WIREFRAME, true, false, true},  {DRAW_WIREFRAME, false, false, true},
        {DRAW_LINES, true, false, false},     {DRAW_LINES, false, false, false},
        {DRAW_POINTS, true, false, false},    {DRAW_POINTS, false, false, false},
        {DrawMode(7), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mode_name(c.mode) + (c.wish ? ", lighting on" : ", lighting off"));
        glout.lighting(c.wish);
        // Start from the opposite state, so that each switch has to happen.
        if (c.lit) glDisable(GL_LIGHTING); else glEnable(GL_LIGHTING);
        if (c.culled) glDisable(GL_CULL_FACE); else glEnable(GL_CULL_FACE);

        glout.setVertices(tri_xyz, tri_rgb, tri_idx, c.mode);
        EXPECT_EQ(glIsEnabled(GL_LIGHTING), c.lit ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.culled ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(canvas_probe::lighting_wish(), c.wish);
    }
    glout.lighting(false);
}

TEST_F(Geometry, ViewAndSettingsStayAsTheyWere)
{
    // Hold the left button and turn the scene, so that nothing is at its default.
    event press = {};
    press.type = ev_mouse;
    press.button = btn_left;
    glout.mouseEventHandler(press);
    glout.rotate_abs_OC(25, 0, 0);
    glout.lighting(true);

    float modelview[16], projection[16], inverse[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    std::copy(canvas_probe::inverse(), canvas_probe::inverse() + 16, inverse);

    for (DrawMode mode : every_mode) {
        SCOPED_TRACE(mode_name(mode));
        glout.setVertices(tri_xyz, tri_rgb, tri_idx, mode);
        float m[16], p[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        EXPECT_TRUE(same(floats(m, m + 16), floats(modelview, modelview + 16)));
        EXPECT_TRUE(same(floats(p, p + 16), floats(projection, projection + 16)));
        EXPECT_TRUE(same(floats(canvas_probe::inverse(), canvas_probe::inverse() + 16),
                         floats(inverse, inverse + 16)));
        GLint matrix_mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
        EXPECT_EQ(matrix_mode, GL_MODELVIEW);
        EXPECT_TRUE(canvas_probe::lighting_wish());
        EXPECT_TRUE(canvas_probe::left());
        EXPECT_FALSE(canvas_probe::middle());
        EXPECT_FALSE(canvas_probe::right());
    }

    // Back to the view the other tests draw in.
    press.button = -btn_left;
    glout.mouseEventHandler(press);
    glout.rotate_abs_OC(-25, 0, 0);
    glout.lighting(false);
}

// Bad input, each case in every mode and followed by a real frame. Under
// AddressSanitizer a read past any array fails here.
TEST_F(Geometry, BadInputIsSafeInEveryMode)
{
    const floats square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const floats grey(12, 0.5f);
    struct Case {
        const char* name;
        floats xyz;
        floats rgb;
        uints idx;
        std::vector<uints> triangles;  // the triples that are drawn
        uints segments;                // the indices lines mode keeps
    } cases[] = {
        {"index past the last vertex", square, grey, {0, 1, 2, 0, 2, 4},
         {{0, 1, 2}}, {0, 1, 2, 0}},
        {"index 0xFFFFFFFF", square, grey, {0xFFFFFFFFu, 1, 2, 0, 2, 3},
         {{0, 2, 3}}, {2, 0, 2, 3}},
        // Three times this index is 2 in 32-bit arithmetic.
        {"index 0x55555556", square, grey, {0, 0x55555556u, 1, 1, 2, 3},
         {{1, 2, 3}}, {1, 1, 2, 3}},
        {"colours for three of four vertices", square, floats(9, 0.5f), {0, 1, 2, 0, 2, 3},
         {{0, 1, 2}, {0, 2, 3}}, {0, 1, 2, 0, 2, 3}},
        {"colour array ending inside a colour", square, floats(10, 0.5f), {0, 1, 2, 0, 2, 3},
         {{0, 1, 2}, {0, 2, 3}}, {0, 1, 2, 0, 2, 3}},
        {"no colours", square, {}, {0, 1, 2, 0, 2, 3},
         {{0, 1, 2}, {0, 2, 3}}, {0, 1, 2, 0, 2, 3}},
        {"more colours than vertices", square, floats(20, 0.5f), {0, 1, 2},
         {{0, 1, 2}}, {0, 1, 2}},
        {"two trailing floats", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5}, floats(14, 0.5f),
         {0, 1, 2, 3, 4, 0}, {{0, 1, 2}}, {0, 1, 2, 3}},
        {"odd index count", square, grey, {0, 1, 2, 0, 2, 3, 1},
         {{0, 1, 2}, {0, 2, 3}}, {0, 1, 2, 0, 2, 3, 1}},
        {"odd count ending in a bad index", square, grey, {0, 1, 2, 3, 9},
         {{0, 1, 2}}, {0, 1, 2, 3, 9}},
        {"empty arrays", {}, {}, {}, {}, {}},
        {"indices without vertices", {}, {}, {0, 1, 2, 1}, {}, {}},
        {"NaN coordinates", {0, 0, 0, not_a_number, 0, 0, 1, not_a_number, 0, 0, 1, 0}, grey,
         {0, 1, 2, 0, 2, 3},
         {{0, 1, 2}, {0, 2, 3}}, {0, 1, 2, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        for (DrawMode mode : every_mode) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode_name(mode));
            glout.setVertices(c.xyz, c.rgb, c.idx, mode);
            const std::vector<float>& v = canvas_probe::vertices();
            const std::vector<float>& k = canvas_probe::colors();
            if (triangle_mode(mode)) {
                ASSERT_EQ(v.size(), 18 * c.triangles.size());
                ASSERT_EQ(k.size(), v.size());
                ASSERT_EQ(canvas_probe::normals().size(), v.size());
                for (std::size_t t = 0; t < c.triangles.size(); ++t) {
                    const uints& tri = c.triangles[t];
                    const unsigned order[6] = {tri[0], tri[1], tri[2], tri[1], tri[0], tri[2]};
                    for (int j = 0; j < 6; ++j) {
                        EXPECT_TRUE(same(slice(v, 18 * t + 3 * j, 3), vertex(c.xyz, order[j])))
                            << "triangle " << t << " vertex " << j;
                        EXPECT_TRUE(same(slice(k, 18 * t + 3 * j, 3), color_of(c.rgb, order[j])))
                            << "triangle " << t << " colour " << j;
                    }
                }
            } else {
                EXPECT_TRUE(same(v, c.xyz));
                const unsigned whole = unsigned(c.xyz.size() / 3);
                ASSERT_GE(k.size(), 3 * std::size_t(whole));
                for (unsigned i = 0; i < whole; ++i)
                    EXPECT_TRUE(same(slice(k, 3 * i, 3), color_of(c.rgb, i))) << "colour " << i;
                if (mode == DRAW_LINES) {
                    EXPECT_EQ(canvas_probe::indices(), c.segments);
                } else {
                    ASSERT_EQ(canvas_probe::indices().size(), whole);
                    for (unsigned i = 0; i < whole; ++i)
                        EXPECT_EQ(canvas_probe::indices()[i], i);
                }
            }
            const int swaps = vt::swap_count();
            glout.refresh();
            EXPECT_EQ(vt::swap_count(), swaps + 1);
        }
    }
}

// A scene of a red square on the left, a square without colours on the
// right and bad triangles or segments that would cross the middle.
struct PartlyBad {
    floats xyz = {-3, -1.5f, 0, -1, -1.5f, 0, -1, 1.5f, 0, -3, 1.5f, 0,  // red square
                  1,  -1.5f, 0, 3,  -1.5f, 0, 3,  1.5f, 0, 1,  1.5f, 0};  // no colour
    floats rgb = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
};

// Pixels of colour c left of the middle, in it and right of it; the middle
// quarter of the frame lies between the two squares.
struct Bands {
    int left, middle, right;
};

Bands bands(const vt::Frame& f, vt::rgb c)
{
    const int a = f.width * 3 / 8, b = f.width * 5 / 8;
    return {vt::count(f, c, 2, 0, 0, a, f.height), vt::count(f, c, 2, a, 0, b, f.height),
            vt::count(f, c, 2, b, 0, f.width, f.height)};
}

int lit_middle(const vt::Frame& f)
{
    return vt::count_lit(f, f.width * 3 / 8, 0, f.width * 5 / 8, f.height);
}

const vt::rgb red = {255, 0, 0};
const vt::rgb magenta = {255, 0, 255};

TEST_F(Geometry, GoodTrianglesOfABadSceneAppear)
{
    const PartlyBad scene;
    const uints idx = {0, 1, 2, 0, 2, 3,                // red square
                       0, 5, 0x55555556u,               // would reach vertex 2 if 3x wrapped
                       3, 6, 8, 0xFFFFFFFFu, 1, 6,      // past the end
                       4, 5, 6, 4, 6, 7};               // the square without colours
    glout.lighting(false);
    glout.setVertices(scene.xyz, scene.rgb, idx, DRAW_TRIANGLES);
    glout.refresh();
    const vt::Frame& f = vt::last_frame();
    const std::string png = vt::keep(f, "geometry_bad_triangles");
    const Bands r = bands(f, red);
    const Bands m = bands(f, magenta);
    // Each square covers about 48 x 72 pixels.
    EXPECT_GT(r.left, 3000) << png;
    EXPECT_GT(m.right, 3000) << png;
    EXPECT_EQ(r.right + m.left, 0) << png;
    EXPECT_EQ(lit_middle(f), 0) << png;
}

TEST_F(Geometry, GoodSegmentsOfABadSceneAppear)
{
    const PartlyBad scene;
    const uints idx = {0, 1,                          // red, along the bottom left
                       1, 0x55555556u, 0xFFFFFFFFu, 4, 2, 8,
                       4, 5,                          // no colour, along the bottom right
                       7};                            // unpaired
    glout.setVertices(scene.xyz, scene.rgb, idx, DRAW_LINES);
    glout.refresh();
    const vt::Frame& f = vt::last_frame();
    const std::string png = vt::keep(f, "geometry_bad_segments");
    const Bands r = bands(f, red);
    const Bands m = bands(f, magenta);
    // Each segment is about 48 pixels long.
    EXPECT_GT(r.left, 40) << png;
    EXPECT_GT(m.right, 40) << png;
    EXPECT_EQ(r.right + m.left, 0) << png;
    EXPECT_EQ(lit_middle(f), 0) << png;
}

}  // namespace
