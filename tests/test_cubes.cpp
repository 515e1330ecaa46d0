// The demo's cube builders, taken from the demo's own source with its entry
// point renamed so that this program's main runs the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "canvas_detail.h"

// The rename is in force only while the demo's source is read in, and the headers above are
// included before it, so their own text is not affected. Including the source, not linking it,
// puts the builders in this translation unit, where the tests call them directly.
#define main demo_main
#include "../demo/main.cpp"
#undef main

namespace {

using floats = std::vector<float>;
using uints = std::vector<unsigned>;

// The builders append to these arrays, so each test starts from an empty Mesh. A corner takes
// three floats in xyz and three in rgb; idx holds corner numbers, three to a triangle.
struct Mesh {
    floats xyz;
    floats rgb;
    uints idx;
};

// `i` counts corners, not floats: corner 3 is floats 9 to 11. Nothing is range-checked, so the
// tests assert the size of xyz first.
floats vertex(const floats& xyz, unsigned i)
{
    return {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
}

TEST(Kocka, FirstCube)
{
    Mesh m;
    kocka(m.xyz, m.rgb, m.idx, 0, 0, 0, 1, 1, 1);
    ASSERT_EQ(m.xyz.size(), 24u);
    // Corner numbers are read as bits, 4 for x, 2 for y and 1 for z, a set bit taking the high
    // coordinate: 3 is 011, hence (0, 1, 1), and 5 is 101, hence (1, 0, 1).
    EXPECT_EQ(vertex(m.xyz, 3), floats({0, 1, 1}));
    EXPECT_EQ(vertex(m.xyz, 5), floats({1, 0, 1}));
    EXPECT_EQ(m.rgb, floats(24, 0.8f));
    // Each row is one face as two triangles that share a diagonal. The first three rows are the
    // low x, y and z faces around corner 0, the last three the high z, y and x faces around corner
    // 7.
    EXPECT_EQ(m.idx, uints({0, 1, 3, 0, 2, 3,  //
                            0, 1, 5, 0, 4, 5,  //
                            0, 2, 6, 0, 4, 6,  //
                            7, 3, 1, 7, 5, 1,  //
                            7, 3, 2, 7, 6, 2,  //
                            7, 5, 4, 7, 6, 4}));
}

TEST(Kocka, CornerBitsPickEachAxis)
{
    // A different value on every axis, so a swapped axis or bit shows.
    Mesh m;
    kocka(m.xyz, m.rgb, m.idx, 1, 2, 3, 4, 5, 6);
    const floats corners = {1, 2, 3, 1, 2, 6, 1, 5, 3, 1, 5, 6,
                            4, 2, 3, 4, 2, 6, 4, 5, 3, 4, 5, 6};
    EXPECT_EQ(m.xyz, corners);
}

TEST(Kocka, TrianglesCoverEveryFaceTwice)
{
    Mesh m;
    kocka(m.xyz, m.rgb, m.idx, 0, 0, 0, 2, 3, 4);
    ASSERT_EQ(m.idx.size(), 36u);
    // (axis, coordinate) of each face -> the corners its triangles use.
    std::map<std::pair<int, float>, std::set<unsigned>> faces;
    std::map<std::pair<int, float>, int> triangles_on;
    for (std::size_t t = 0; t < 12; ++t) {
        const unsigned a = m.idx[3 * t], b = m.idx[3 * t + 1], c = m.idx[3 * t + 2];
        int flat_axes = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float x = m.xyz[3 * a + axis];
            // Exact comparison works because these small whole numbers have no rounding.
            if (x == m.xyz[3 * b + axis] && x == m.xyz[3 * c + axis]) {
                ++flat_axes;
                faces[{axis, x}].insert({a, b, c});
                ++triangles_on[{axis, x}];
            }
        }
        // A triangle cutting through the box would have no flat axis, and one collapsed onto an
        // edge would have two.
        EXPECT_EQ(flat_axes, 1) << "triangle " << t << " is not on exactly one face";
    }
    EXPECT_EQ(faces.size(), 6u);
    for (const auto& f : faces) {
        SCOPED_TRACE("face on axis " + std::to_string(f.first.first) + " at " +
                     std::to_string(f.first.second));
        EXPECT_EQ(triangles_on[f.first], 2);
        // Two triangles sharing a diagonal use 3 + 3 - 2 = 4 corners; the same triangle twice
        // would leave 3.
        EXPECT_EQ(f.second.size(), 4u);
    }
}

TEST(Kocka, SecondCubeIndicesFollowTheFirst)
{
    Mesh m;
    kocka(m.xyz, m.rgb, m.idx, 0, 0, 0, 1, 1, 1);
    kocka(m.xyz, m.rgb, m.idx, 5, 5, 5, 6, 6, 6);
    ASSERT_EQ(m.xyz.size(), 48u);
    EXPECT_EQ(m.rgb.size(), 48u);
    ASSERT_EQ(m.idx.size(), 72u);
    // The first cube owns corners 0 to 7, so the second's numbers shift by 8: index 2 is 3, and
    // index 38 must be 11.
    for (std::size_t i = 0; i < 36; ++i)
        EXPECT_EQ(m.idx[36 + i], m.idx[i] + 8) << "index " << i;
    EXPECT_EQ(vertex(m.xyz, 8), floats({5, 5, 5}));
}

TEST(Kockarek, DepthThreeBuildsSevenCubesDepthFirst)
{
    Mesh m;
    kockarek(m.xyz, m.rgb, m.idx, 0, 0, 0, 1, 3);
    // Cubes number 1 + 2 + 4 = 7. Both children have half the edge and start at the parent's high
    // x, the second also moved half an edge in y and z. Each branch is finished before its sibling
    // starts. Halves and quarters are exact in float, so equality is fair.
    const struct {
        floats low;
        float edge;
    } cubes[] = {
        {{0, 0, 0}, 1},          {{1, 0, 0}, 0.5f},        {{1.5f, 0, 0}, 0.25f},
        {{1.5f, 0.25f, 0.25f}, 0.25f}, {{1, 0.5f, 0.5f}, 0.5f}, {{1.5f, 0.5f, 0.5f}, 0.25f},
        {{1.5f, 0.75f, 0.75f}, 0.25f},
    };
    ASSERT_EQ(m.xyz.size(), 7u * 24);
    EXPECT_EQ(m.rgb, floats(7 * 24, 0.8f));
    ASSERT_EQ(m.idx.size(), 7u * 36);
    for (unsigned j = 0; j < 7; ++j) {
        SCOPED_TRACE("cube " + std::to_string(j));
        const floats& lo = cubes[j].low;
        const float e = cubes[j].edge;
        EXPECT_EQ(vertex(m.xyz, 8 * j), lo);
        EXPECT_EQ(vertex(m.xyz, 8 * j + 7), floats({lo[0] + e, lo[1] + e, lo[2] + e}));
        EXPECT_EQ(m.idx[36 * j], 8 * j);  // its triangles use its own corners
        // A cube's last index is its corner 4, so for cube 6 index 251 must be 52.
        EXPECT_EQ(m.idx[36 * j + 35], 8 * j + 4);
    }
}

TEST(Kockarek, DepthOneOrLessBuildsOneCube)
{
    Mesh one;
    // kocka takes the opposite corner where kockarek takes an edge length: 2 + 0.5 = 2.5.
    kocka(one.xyz, one.rgb, one.idx, 2, 3, 4, 2.5f, 3.5f, 4.5f);
    for (int n : {1, 0, -1}) {
        SCOPED_TRACE("depth " + std::to_string(n));
        Mesh m;
        kockarek(m.xyz, m.rgb, m.idx, 2, 3, 4, 0.5f, n);
        EXPECT_EQ(m.xyz, one.xyz);
        EXPECT_EQ(m.rgb, one.rgb);
        EXPECT_EQ(m.idx, one.idx);
    }
}

TEST(Pushback3, AppendsInOrder)
{
    // The leading 9 shows that existing contents are kept.
    std::vector<float> v = {9};
    pushback3(v, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(v, floats({9, 1, 2, 3}));
}

// The demo's scene of six cubes, expanded as setVertices does in the
// triangle modes: 216 indices make 144 drawn triangles.
TEST(DemoScene, ExpandsToAHundredAndFortyFourTriangles)
{
    Mesh m;
    kocka(m.xyz, m.rgb, m.idx, -1, 0, 0, 0, 1, 1);
    kocka(m.xyz, m.rgb, m.idx, 1, 0, 0, 2, 1, 1);
    kocka(m.xyz, m.rgb, m.idx, 0, -1, 0, 1, 0, 1);
    kocka(m.xyz, m.rgb, m.idx, 0, 1, 0, 1, 2, 1);
    kocka(m.xyz, m.rgb, m.idx, 0, 0, -1, 1, 1, 0);
    kocka(m.xyz, m.rgb, m.idx, 0, 0, 1, 1, 1, 2);
    ASSERT_EQ(m.idx.size(), 216u);

    floats v, k, n;
    vorn::detail::expand_triangles(m.xyz, m.rgb, m.idx, v, k, n);
    // The 72 indexed triangles each come out twice: 144 triangles of 3 corners with 3 floats are
    // 1296.
    EXPECT_EQ(v.size(), 1296u);
    EXPECT_EQ(k, floats(1296, 0.8f));
    ASSERT_EQ(n.size(), 1296u);
    // Every face is axis-aligned: each normal is a unit axis vector.
    for (std::size_t i = 0; i < n.size(); i += 3) {
        const float ax = std::fabs(n[i]), ay = std::fabs(n[i + 1]), az = std::fabs(n[i + 2]);
        // Both checks are needed: (0.5, 0.5, 0) passes the sum alone and (1, 1, 0) the maximum
        // alone. Together they leave one component of size 1, of either sign.
        EXPECT_EQ(ax + ay + az, 1.0f) << "normal " << i / 3;
        EXPECT_EQ(std::max({ax, ay, az}), 1.0f) << "normal " << i / 3;
    }
}

}  // namespace
