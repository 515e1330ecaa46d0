// Overlays: labels, pictures and the axes cross over the scene, read back
// from real frames of an offscreen canvas. A label stays in the box that
// text_width and text_height give, in its colour, and matches a stored
// picture of it; a picture lands pixel for pixel where it is put and is cut
// at the edges; the axes cross turns with the view; save_png carries the
// overlays, pick() looks through them, and GL's matrices and state come
// back as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL_opengl.h>

#include "canvas_probe.h"
#include "frame.h"
#include "overlay.h"

using namespace vorn;

namespace {

const int W = 160;
const int H = 120;

vt::Frame picture()
{
    canvas_probe::draw_full();
    return vt::read_back();
}

// The folder of this file's data (tests/data).
std::string data_dir()
{
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

// The part x, y, w, h of a frame.
vt::Frame crop(const vt::Frame& f, int x, int y, int w, int h)
{
    vt::Frame c;
    c.width = w;
    c.height = h;
    for (int r = y; r < y + h; ++r)
        for (int k = x; k < x + w; ++k) {
            const vt::rgb p = f.at(k, r);
            c.pixels.insert(c.pixels.end(), {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b)});
        }
    return c;
}

// Which of the axes' colours a pixel shows: 'r', 'g', 'b', or 0 (none: the
// background, or a blend).
char hue(vt::rgb p)
{
    const int top = std::max({p.r, p.g, p.b});
    if (top < 60)
        return 0;
    if (p.r == top && p.r - std::max(p.g, p.b) > 40)
        return 'r';
    if (p.g == top && p.g - std::max(p.r, p.b) > 40)
        return 'g';
    if (p.b == top && p.b - std::max(p.r, p.g) > 40)
        return 'b';
    return 0;
}

// Pixels of hue `h` in the rectangle [x0, x1) x [y0, y1).
int count_hue(const vt::Frame& f, char h, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(f.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(f.width, x1); ++x)
            n += hue(f.at(x, y)) == h ? 1 : 0;
    return n;
}

class Overlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() { glout.open_offscreen(W, H); }
    void SetUp() override
    {
        const float back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -home_distance, 1};
        ASSERT_TRUE(glout.set_view(back));
        glout.clear_overlays();
        glout.axes(false);
        glout.background(0, 0, 0);
        glout.point_size(1);
        glout.setVertices({}, {}, {}, DRAW_POINTS);
    }
    void TearDown() override
    {
        glout.clear_overlays();
        glout.axes(false);
    }
};

// A label's pixels lie in the box (x, y, text_width, text_height), fill
// it across and down, and its colour is there where the glyphs cover a
// pixel fully; the part of a label past an edge is cut off there.
TEST_F(Overlay, LabelStaysInItsBoxInItsColour)
{
    struct Case {
        const char* name;
        int x, y, size;
    } cases[] = {
        {"inside", 12, 20, 13},
        {"small", 30, 70, 11},
        {"big", 4, 40, 40},
        {"past the left edge", -25, 30, 13},
        {"past the bottom right corner", W - 40, H - 11, 13},
    };
    const std::string text = "Height 0.25 m";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glout.clear_overlays();
        glout.label(c.x, c.y, text, 1.0f, 0.8f, 0.0f, c.size);
        const int w = glout.text_width(text, c.size);
        const int h = glout.text_height(c.size);
        ASSERT_GT(w, c.size * 3);
        ASSERT_GE(h, c.size);
        ASSERT_LE(h, 2 * c.size);
        const vt::Frame f = picture();
        const std::string seen = vt::keep(f, std::string("overlay-label-") + c.name);
        int inside = 0, outside = 0;
        int left = W, right = -1, top = H, bottom = -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (vt::is_black(f.at(x, y)))
                    continue;
                const bool in = x >= c.x && x < c.x + w && y >= c.y && y < c.y + h;
                (in ? inside : outside) += 1;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        EXPECT_EQ(outside, 0) << seen;
        EXPECT_GT(inside, 20) << seen;
        EXPECT_GT(vt::count(f, {255, 204, 0}, 0), 5) << "no pixel in the label's colour; " << seen;
        // The box is the text's: its ink reaches near each side that shows.
        EXPECT_LE(left, std::max(c.x, 0) + 3) << seen;
        if (c.x + w <= W) {
            EXPECT_GE(right, c.x + w - 4) << seen;
        }
        if (c.y + h <= H) {
            EXPECT_GE(bottom, c.y + h - 1 - c.size / 2) << seen;
        }
        EXPECT_LE(top, std::max(c.y, 0) + c.size / 2) << seen;
    }
}

// A small label pixel for pixel as stored (tests/data/label_12.png, white
// DejaVu Sans at 12 pixels as FreeType 2.12 renders it on these machines).
TEST_F(Overlay, LabelMatchesItsReferencePicture)
{
    const std::string text = "z: 0.5 m";
    glout.label(10, 10, text, 1, 1, 1, 12);
    const vt::Frame f = picture();
    const vt::Frame got = crop(f, 10, 10, glout.text_width(text, 12), glout.text_height(12));
    std::string error;
    const vt::Frame want = vt::load_png(data_dir() + "/label_12.png", &error);
    ASSERT_FALSE(want.empty()) << error << "; the label drawn now: " << vt::keep(got, "overlay-label-12");
    EXPECT_TRUE(vt::same(got, want)) << vt::keep(got, "overlay-label-12") << " differs from tests/data/label_12.png in "
                                     << vt::differing(got, want, 0) << " pixels";
}

// Text that is not plain: control characters take no room, bytes that are
// no UTF-8 draw as U+FFFD, empty text is nothing, and sizes past 256 are
// drawn at 256.
TEST_F(Overlay, TextWidthsOfOddText)
{
    EXPECT_EQ(glout.text_width("a\tb\x7f\n"), glout.text_width("ab"));
    EXPECT_EQ(glout.text_width("\xc2\x85x"), glout.text_width("x"));  // U+0085, a C1 control
    EXPECT_EQ(glout.text_width("\xff"), glout.text_width("\xef\xbf\xbd"));
    EXPECT_GT(glout.text_width("\xff"), 0);
    EXPECT_EQ(glout.text_width(""), 0);
    EXPECT_EQ(glout.text_width("\t\r"), 0);
    EXPECT_EQ(glout.text_height(100000), glout.text_height(256));
    EXPECT_EQ(glout.text_width("m", 100000), glout.text_width("m", 256));
    EXPECT_LT(glout.text_width("m", 256), 400);
    // Nothing drawn for either.
    glout.label(10, 10, "", 1, 1, 1);
    glout.label(10, 10, "\t\n", 1, 1, 1);
    EXPECT_EQ(vt::count_lit(picture()), 0);
}

TEST(Utf8, CodePoints)
{
    struct Case {
        const char* text;
        std::vector<std::uint32_t> want;
    } cases[] = {
        {"ab", {'a', 'b'}},
        {"\xc3\xa9", {0xe9}},                       // é
        {"\xe2\x82\xac", {0x20ac}},                 // €
        {"\xf0\x9f\x98\x80", {0x1f600}},            // four bytes
        {"\x80x", {0xfffd, 'x'}},                   // a stray continuation byte
        {"\xc3", {0xfffd}},                         // cut short
        {"\xe2\x82", {0xfffd, 0xfffd}},             // cut short, its continuation byte alone
        {"\xc0\xaf", {0xfffd, 0xfffd}},             // overlong '/'
        {"\xed\xa0\x80", {0xfffd, 0xfffd, 0xfffd}},  // a surrogate
        {"\xf4\x90\x80\x80", {0xfffd, 0xfffd, 0xfffd, 0xfffd}},  // past U+10FFFF
        {"\xfe", {0xfffd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string s = c.text;
        std::vector<std::uint32_t> got;
        for (std::size_t at = 0; at < s.size();)
            got.push_back(detail::next_code_point(s, at));
        EXPECT_EQ(got, c.want);
    }
}

// A picture lands pixel for pixel where it is put, cut at every edge.
TEST_F(Overlay, PictureLandsExactlyAndIsCutAtTheEdges)
{
    // 5 x 4 pixels, each its own colour.
    const int pw = 5, ph = 4;
    std::vector<unsigned char> rgb;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            rgb.insert(rgb.end(), {(unsigned char)(40 + 40 * x), (unsigned char)(50 + 50 * y), 7});
    struct Case {
        const char* name;
        int x, y;
    } cases[] = {
        {"inside", 30, 20},
        {"past the top left corner", -2, -3},
        {"past the bottom right corner", W - 3, H - 1},
        {"past the left edge", -4, 60},
        {"outside", W + 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glout.clear_overlays();
        glout.overlay_image(c.x, c.y, pw, ph, rgb);
        const vt::Frame f = picture();
        int shown = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int ix = x - c.x, iy = y - c.y;
                const bool in = ix >= 0 && ix < pw && iy >= 0 && iy < ph;
                const vt::rgb want = in ? vt::rgb{40 + 40 * ix, 50 + 50 * iy, 7} : vt::rgb{0, 0, 0};
                shown += in ? 1 : 0;
                ASSERT_TRUE(vt::near(f.at(x, y), want, 0))
                    << "at " << x << ", " << y << ": " << vt::str(f.at(x, y)) << ", not " << vt::str(want) << "; see "
                    << vt::keep(f, std::string("overlay-picture-") + c.name);
            }
        if (c.x < W) {
            EXPECT_GT(shown, 0);
        }
    }
}

// A picture with too few bytes, or of no size, is refused with one line,
// and nothing is drawn.
TEST_F(Overlay, ShortPictureIsRefusedWithOneLine)
{
    struct Case {
        const char* name;
        int w, h;
        std::size_t bytes;
    } cases[] = {
        {"one byte short", 4, 3, 35},
        {"empty", 2, 2, 0},
        {"no width", 0, 3, 9},
        {"negative height", 3, -1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glout.clear_overlays();
        testing::internal::CaptureStderr();
        glout.overlay_image(10, 10, c.w, c.h, std::vector<unsigned char>(c.bytes, 255));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("overlay_image"), std::string::npos) << said;
        EXPECT_EQ(vt::count_lit(picture()), 0);
    }
}

// The axes cross turns with the view: seen from the front, x goes right and
// y up from its centre, z comes at the viewer (a dot); turned 90 degrees
// about y, x points away (a dot) and z goes right.
TEST_F(Overlay, AxesCrossTurnsWithTheView)
{
    glout.axes(true);
    const int cx = 35, cy = H - 1 - 35;  // its centre, from the top
    struct Case {
        const char* name;
        float turn;                 // degrees about y
        char right, left, up, dot;  // the arms going right, left, up (0: none), and seen end-on
    } cases[] = {
        {"front", 0, 'r', 0, 'g', 'b'},
        {"turned about y", 90, 'b', 0, 'g', 'r'},
        {"turned back about y", -90, 0, 'b', 'g', 'r'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double a = c.turn * 3.14159265358979323846 / 180;
        const auto cs = float(std::cos(a)), sn = float(std::sin(a));
        const float view[16] = {cs, 0, -sn, 0, 0, 1, 0, 0, sn, 0, cs, 0, 0, 0, -home_distance, 1};
        ASSERT_TRUE(glout.set_view(view));
        const vt::Frame f = picture();
        const std::string seen = vt::keep(f, std::string("overlay-axes-") + c.name);
        // Along the arms right, left and up of the centre, each in its
        // colour or none.
        for (const char h : {'r', 'g', 'b'}) {
            SCOPED_TRACE(std::string("hue ") + h);
            EXPECT_EQ(count_hue(f, h, cx + 8, cy - 2, cx + 36, cy + 3) > 20, h == c.right) << seen;
            EXPECT_EQ(count_hue(f, h, cx - 36, cy - 2, cx - 8, cy + 3) > 20, h == c.left) << seen;
            EXPECT_EQ(count_hue(f, h, cx - 2, cy - 36, cx + 3, cy - 8) > 20, h == c.up) << seen;
        }
        // The letters past the arms' ends.
        if (c.right != 0) {
            EXPECT_GT(count_hue(f, c.right, cx + 41, cy - 8, cx + 60, cy + 8), 3) << seen;
        }
        EXPECT_GT(count_hue(f, c.up, cx - 8, cy - 60, cx + 8, cy - 41), 3) << seen;
        // Seen end-on: a dot at the centre, nothing of it along the arms.
        EXPECT_GT(count_hue(f, c.dot, cx - 3, cy - 3, cx + 4, cy + 4), 0) << seen;
        EXPECT_EQ(count_hue(f, c.dot, cx + 8, cy - 2, cx + 36, cy + 3), 0) << seen;
        EXPECT_EQ(count_hue(f, c.dot, cx - 2, cy - 36, cx + 3, cy - 8), 0) << seen;
        // Nothing of it outside the corner.
        EXPECT_EQ(vt::count_lit(f, 0, 0, W, H - 100), 0) << seen;
        EXPECT_EQ(vt::count_lit(f, 100, 0, W, H), 0) << seen;
    }
    glout.axes(false);
    EXPECT_EQ(vt::count_lit(picture()), 0);
}

// save_png's picture holds the overlays, as the frame does.
TEST_F(Overlay, SavedPictureCarriesTheLabels)
{
    glout.label(20, 30, "Intensity", 0.2f, 1, 0.4f);
    glout.axes(true);
    const std::string dir = vt::scratch_dir("overlay-save");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/labelled.png";
    ASSERT_TRUE(glout.save_png(path));
    std::string error;
    const vt::Frame saved = vt::load_png(path, &error);
    ASSERT_FALSE(saved.empty()) << error;
    EXPECT_GT(vt::count(saved, {51, 255, 102}, 0, 20, 30, 20 + glout.text_width("Intensity"),
                        30 + glout.text_height()),
              5)
        << path;
    EXPECT_TRUE(vt::same(saved, picture())) << path;
}

// Overlays show over the scene however near it comes: a square just past
// the near plane, nearer than anything a depth test would let a picture at
// mid-depth cover, is covered.
TEST_F(Overlay, OverlaysShowOverTheNearestScene)
{
    const float z = home_distance - 0.12f;
    glout.setVertices({-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z}, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1},
                      {0, 1, 2, 0, 2, 3}, DRAW_TRIANGLES);
    glout.lighting(false);
    glout.overlay_image(40, 40, 2, 1, {10, 20, 30, 40, 50, 60});
    glout.label(60, 60, "\xe2\x96\x88", 1, 1, 0, 20);  // a full block
    const vt::Frame f = picture();
    const std::string seen = vt::keep(f, "overlay-near");
    ASSERT_TRUE(vt::near(f.at(10, 10), {0, 0, 255}, 0)) << "the square does not fill the view; " << seen;
    EXPECT_TRUE(vt::near(f.at(40, 40), {10, 20, 30}, 0)) << seen;
    EXPECT_TRUE(vt::near(f.at(41, 40), {40, 50, 60}, 0)) << seen;
    EXPECT_GT(vt::count(f, {255, 255, 0}, 0), 20) << seen;
}

// The frame show() draws while a big scene moves has them too.
TEST_F(Overlay, FrameOnBudgetHasThem)
{
    glout.setVertices({-1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}, DRAW_POINTS);
    glout.label(5, 5, "Budget", 1, 0, 1);
    glout.budget(2);
    const bool budgeted = canvas_probe::draw_budgeted();
    glout.budget(0);
    ASSERT_TRUE(budgeted);
    const vt::Frame f = vt::read_back();
    EXPECT_GT(vt::count(f, {255, 0, 255}, 0), 5) << vt::keep(f, "overlay-budget");
}

// pick() answers what the scene shows under a label, which it does not
// draw; the frame shows the label there.
TEST_F(Overlay, PickLooksThroughLabels)
{
    glout.point_size(9);
    glout.setVertices({0, 0, 0}, {0, 0, 1}, {}, DRAW_POINTS);
    const int px = W / 2, py = H / 2;
    const std::string text = "\xe2\x96\x88\xe2\x96\x88";  // two full blocks
    glout.label(px - glout.text_width(text, 20) / 2, py - glout.text_height(20) / 2, text, 1, 1, 0, 20);
    const vt::Frame f = picture();
    ASSERT_TRUE(vt::near(f.at(px, py), {255, 255, 0}, 0))
        << "the label does not cover the point: " << vt::str(f.at(px, py)) << "; " << vt::keep(f, "overlay-pick");
    const picked p = glout.pick(px, py);
    EXPECT_TRUE(p.hit);
    EXPECT_EQ(p.object, "");
    EXPECT_EQ(p.element, 0u);
    // And where the label lies over the background, nothing.
    EXPECT_FALSE(glout.pick(px + glout.text_width(text, 20) / 2 - 2, py).hit);
}

// Drawing the overlays leaves both matrices, the matrix mode and the
// state the scene is drawn in exactly as they were.
TEST_F(Overlay, GLStateComesBackAsItWas)
{
    glout.label(5, 5, "State", 1, 1, 1);
    glout.overlay_image(0, 0, 1, 1, {1, 2, 3});
    glout.axes(true);
    canvas_probe::draw_full();
    float projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    float view[16];
    glout.get_view(view);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(modelview[k], view[k]) << k;
    // The projection open() set up: 45 degrees, W x H, near 0.1, far 1000.
    const double f = 1 / std::tan(22.5 * 3.14159265358979323846 / 180);
    EXPECT_NEAR(projection[0], f * H / W, 1e-6);
    EXPECT_NEAR(projection[5], f, 1e-6);
    EXPECT_NEAR(projection[11], -1, 1e-6);
    EXPECT_EQ(projection[12], 0.0f);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(alignment, 4);
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Without the font: one line, once; no labels, but pictures and the axes
// cross still drawn.
TEST_F(Overlay, MissingFontSaysSoOnceAndDrawsTheRest)
{
    detail::use_font("/nonexistent/vorn-font.ttf");
    testing::internal::CaptureStderr();
    glout.label(10, 0, "Nothing", 1, 1, 1, 20);
    glout.overlay_image(100, 10, 2, 2, std::vector<unsigned char>(12, 200));
    glout.axes(true);
    const int width = glout.text_width("Nothing", 20);
    const vt::Frame first = picture();
    const vt::Frame second = picture();
    const std::string said = testing::internal::GetCapturedStderr();
    detail::use_font(nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("/nonexistent/vorn-font.ttf"), std::string::npos) << said;
    EXPECT_EQ(vt::count_lit(second, 0, 0, 95, 30), 0) << vt::keep(second, "overlay-no-font");
    EXPECT_EQ(vt::count(second, {200, 200, 200}, 0, 100, 10, 102, 12), 4);
    EXPECT_GT(count_hue(second, 'r', 40, H - 40, 75, H - 30), 20);
    // The font back: the label shows again.
    EXPECT_GT(vt::count_lit(picture(), 0, 0, 95, 30), 20);
}

}  // namespace
