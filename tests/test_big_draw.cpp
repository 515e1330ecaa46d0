// A lines scene past what one draw call can reach: 180,000,000 vertices,
// with segments between vertices at both ends of the arrays. Mesa's vertex
// fetch fails at byte offsets of 2^31 and beyond (vertex 178,956,970 of three
// floats); drawn in one call, such a scene crashes the program. It must show
// exactly the frame of the same segments given as a five-vertex scene, with
// no draw call reading past 2^31 bytes of an array or outside the canvas's
// memory. The two arrays take 4.3 GB.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "OpenGL_lib.h"
#include "frame.h"
#include "gl_calls.h"

using namespace vorn;

namespace {

struct Point {
    float x, y, z, r, g, b;
};

// The segments 0-1 (green, top), 2-3 (red, bottom) and 4-1 (blue to green):
// vertex 4 is the first one Mesa cannot fetch.
const Point points[5] = {{-2, 1, 0, 0, 1, 0},  {2, 1, 0, 0, 1, 0}, {-2, -1, 0, 1, 0, 0},
                         {2, -1, 0, 1, 0, 0}, {-2, 0, 0, 0, 0, 1}};
const std::vector<unsigned> segments = {0, 1, 2, 3, 4, 1};

// n zero floats in storage backed by huge pages where the kernel has them:
// filling 2 GB of fresh memory takes about half as long.
std::vector<float> zeros(std::size_t n)
{
    std::vector<float> v;
    v.reserve(n);
    void* p = v.data();
    std::size_t bytes = n * sizeof(float);
    const std::size_t huge = std::size_t(2) << 20;
    if (std::align(huge, huge, p, bytes) != nullptr)
        madvise(p, bytes / huge * huge, MADV_HUGEPAGE);
    v.resize(n);
    return v;
}

vt::Frame draw(std::vector<float> xyz, std::vector<float> rgb, std::vector<unsigned> idx)
{
    glout.setVertices(std::move(xyz), std::move(rgb), std::move(idx), DRAW_LINES);
    vt::forget_draw_calls();
    glout.refresh();
    return vt::last_frame();
}

TEST(BigDraw, SegmentsPastTheLastVertexOneCallCanReachShow)
{
    glout.open(160, 120);
    glout.translate_abs(0, 0, -6);

    // Where each of the five vertices sits in the big arrays; all the others
    // are black points at the origin that no segment names.
    const std::size_t n = 180000000;
    const std::size_t at[5] = {0, 1, n - 2, n - 1, 178956970};
    vt::Frame big;
    {
        std::vector<float> xyz = zeros(3 * n), rgb = zeros(3 * n);
        for (int i = 0; i < 5; ++i) {
            const Point& p = points[i];
            float* v = &xyz[3 * at[i]];
            float* c = &rgb[3 * at[i]];
            v[0] = p.x, v[1] = p.y, v[2] = p.z;
            c[0] = p.r, c[1] = p.g, c[2] = p.b;
        }
        std::vector<unsigned> idx;
        for (unsigned k : segments)
            idx.push_back(unsigned(at[k]));
        big = draw(std::move(xyz), std::move(rgb), idx);
    }
    const std::string calls = vt::faults();
    const std::size_t call_count = vt::draw_calls().size();

    std::vector<float> xyz, rgb;
    for (const Point& p : points) {
        xyz.insert(xyz.end(), {p.x, p.y, p.z});
        rgb.insert(rgb.end(), {p.r, p.g, p.b});
    }
    const vt::Frame small = draw(xyz, rgb, segments);

    EXPECT_EQ(calls, "");
    EXPECT_GE(call_count, 1u);
    ASSERT_GT(vt::count(small, {0, 255, 0}), 90) << vt::keep(small, "big_draw_small");
    ASSERT_GT(vt::count(small, {255, 0, 0}), 90) << vt::keep(small, "big_draw_small");
    int differ = 0;
    for (std::size_t i = 0; i < small.pixels.size(); ++i)
        differ += small.pixels[i] != big.pixels[i];
    EXPECT_EQ(differ, 0) << "the big scene: " << vt::keep(big, "big_draw") << ", the small one: "
                         << vt::keep(small, "big_draw_small");
}

}  // namespace
