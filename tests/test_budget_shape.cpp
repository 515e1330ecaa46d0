// Frames on a budget keep the model's shape: on an offscreen canvas, the
// frame show() draws while a mesh moves is compared, pixel by pixel, with
// the full frame of the same view, for meshes whose triangles are long
// (slivers, a fan, a CAD part) and a height field. Then the coarse copy
// those frames draw: its size, and a scene that needs none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <SDL_opengl.h>

#include "big_scenes.h"
#include "canvas_detail.h"
#include "canvas_probe.h"
#include "frame.h"

using namespace vorn;

namespace {

const int width = 400;
const int height = 300;
const float background[3] = {0.0f, 0.0f, 0.25f};

struct Mesh {
    std::vector<float> xyz, rgb;
    std::vector<unsigned> tri;
};

// Moves and scales the mesh so that its box is centred on the origin and
// 4 units across at its widest: at 6 units in front of the viewer it fills
// most of the canvas.
void fit(Mesh& m)
{
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::size_t i = 0; i < m.xyz.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], m.xyz[i]);
        hi[i % 3] = std::max(hi[i % 3], m.xyz[i]);
    }
    const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    for (std::size_t i = 0; i < m.xyz.size(); ++i)
        m.xyz[i] = (m.xyz[i] - (lo[i % 3] + hi[i % 3]) / 2) * 4 / extent;
}

void colour(Mesh& m, float r, float g, float b)
{
    m.rgb.clear();
    for (std::size_t i = 0; i < m.xyz.size() / 3; ++i)
        m.rgb.insert(m.rgb.end(), {r, g, b});
}

// A wavy plate cut into `n` slivers, each as tall as the plate and
// 1 / (n / 2) as wide.
Mesh slivers(std::size_t n)
{
    Mesh m;
    const std::size_t columns = n / 2;
    for (std::size_t c = 0; c <= columns; ++c) {
        const float x = -2 + 4 * float(c) / float(columns);
        const float z = 0.3f * std::sin(3 * x);
        m.xyz.insert(m.xyz.end(), {x, -1.5f, z, x, 1.5f, z});
    }
    for (std::size_t c = 0; c < columns; ++c) {
        const unsigned a = unsigned(2 * c);
        m.tri.insert(m.tri.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
    }
    colour(m, 0.8f, 0.6f, 0.3f);
    return m;
}

// A fan of `n` long triangles about a centre raised above a wavy rim.
Mesh fan(std::size_t n)
{
    Mesh m;
    m.xyz.insert(m.xyz.end(), {0, 0, 0.8f});
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * double(i) / double(n);
        m.xyz.insert(m.xyz.end(), {float(2 * std::cos(a)), float(2 * std::sin(a)), float(0.2 * std::sin(5 * a))});
    }
    for (std::size_t i = 0; i < n; ++i)
        m.tri.insert(m.tri.end(), {0, unsigned(1 + i), unsigned(1 + (i + 1) % n)});
    colour(m, 0.3f, 0.7f, 0.9f);
    return m;
}

Mesh field(std::size_t n)
{
    bench::Field f = bench::height_field(n);
    Mesh m{std::move(f.xyz), std::move(f.rgb), std::move(f.tri)};
    fit(m);
    return m;
}

// A CAD model from Debian's assimp-testmodels, its parts placed as its
// nodes place them, each in its material's colour.
Mesh cad(const std::string& path)
{
    Mesh m;
    Assimp::Importer importer;
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_JoinIdenticalVertices);
    if (scene == nullptr)
        return m;
    for (unsigned k = 0; k < scene->mNumMeshes; ++k) {
        const aiMesh* mesh = scene->mMeshes[k];
        aiColor4D diffuse(0.7f, 0.7f, 0.7f, 1);
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        const auto first = unsigned(m.xyz.size() / 3);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            m.xyz.insert(m.xyz.end(), {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z});
            m.rgb.insert(m.rgb.end(), {std::max(diffuse.r, 0.2f), std::max(diffuse.g, 0.2f), std::max(diffuse.b, 0.2f)});
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices == 3)
                for (unsigned c = 0; c < 3; ++c)
                    m.tri.push_back(first + mesh->mFaces[f].mIndices[c]);
    }
    fit(m);
    return m;
}

const char* const engine = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

// The picture GL has drawn, top row first.
vt::Frame read_frame()
{
    vt::Frame f;
    f.width = width;
    f.height = height;
    std::vector<std::uint8_t> rows(std::size_t(width) * height * 3);
    GLint drawn_to = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawn_to);
    glReadBuffer(GLenum(drawn_to));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    f.pixels.resize(rows.size());
    const std::size_t row = std::size_t(width) * 3;
    for (int y = 0; y < height; ++y)
        std::copy_n(rows.begin() + std::ptrdiff_t(row * std::size_t(height - 1 - y)), row,
                    f.pixels.begin() + std::ptrdiff_t(row * std::size_t(y)));
    return f;
}

bool covered(const vt::Frame& f, int x, int y)
{
    const vt::rgb c = f.at(x, y);
    const vt::rgb b = {int(std::lround(255 * background[0])), int(std::lround(255 * background[1])),
                       int(std::lround(255 * background[2]))};
    return c.r != b.r || c.g != b.g || c.b != b.b;
}

struct Figures {
    int full = 0;     // pixels the full frame covers
    int kept = 0;     // of those, the ones the budgeted frame covers too
    int outside = 0;  // pixels the budgeted frame covers more than 2 pixels from any the full frame covers
    double share() const { return full == 0 ? 0 : double(kept) / full; }
};

Figures compare(const vt::Frame& budgeted, const vt::Frame& full)
{
    Figures f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (covered(full, x, y)) {
                ++f.full;
                f.kept += int(covered(budgeted, x, y));
                continue;
            }
            if (!covered(budgeted, x, y))
                continue;
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx) {
                    const int u = x + dx, v = y + dy;
                    near = u >= 0 && v >= 0 && u < width && v < height && covered(full, u, v);
                }
            f.outside += int(!near);
        }
    return f;
}

struct Case {
    const char* name;
    Mesh (*make)();
    std::size_t budget;
    bool smooth;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Every test draws on one offscreen canvas.
class Canvas : public ::testing::Environment {
public:
    void SetUp() override
    {
        glout.open_offscreen(width, height);
        glout.background(background[0], background[1], background[2]);
    }
};
::testing::Environment* const canvas = ::testing::AddGlobalTestEnvironment(new Canvas);

class BudgetedFrame : public ::testing::TestWithParam<Case> {};

// Seen turned, lit, the budgeted frame draws nothing more than 2 pixels
// outside the full frame and covers at least 97% of it.
TEST_P(BudgetedFrame, LooksLikeACoarseModel)
{
    const Case& c = GetParam();
    Mesh m = c.make();
    ASSERT_GT(m.tri.size() / 3, c.budget) << "the mesh fits the budget";
    glout.budget(0);
    glout.smooth(c.smooth);
    glout.setVertices(std::move(m.xyz), std::move(m.rgb), std::move(m.tri), DRAW_TRIANGLES);
    glout.budget(c.budget);
    glout.lighting(true);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(glout.set_view(identity));
    glout.translate_abs(0, 0, -6);
    glout.rotate_abs_OC(-35, 25, 0);

    canvas_probe::draw_full();
    const vt::Frame full = read_frame();
    ASSERT_TRUE(canvas_probe::draw_budgeted()) << "the frame was not on budget";
    const vt::Frame budgeted = read_frame();

    const Figures f = compare(budgeted, full);
    EXPECT_GT(f.full, width * height / 8) << "the model fills little of the canvas; see "
                                          << vt::keep(full, std::string("shape-full-") + c.name);
    EXPECT_EQ(f.outside, 0) << "see " << vt::keep(budgeted, std::string("shape-budgeted-") + c.name) << " and "
                            << vt::keep(full, std::string("shape-full-") + c.name);
    EXPECT_GE(f.share(), 0.97) << f.kept << " of " << f.full << "; see "
                               << vt::keep(budgeted, std::string("shape-budgeted-") + c.name) << " and "
                               << vt::keep(full, std::string("shape-full-") + c.name);
    RecordProperty("covered", std::to_string(f.share()));
    RecordProperty("outside", std::to_string(f.outside));
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, BudgetedFrame,
    ::testing::Values(Case{"slivers", [] { return slivers(100000); }, 20000, false},
                      Case{"fan", [] { return fan(100000); }, 20000, false},
                      Case{"height_field", [] { return field(100000); }, 20000, false},
                      Case{"height_field_smooth", [] { return field(100000); }, 20000, true},
                      Case{"cad_engine", [] { return cad(engine); }, 20000, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The copy's size: at most the budget, and at most a tenth of the bytes
// the scene keeps (216 a triangle); none for a scene within the budget,
// for points, or with no budget.
TEST(CoarseCopy, FitsTheBudgetAndATenthOfTheScene)
{
    struct {
        std::size_t triangles, budget;
    } cases[] = {{100000, 20000}, {100000, 5000}, {100000, 90000}, {30000, 500}};
    for (const auto& c : cases) {
        bench::Field f = bench::height_field(c.triangles);
        const std::size_t n = f.tri.size() / 3;
        glout.budget(0);
        glout.smooth(false);
        glout.setVertices(std::move(f.xyz), std::move(f.rgb), std::move(f.tri), DRAW_TRIANGLES);
        EXPECT_TRUE(vorn::canvas_probe::coarse().vertices.empty()) << "a copy with no budget";
        glout.budget(c.budget);
        const detail::coarse_mesh& copy = vorn::canvas_probe::coarse();
        const std::size_t made = copy.vertices.size() / 9;
        const std::size_t bytes = (copy.vertices.capacity() + copy.colors.capacity() + copy.normals.capacity()) * sizeof(float);
        EXPECT_GT(made, 0u) << n << " triangles, budget " << c.budget;
        EXPECT_LE(made, c.budget) << n << " triangles";
        EXPECT_LE(10 * bytes, 216 * n) << n << " triangles, budget " << c.budget;
        EXPECT_EQ(copy.colors.size(), copy.vertices.size());
        EXPECT_EQ(copy.normals.size(), copy.vertices.size());
    }
    bench::Field f = bench::height_field(1000);
    const std::size_t n = f.tri.size() / 3;
    glout.setVertices(f.xyz, f.rgb, f.tri, DRAW_TRIANGLES);
    EXPECT_FALSE(vorn::canvas_probe::coarse().vertices.empty());
    glout.budget(n);
    EXPECT_TRUE(vorn::canvas_probe::coarse().vertices.empty()) << "a copy of a scene within the budget";
    glout.budget(n / 2);
    EXPECT_FALSE(vorn::canvas_probe::coarse().vertices.empty());
    glout.setVertices(f.xyz, f.rgb, {}, DRAW_POINTS);
    EXPECT_TRUE(vorn::canvas_probe::coarse().vertices.empty()) << "a copy of points";
    EXPECT_TRUE(vorn::canvas_probe::coarse().vertices.capacity() == 0) << "the copy's memory was kept";
}

// A flat square of one colour, tessellated finely: the copy lies in its
// plane, inside it, in its colour, with the face normal (smooth or not).
TEST(CoarseCopy, KeepsPlaneColourAndNormals)
{
    const std::size_t side = 200;
    std::vector<float> v, c;
    std::vector<unsigned> t;
    for (std::size_t y = 0; y <= side; ++y)
        for (std::size_t x = 0; x <= side; ++x) {
            v.insert(v.end(), {float(x) / side, float(y) / side, 0.5f});
            c.insert(c.end(), {0.25f, 0.5f, 0.75f});
        }
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            const auto a = unsigned(y * (side + 1) + x), b = a + 1, d = a + unsigned(side) + 1, e = d + 1;
            t.insert(t.end(), {a, b, e, a, e, d});
        }
    for (const bool smooth : {false, true}) {
        std::vector<float> ev, ec, en;
        if (smooth)
            detail::smooth_triangles(v, c, t, ev, ec, en);
        else
            detail::expand_triangles(v, c, t, ev, ec, en);
        detail::coarse_mesh copy;
        ASSERT_TRUE(detail::make_coarse(ev.data(), ec.data(), en.data(), ev.size() / 18, smooth, 2000, copy));
        ASSERT_GT(copy.vertices.size() / 9, 500u) << "smooth " << smooth;
        ASSERT_LE(copy.vertices.size() / 9, 2000u);
        for (std::size_t i = 0; i < copy.vertices.size(); i += 3) {
            ASSERT_GE(copy.vertices[i], 0.0f);
            ASSERT_LE(copy.vertices[i], 1.0f);
            ASSERT_GE(copy.vertices[i + 1], 0.0f);
            ASSERT_LE(copy.vertices[i + 1], 1.0f);
            ASSERT_NEAR(copy.vertices[i + 2], 0.5f, 1e-5);
            ASSERT_NEAR(copy.colors[i], 0.25f, 1e-5);
            ASSERT_NEAR(copy.colors[i + 1], 0.5f, 1e-5);
            ASSERT_NEAR(copy.colors[i + 2], 0.75f, 1e-5);
            ASSERT_NEAR(copy.normals[i], 0.0f, 1e-5);
            ASSERT_NEAR(copy.normals[i + 1], 0.0f, 1e-5);
            ASSERT_NEAR(std::fabs(copy.normals[i + 2]), 1.0f, 1e-5);
        }
    }
}

// Scenes it cannot copy: a budgeted frame then draws a subset, as before.
TEST(CoarseCopy, NoneForScenesWithNothingToCluster)
{
    detail::coarse_mesh copy;
    const float nan = std::nanf("");
    const std::vector<float> at_nan(18 * 4, nan), one_point(18 * 4, 1.0f), colours(18 * 4, 0.5f);
    EXPECT_FALSE(detail::make_coarse(at_nan.data(), colours.data(), nullptr, 4, false, 2, copy));
    EXPECT_FALSE(detail::make_coarse(one_point.data(), colours.data(), nullptr, 4, false, 2, copy));
    EXPECT_TRUE(copy.vertices.empty());
}

}  // namespace
