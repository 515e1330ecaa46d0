// Eye-dome lighting: the shading by depth as a plain function over a made-up
// depth image (a plane with a raised square), and real frames of an
// offscreen canvas: a flat grid of points facing the viewer keeps its
// picture, a tilted one does not, a raised square darkens the plane around
// it by the amount the formula gives; strength 0, NaN and negative leave
// frames byte for byte, a huge one is 10; GL's state, picks and budgeted
// frames are left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <SDL_opengl.h>

#include "canvas_detail.h"
#include "canvas_probe.h"
#include "edl.h"
#include "frame.h"

using namespace vorn;

namespace {

// ---- the plain function ----

// The depth-buffer value of a point `distance` in front of the viewer under
// gluPerspective's projection.
float depth_of(double distance)
{
    return float(far_plane * (distance - near_plane) / (distance * (far_plane - near_plane)));
}

// A 40 x 30 image: background in columns 0..3, a plane 6 units away
// elsewhere, and a square 5 units away over columns 15..24 and rows 10..19;
// every pixel of colour 200, 150, 100.
const int step_w = 40, step_h = 30;

bool on_square(int x, int y) { return x >= 15 && x < 25 && y >= 10 && y < 20; }

struct Step {
    std::vector<float> depth = std::vector<float>(std::size_t(step_w) * step_h);
    std::vector<unsigned char> rgb = std::vector<unsigned char>(std::size_t(step_w) * step_h * 3);
    Step()
    {
        for (int y = 0; y < step_h; ++y)
            for (int x = 0; x < step_w; ++x) {
                depth[std::size_t(y) * step_w + x] = x < 4 ? 1.0f : depth_of(on_square(x, y) ? 5.0 : 6.0);
                unsigned char* c = &rgb[3 * (std::size_t(y) * step_w + x)];
                c[0] = 200;
                c[1] = 150;
                c[2] = 100;
            }
    }
    const unsigned char* at(int x, int y) const { return &rgb[3 * (std::size_t(y) * step_w + x)]; }
};

// How many of the pixel's 8 neighbours are on the square.
int square_neighbours(int x, int y)
{
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            n += (dx != 0 || dy != 0) && on_square(x + dx, y + dy);
    return n;
}

// Plane pixels along the square's outer edge darken by exp(-strength * k *
// n * log2(6 / 5)) for the n neighbours on the square (3 along a side, 1
// at a corner); every other pixel, the square's own, the flat plane's and
// the background's, keeps its bytes exactly.
TEST(EyeDomeShade, StepDarkensItsOuterEdgeByTheFormula)
{
    for (const float strength : {0.5f, 1.0f, 4.0f, 10.0f}) {
        SCOPED_TRACE("strength " + std::to_string(strength));
        Step s;
        ASSERT_TRUE(detail::eye_dome_shade(s.depth.data(), step_w, step_h, strength, near_plane, far_plane,
                                           s.rgb.data()));
        int darker = 0;
        for (int y = 0; y < step_h; ++y)
            for (int x = 0; x < step_w; ++x) {
                const int n = x < 4 || on_square(x, y) ? 0 : square_neighbours(x, y);
                const double shade = std::exp(-strength * detail::eye_dome_k * n * std::log2(6.0 / 5.0));
                const int base[3] = {200, 150, 100};
                for (int k = 0; k < 3; ++k) {
                    const double want = base[k] * shade;
                    const int got = s.at(x, y)[k];
                    if (n == 0)
                        ASSERT_EQ(got, base[k]) << "pixel " << x << ", " << y << " channel " << k;
                    else
                        ASSERT_NEAR(got, want, 0.6) << "pixel " << x << ", " << y << " channel " << k
                                                     << " with " << n << " neighbours on the square";
                }
                darker += n > 0;
            }
        EXPECT_EQ(darker, 2 * (10 + 10) + 4);  // the ring around the square, its corners included
    }
}

// The strength as eye_dome() keeps it, and the shading of strengths off the
// scale: NaN, 0 and negative change nothing, a huge one is 10.
TEST(EyeDomeShade, StrengthsOffTheScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float given, kept;
    } cases[] = {{nan, 0}, {-1, 0}, {-inf, 0}, {0, 0}, {2.5f, 2.5f}, {10, 10}, {11, 10}, {1e30f, 10}, {inf, 10}};
    Step ten;
    ASSERT_TRUE(detail::eye_dome_shade(ten.depth.data(), step_w, step_h, 10, near_plane, far_plane,
                                       ten.rgb.data()));
    for (const Case& c : cases) {
        SCOPED_TRACE("strength " + std::to_string(c.given));
        EXPECT_EQ(detail::eye_dome_strength(c.given), c.kept);
        Step s;
        const std::vector<unsigned char> before = s.rgb;
        ASSERT_TRUE(detail::eye_dome_shade(s.depth.data(), step_w, step_h, c.given, near_plane, far_plane,
                                           s.rgb.data()));
        if (c.kept == 0)
            EXPECT_EQ(s.rgb, before);
        else if (c.kept == 10)
            EXPECT_EQ(s.rgb, ten.rgb);
        else
            EXPECT_NE(s.rgb, before);
    }
}

// A scattered depth image of an odd size (so that rows end part way
// through a vector of lanes), background and far-apart depths mixed: every
// pixel shaded as the formula says, within one colour step, whether pixels
// are 3 bytes or a frame's 4 (whose fourth byte stays), and both alike.
TEST(EyeDomeShade, ScatteredDepthsFollowTheFormulaAtEveryPixel)
{
    const int w = 37, h = 23;
    const float strength = 1.7f;
    const std::size_t n = std::size_t(w) * h;
    std::vector<float> depth(n);
    std::vector<unsigned char> rgb(3 * n), bgra(4 * n);
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t r = next() >> 8;
        depth[i] = r % 5 == 0 ? 1.0f : depth_of(1.0 + double(r % 1000) / 50);
        for (int b = 0; b < 4; ++b)
            bgra[4 * i + b] = static_cast<unsigned char>(next() >> 24);
        for (int b = 0; b < 3; ++b)
            rgb[3 * i + b] = bgra[4 * i + b];
    }
    const std::vector<unsigned char> rgb_before = rgb, bgra_before = bgra;
    ASSERT_TRUE(detail::eye_dome_shade(depth.data(), w, h, strength, near_plane, far_plane, rgb.data()));
    ASSERT_TRUE(detail::eye_dome_shade(depth.data(), w, h, strength, near_plane, far_plane, bgra.data(), 4));
    const auto nearness = [&](int x, int y) {
        const bool inside = x >= 0 && y >= 0 && x < w && y < h;
        return far_plane - (far_plane - near_plane) * (inside ? double(depth[std::size_t(y) * w + x]) : 1.0);
    };
    int shaded = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            double sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx != 0 || dy != 0) && nearness(x + dx, y + dy) > nearness(x, y))
                        sum += std::log2(nearness(x + dx, y + dy) / nearness(x, y));
            const double shade = depth[i] < 1.0f ? std::exp(-strength * detail::eye_dome_k * sum) : 1.0;
            shaded += shade < 0.99;
            for (int b = 0; b < 3; ++b) {
                SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y) + " byte " + std::to_string(b));
                EXPECT_NEAR(rgb[3 * i + b], rgb_before[3 * i + b] * shade, 0.51);
                EXPECT_EQ(bgra[4 * i + b], rgb[3 * i + b]);
            }
            EXPECT_EQ(bgra[4 * i + 3], bgra_before[4 * i + 3]);
        }
    EXPECT_GT(shaded, int(n) / 3);  // the image is mostly relief
}

// ---- real frames ----

const int W = 160;
const int H = 120;

using floats = std::vector<float>;

// Points every 0.01 units over [x0, x1] x [y0, y1] at depth z (about four
// to a pixel each way at six units), turned `tilt` degrees about the y axis,
// all of one colour.
void grid(floats& xyz, floats& rgb, float x0, float x1, float y0, float y1, float z, float tilt, float grey)
{
    const double t = tilt * 3.14159265358979323846 / 180;
    for (float y = y0; y <= y1; y += 0.01f)
        for (float x = x0; x <= x1; x += 0.01f) {
            xyz.insert(xyz.end(), {float(x * std::cos(t)), y, float(z - x * std::sin(t))});
            rgb.insert(rgb.end(), {grey, grey, grey});
        }
}

// The full frame, as refresh() and save_png() draw it.
vt::Frame picture()
{
    canvas_probe::draw_full();
    return vt::read_back();
}

// Whether a pixel of the picture lies within `reach` pixels of one that
// shows the background (black) or of the picture's edge.
bool near_background(const vt::Frame& f, int x, int y, int reach)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= f.width || ny >= f.height || vt::is_black(f.at(nx, ny)))
                return true;
        }
    return false;
}

class EyeDome : public ::testing::Test {
protected:
    static void SetUpTestSuite() { glout.open_offscreen(W, H); }
    void SetUp() override
    {
        const float back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -home_distance, 1};
        ASSERT_TRUE(glout.set_view(back));
        glout.budget(0);
        glout.point_size(1);
        glout.eye_dome(0);
    }
    void TearDown() override { glout.eye_dome(0); }
};

// A flat grid of points facing the viewer keeps its picture under any
// strength, but at its outline; the same grid turned 30 degrees away has
// its relief shaded across it.
TEST_F(EyeDome, FlatGridFacingTheViewerKeepsItsPicture)
{
    struct Case {
        const char* name;
        float tilt;
        bool same;
    } cases[] = {{"facing", 0, true}, {"turned 30 degrees", 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        floats xyz, rgb;
        grid(xyz, rgb, -2, 2, -2, 2, 0, c.tilt, 0.8f);
        glout.setVertices(xyz, rgb, {}, DRAW_POINTS);
        glout.eye_dome(0);
        const vt::Frame plain = picture();
        ASSERT_GT(vt::count_lit(plain), W * H / 3) << vt::keep(plain, std::string("edl-grid-plain-") + c.name);
        for (const float strength : {1.0f, 10.0f}) {
            glout.eye_dome(strength);
            const vt::Frame shaded = picture();
            int inside = 0, changed = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    if (vt::is_black(plain.at(x, y)) || near_background(plain, x, y, 2))
                        continue;
                    ++inside;
                    changed += !vt::near(plain.at(x, y), shaded.at(x, y), 0);
                }
            ASSERT_GT(inside, W * H / 4);
            if (c.same)
                EXPECT_EQ(changed, 0) << "strength " << strength << "; see "
                                      << vt::keep(shaded, std::string("edl-grid-") + c.name);
            else
                EXPECT_GT(changed, inside / 2) << "strength " << strength << "; see "
                                               << vt::keep(shaded, std::string("edl-grid-") + c.name);
        }
    }
}

// A raised square of points (5 units from the viewer) in front of a plane
// (6 units): the plane's pixels next to the square's edge darken by at
// least one neighbour's worth, exp(-log2(6 / 5)) at strength 1, and at most
// all eight's; the square's own pixels and the plane's away from it keep
// their colours.
TEST_F(EyeDome, RaisedSquareDarkensThePlaneAlongItsEdge)
{
    floats xyz, rgb;
    grid(xyz, rgb, -2, 2, -2, 2, 0, 0, 0.8f);        // the plane, grey 204
    grid(xyz, rgb, -0.4f, 0.4f, -0.4f, 0.4f, 1, 0, 0.6f);        // the square, grey 153
    glout.setVertices(xyz, rgb, {}, DRAW_POINTS);
    const vt::Frame plain = picture();
    glout.eye_dome(1);
    const vt::Frame shaded = picture();
    const double one = std::exp(-detail::eye_dome_k * std::log2(6.0 / 5.0));
    const auto square = [&plain](int x, int y) { return vt::near(plain.at(x, y), {153, 153, 153}, 0); };
    int edge = 0, square_pixels = 0, away = 0;
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const vt::rgb was = plain.at(x, y);
            const vt::rgb now = shaded.at(x, y);
            if (square(x, y)) {
                ++square_pixels;
                EXPECT_TRUE(vt::near(now, was, 0)) << "square pixel " << x << ", " << y << ": " << vt::str(now);
                continue;
            }
            if (!vt::near(was, {204, 204, 204}, 0) || near_background(plain, x, y, 2))
                continue;
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    n += square(x + dx, y + dy);
            if (n == 0) {
                ++away;
                EXPECT_TRUE(vt::near(now, was, 0)) << "plane pixel " << x << ", " << y << ": " << vt::str(now);
                continue;
            }
            ++edge;
            const double most = 204 * one + 0.5;
            const double least = 204 * std::pow(one, 8) - 0.5;
            EXPECT_LE(now.r, most) << "edge pixel " << x << ", " << y << " with " << n << " square neighbours";
            EXPECT_GE(now.r, least) << "edge pixel " << x << ", " << y;
        }
    EXPECT_GT(square_pixels, 300);
    EXPECT_GT(edge, 4 * 15);
    EXPECT_GT(away, 1000);
    if (HasFailure())
        ADD_FAILURE() << "see " << vt::keep(plain, "edl-square-plain") << " and " << vt::keep(shaded, "edl-square");
}

// Strength 0, NaN and negative draw the frame byte for byte as it was
// before eye_dome() was ever called; a strength past 10 draws 10's.
TEST_F(EyeDome, StrengthOffTheScaleInFrames)
{
    floats xyz, rgb;
    grid(xyz, rgb, -2, 2, -2, 2, 0, 25, 0.8f);
    grid(xyz, rgb, -0.4f, 0.4f, -0.4f, 0.4f, 1, 0, 0.6f);
    glout.setVertices(xyz, rgb, {}, DRAW_POINTS);
    const vt::Frame never = picture();
    glout.eye_dome(10);
    const vt::Frame ten = picture();
    ASSERT_FALSE(vt::same(ten, never));
    struct Case {
        float strength;
        const vt::Frame* want;
    } cases[] = {{0, &never},
                 {std::numeric_limits<float>::quiet_NaN(), &never},
                 {-3, &never},
                 {-std::numeric_limits<float>::infinity(), &never},
                 {1e30f, &ten},
                 {std::numeric_limits<float>::infinity(), &ten}};
    for (const Case& c : cases) {
        SCOPED_TRACE("strength " + std::to_string(c.strength));
        glout.eye_dome(3);
        glout.eye_dome(c.strength);
        const vt::Frame f = picture();
        EXPECT_TRUE(vt::same(f, *c.want)) << vt::differing(f, *c.want, 0) << " pixels differ";
    }
}

// A shaded frame leaves GL's state as it found it (matrices, raster
// position, pixel store, read buffer, depth test) and its depth buffer as
// the scene drew it; picks answer as without it; a budgeted frame goes
// without it, and a full frame drawn in pieces has it as refresh() does,
// unless abandoned.
TEST_F(EyeDome, LeavesTheRestAlone)
{
    floats xyz, rgb;
    grid(xyz, rgb, -2, 2, -2, 2, 0, 0, 0.8f);
    const std::size_t plane_points = xyz.size() / 3;
    grid(xyz, rgb, -0.4f, 0.4f, -0.4f, 0.4f, 1, 0, 0.6f);
    glout.setVertices(xyz, rgb, {}, DRAW_POINTS);

    struct gl_state {
        GLfloat projection[16], modelview[16], raster[4];
        GLint pack, unpack, read, mode;
        GLboolean depth_test, dither, raster_valid;
        std::vector<float> depth;
    };
    const auto state = [] {
        gl_state s = {};
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
        glGetFloatv(GL_CURRENT_RASTER_POSITION, s.raster);
        glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &s.raster_valid);
        glGetIntegerv(GL_PACK_ALIGNMENT, &s.pack);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack);
        glGetIntegerv(GL_READ_BUFFER, &s.read);
        glGetIntegerv(GL_MATRIX_MODE, &s.mode);
        s.depth_test = glIsEnabled(GL_DEPTH_TEST);
        s.dither = glIsEnabled(GL_DITHER);
        s.depth.resize(std::size_t(W) * H);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_FLOAT, s.depth.data());
        glPixelStorei(GL_PACK_ALIGNMENT, s.pack);
        return s;
    };
    // Set away from the canvas's own, so that a change is seen.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glRasterPos3f(0.25f, -0.5f, -5);
    canvas_probe::draw_full();
    const gl_state plain = state();
    const picked pick_plain = glout.pick(W / 2, H / 2);
    glout.eye_dome(2);
    canvas_probe::draw_full();
    const gl_state shaded = state();
    EXPECT_TRUE(std::equal(plain.projection, plain.projection + 16, shaded.projection));
    EXPECT_TRUE(std::equal(plain.modelview, plain.modelview + 16, shaded.modelview));
    EXPECT_TRUE(std::equal(plain.raster, plain.raster + 4, shaded.raster));
    EXPECT_EQ(plain.raster_valid, shaded.raster_valid);
    EXPECT_EQ(plain.pack, shaded.pack);
    EXPECT_EQ(plain.unpack, shaded.unpack);
    EXPECT_EQ(plain.read, shaded.read);
    EXPECT_EQ(plain.mode, shaded.mode);
    EXPECT_EQ(plain.depth_test, shaded.depth_test);
    EXPECT_EQ(plain.dither, shaded.dither);
    EXPECT_EQ(plain.depth, shaded.depth) << "the depth buffer changed";
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    const picked pick_shaded = glout.pick(W / 2, H / 2);
    EXPECT_TRUE(pick_plain.hit);
    EXPECT_EQ(pick_shaded.hit, pick_plain.hit);
    EXPECT_EQ(pick_shaded.element, pick_plain.element);

    const vt::Frame full = picture();
    glout.eye_dome(0);
    const vt::Frame unshaded = picture();
    ASSERT_FALSE(vt::same(full, unshaded));
    glout.eye_dome(2);

    // In pieces: to the end, it is refresh()'s frame; abandoned after the
    // plane and half the square, it goes without: as if unshaded.
    detail::pieces whole = {1000, [] { return false; }, false};
    canvas_probe::draw_in_pieces(whole);
    ASSERT_FALSE(whole.abandoned);
    const vt::Frame pieces = vt::read_back();
    EXPECT_TRUE(vt::same(pieces, full)) << vt::differing(pieces, full, 0) << " pixels differ";
    const std::size_t half = plane_points + (xyz.size() / 3 - plane_points) / 2;
    vt::Frame cut_frames[2];
    for (const float strength : {2.0f, 0.0f}) {
        glout.eye_dome(strength);
        detail::pieces cut = {half, [] { return true; }, false};
        canvas_probe::draw_in_pieces(cut);
        ASSERT_TRUE(cut.abandoned);
        cut_frames[strength > 0 ? 0 : 1] = vt::read_back();
    }
    EXPECT_TRUE(vt::same(cut_frames[0], cut_frames[1])) << vt::differing(cut_frames[0], cut_frames[1], 0)
                                                        << " pixels differ";
    EXPECT_GT(vt::count(cut_frames[1], {153, 153, 153}, 0), 100) << "half the square drawn";
    glout.eye_dome(2);

    // On a budget: as without it.
    glout.budget(5000);
    ASSERT_TRUE(canvas_probe::draw_budgeted());
    const vt::Frame budgeted = vt::read_back();
    glout.eye_dome(0);
    ASSERT_TRUE(canvas_probe::draw_budgeted());
    const vt::Frame budgeted_plain = vt::read_back();
    EXPECT_TRUE(vt::same(budgeted, budgeted_plain));
}

}  // namespace
