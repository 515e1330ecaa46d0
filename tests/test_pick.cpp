// Picking: pick() against a reference frame of the same scene drawn with
// one colour per element, at every pixel of an offscreen canvas (edges,
// overlaps, depth ties and background included), in every mode; and the
// caller's numbering of segments and triangles, without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "canvas_probe.h"
#include "frame.h"
#include "pick_math.h"

using namespace vorn;

namespace {

using floats = std::vector<float>;
using uints = std::vector<unsigned>;

// ---- the caller's numbering, without a window ----

TEST(PickNumbers, StoredElementsAnswerInTheCallersNumbers)
{
    struct Case {
        const char* name;
        std::size_t vertices;
        uints indices;
        int per;
    } cases[] = {
        // Segments 1 and 3 name a vertex past the end; a lone index ends it.
        {"segments", 4, {0, 1, 2, 9, 2, 3, 7, 0, 3, 0, 1}, 2},
        // Triangles packed whole (few vertices), one left out.
        {"triangles", 5, {0, 1, 2, 2, 3, 5, 4, 3, 2, 1, 4, 0}, 3},
        // Three million vertices: the first in full, differences after;
        // the third triangle's corners lie too far apart and go aside.
        {"triangles far apart", 3000000, {2999999, 2999998, 2999990, 7, 3000000, 8, 10, 2999000, 5, 11, 12, 10}, 3},
        // The most vertices 32-bit numbers hold.
        {"triangles at the top", std::size_t(1) << 32, {4294967295u, 0, 4294967294u, 1, 2, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detail::element_numbers numbers;
        detail::number_elements(c.indices, c.vertices, c.per, numbers);
        std::size_t stored = 0;
        for (std::size_t e = 0; e < c.indices.size() / std::size_t(c.per); ++e) {
            const unsigned* v = c.indices.data() + c.per * e;
            bool kept = true;
            for (int k = 0; k < c.per; ++k)
                kept = kept && v[k] < c.vertices;
            if (!kept)
                continue;
            EXPECT_EQ(detail::caller_number(numbers, stored), e);
            if (c.per == 3) {
                unsigned got[3];
                detail::triangle_vertices(numbers, stored, got);
                EXPECT_EQ(got[0], v[0]);
                EXPECT_EQ(got[1], v[1]);
                EXPECT_EQ(got[2], v[2]);
            }
            ++stored;
        }
        if (c.per == 3) {
            EXPECT_EQ(numbers.corners.size(), stored);  // 8 bytes a stored triangle
        }
    }
}

// ---- pick() against reference frames ----

const int W = 64;
const int H = 48;

// One scene or object as a test gives it.
struct Layer {
    std::string name;  // "": setVertices()'s scene
    DrawMode mode;
    floats xyz;
    uints idx;
    float point_size = 0;
    bool visible = true;
};

// Ids of the reference frame: layer k's element e is k << 20 | (e + 1).
unsigned id_of(std::size_t layer, std::size_t element) { return unsigned(layer << 20 | (element + 1)); }

void push_id(floats& rgb, unsigned id)
{
    rgb.insert(rgb.end(), {float(id >> 16 & 255) / 255, float(id >> 8 & 255) / 255, float(id & 255) / 255});
}

bool whole(const Layer& l, const unsigned* v, int per)
{
    for (int k = 0; k < per; ++k)
        if (std::size_t(v[k]) >= l.xyz.size() / 3)
            return false;
    return true;
}

// The layer with a vertex of its own for every corner, coloured by the
// caller's number of its element (elements the canvas leaves out, left out).
void reference_arrays(const Layer& l, std::size_t k, floats& xyz, floats& rgb, uints& idx)
{
    const int per = l.mode == DRAW_LINES ? 2 : l.mode == DRAW_TRIANGLES || l.mode == DRAW_WIREFRAME ? 3 : 1;
    if (per == 1) {
        xyz = l.xyz;
        for (std::size_t i = 0; i < l.xyz.size() / 3; ++i)
            push_id(rgb, id_of(k, i));
        return;
    }
    for (std::size_t e = 0; e < l.idx.size() / std::size_t(per); ++e) {
        const unsigned* v = l.idx.data() + per * e;
        if (!whole(l, v, per))
            continue;
        for (int c = 0; c < per; ++c) {
            idx.push_back(unsigned(xyz.size() / 3));
            xyz.insert(xyz.end(), l.xyz.begin() + 3 * v[c], l.xyz.begin() + 3 * v[c] + 3);
            push_id(rgb, id_of(k, e));
        }
    }
}

void store(const Layer& l, floats xyz, floats rgb, uints idx)
{
    if (l.name.empty()) {
        glout.setVertices(std::move(xyz), std::move(rgb), std::move(idx), l.mode);
        return;
    }
    ASSERT_TRUE(glout.set_object(l.name, std::move(xyz), std::move(rgb), std::move(idx), l.mode));
    glout.object_point_size(l.name, l.point_size);
    glout.show_object(l.name, l.visible);
}

// Where the scene point p shows in window pixels (x from the left, y from
// the bottom), under the fixture's view: six units back.
void window_of(const double p[3], double& x, double& y)
{
    const double f = 1 / std::tan(22.5 * 3.14159265358979323846 / 180);
    const double aspect = double(float(W) / float(H));
    const double depth = home_distance - p[2];
    x = (f / aspect * p[0] / depth + 1) / 2 * W;
    y = (f * p[1] / depth + 1) / 2 * H;
}

class Pick : public ::testing::Test {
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
        glout.background(0, 0, 0);
        glout.setVertices({}, {}, {}, DRAW_POINTS);
    }

    // Draws the layers with one colour per element, unlit, and reads the
    // frame back; then stores them as the case has them (grey, lit if asked).
    static vt::Frame reference(const std::vector<Layer>& layers, bool lit, bool smooth)
    {
        glout.lighting(false);
        glout.smooth(false);
        for (std::size_t k = 0; k < layers.size(); ++k) {
            floats xyz, rgb;
            uints idx;
            reference_arrays(layers[k], k, xyz, rgb, idx);
            store(layers[k], xyz, rgb, idx);
        }
        canvas_probe::draw_full();
        vt::Frame f = vt::read_back();
        glout.smooth(smooth);
        glout.lighting(lit);
        for (const Layer& l : layers)
            store(l, l.xyz, floats(l.xyz.size(), 0.6f), l.idx);
        return f;
    }
};

floats random_points(std::mt19937& rng, std::size_t n, float spread, float depth)
{
    std::uniform_real_distribution<float> u(-1, 1);
    floats xyz;
    for (std::size_t i = 0; i < n; ++i)
        xyz.insert(xyz.end(), {spread * u(rng), spread * 0.75f * u(rng), depth * u(rng)});
    return xyz;
}

uints random_indices(std::mt19937& rng, std::size_t n, std::size_t vertices, std::size_t bad)
{
    std::uniform_int_distribution<unsigned> pick_vertex(0, unsigned(vertices - 1));
    uints idx;
    for (std::size_t i = 0; i < n; ++i)
        idx.push_back(pick_vertex(rng));
    for (std::size_t i = 0; i < bad; ++i)
        idx[(i * 7919 + 5) % n] = unsigned(vertices + i);  // past the end: left out
    return idx;
}

// A table of scenes: at every pixel, the pick names what the reference
// frame shows there, numbered as the caller's arrays number it, with its
// vertex numbers, and a hit point under the pixel's centre.
TEST_F(Pick, AnswersWhatAFrameOfOneColourPerElementShowsAtEveryPixel)
{
    std::mt19937 rng(29);
    // Meshes: triangles among shared vertices, a few with a bad index; a
    // far copy of one triangle and a repeated one make depth ties.
    const floats mesh_xyz = random_points(rng, 40, 2.2f, 1.0f);
    uints mesh_idx = random_indices(rng, 3 * 60, 40, 4);
    mesh_idx.insert(mesh_idx.end(), {0, 1, 2, 0, 1, 2});
    const floats cloud = random_points(rng, 700, 2.4f, 1.2f);
    floats twins = cloud;  // every point twice: the first drawn shows
    twins.insert(twins.end(), cloud.begin(), cloud.begin() + 300);
    const floats line_xyz = random_points(rng, 90, 2.2f, 1.0f);
    const uints line_idx = random_indices(rng, 2 * 110, 90, 3);
    // A square in front of the mesh, and points behind both.
    const floats front = {-0.8f, -0.6f, 1.5f, 0.8f, -0.6f, 1.5f, 0.8f, 0.6f, 1.5f, -0.8f, 0.6f, 1.5f};
    const uints front_idx = {0, 1, 2, 0, 2, 3};

    struct Case {
        const char* name;
        std::vector<Layer> layers;
        bool lit;
        bool smooth;
        std::size_t budget;
    };
    const std::vector<Case> cases = {
        {"points of 1 pixel", {{"", DRAW_POINTS, twins, {}}}, false, false, 0},
        {"points of 5 pixels", {{"", DRAW_POINTS, floats(cloud.begin(), cloud.begin() + 450), {}, 0}}, false, false, 0},
        {"lines", {{"", DRAW_LINES, line_xyz, line_idx}}, false, false, 0},
        {"triangles", {{"", DRAW_TRIANGLES, mesh_xyz, mesh_idx}}, false, false, 0},
        {"triangles lit, smooth", {{"", DRAW_TRIANGLES, mesh_xyz, mesh_idx}}, true, true, 0},
        {"wireframe", {{"", DRAW_WIREFRAME, mesh_xyz, mesh_idx}}, false, false, 0},
        {"a hidden object in front",
         {{"", DRAW_TRIANGLES, mesh_xyz, mesh_idx}, {"front", DRAW_TRIANGLES, front, front_idx, 0, false},
          {"cloud", DRAW_POINTS, floats(cloud.begin(), cloud.begin() + 300), {}, 3}},
         true, false, 0},
        {"objects of every mode together",
         {{"", DRAW_POINTS, floats(cloud.begin() + 300, cloud.end()), {}},
          {"mesh", DRAW_TRIANGLES, mesh_xyz, mesh_idx},
          {"edges", DRAW_LINES, line_xyz, line_idx},
          {"front", DRAW_WIREFRAME, front, front_idx}},
         true, false, 0},
        {"on a budget, its frame on screen", {{"", DRAW_TRIANGLES, mesh_xyz, mesh_idx}}, true, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        glout.point_size(c.name == std::string("points of 5 pixels") ? 5 : 1);
        const vt::Frame ref = reference(c.layers, c.lit, c.smooth);
        ASSERT_GT(vt::count_lit(ref), 60) << vt::keep(ref, std::string("pick-reference-") + c.name);
        if (c.budget != 0) {
            glout.budget(c.budget);
            ASSERT_TRUE(canvas_probe::draw_budgeted());
        }
        int hits = 0;
        int wrong = 0;
        for (int y = 0; y < H && wrong < 5; ++y) {
            for (int x = 0; x < W && wrong < 5; ++x) {
                const vt::rgb px = ref.at(x, y);
                const unsigned id = unsigned(px.r << 16 | px.g << 8 | px.b);
                const picked got = glout.pick(x, y);
                const std::string at = "at " + std::to_string(x) + "," + std::to_string(y);
                if (id == 0) {
                    wrong += got.hit ? 1 : 0;
                    EXPECT_FALSE(got.hit) << at << ": " << got.object << " element " << got.element;
                    continue;
                }
                ++hits;
                const std::size_t k = id >> 20;
                ASSERT_LT(k, c.layers.size()) << at;
                const Layer& l = c.layers[k];
                const std::size_t e = (id & 0xfffff) - 1;
                if (!got.hit || got.object != l.name || got.element != e) {
                    ++wrong;
                    ADD_FAILURE() << at << ": the frame shows \"" << l.name << "\" element " << e << ", the pick "
                                  << (got.hit ? "\"" + got.object + "\" element " + std::to_string(got.element)
                                              : std::string("nothing"));
                    continue;
                }
                EXPECT_EQ(got.mode, l.mode) << at;
                const int per = l.mode == DRAW_LINES ? 2 : l.mode == DRAW_POINTS ? 1 : 3;
                ASSERT_EQ(got.vertices, per) << at;
                for (int v = 0; v < per; ++v)
                    EXPECT_EQ(got.vertex[v], per == 1 ? e : l.idx[per * e + v]) << at << " corner " << v;
                if (per == 1) {
                    for (int a = 0; a < 3; ++a)
                        EXPECT_EQ(got.point[a], l.xyz[3 * e + a]) << at;
                } else {
                    // The hit point shows at the pixel's centre (a wireframe's
                    // edges and a line's width: within a pixel and a half).
                    double wx = 0, wy = 0;
                    window_of(got.point, wx, wy);
                    const double slack = per == 3 && l.mode == DRAW_TRIANGLES ? 0.01 : 1.5;
                    EXPECT_NEAR(wx, x + 0.5, slack) << at;
                    EXPECT_NEAR(wy, H - 1 - y + 0.5, slack) << at;
                }
            }
        }
        EXPECT_GT(hits, 60);
        if (wrong != 0)
            ADD_FAILURE() << "reference: " << vt::keep(ref, std::string("pick-reference-") + c.name);
    }
}

// 600,000 points on one spot, more than GL is given at once and more than
// one core scans: the first drawn shows, unless a later one is nearer (one
// in the part that a second core fills up with and then scans on).
TEST_F(Pick, ACrowdedPixelAnswersTheFirstDrawnOrTheNearest)
{
    const std::size_t n = 600000;
    for (const std::size_t nearer : {n, std::size_t(400001), n - 1}) {
        floats xyz(3 * n);
        for (std::size_t i = 0; i < n; ++i) {
            xyz[3 * i] = 0.01f;
            xyz[3 * i + 1] = -0.01f;
            xyz[3 * i + 2] = i == nearer ? 0.5f : 0.0f;
        }
        glout.setVertices(xyz, floats(xyz.size(), 1.0f), {}, DRAW_POINTS);
        const picked got = glout.pick(W / 2, H / 2);
        ASSERT_TRUE(got.hit);
        EXPECT_EQ(got.element, nearer == n ? 0 : nearer);
    }
}

// Outside the window, and before any canvas, there is nothing to pick.
TEST_F(Pick, OutsideTheWindowNothing)
{
    glout.setVertices({0, 0, 0}, {1, 1, 1}, {}, DRAW_POINTS);
    glout.point_size(200);
    EXPECT_TRUE(glout.pick(W / 2, H / 2).hit);
    for (const auto& xy : {std::make_pair(-1, 0), std::make_pair(0, -1), std::make_pair(W, 0), std::make_pair(0, H)})
        EXPECT_FALSE(glout.pick(xy.first, xy.second).hit) << xy.first << "," << xy.second;
}

}  // namespace
