// Mouse navigation: sequences of event records against the view they must
// leave and the buttons they leave held, and each gesture against the frame
// the user sees before and after it. Records are handed to the handler
// directly; real X input is exercised by the viewer loop's tests.
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "canvas_probe.h"
#include "frame.h"
#include "matrix.h"

using vorn::canvas_probe;
using vorn::event;
using vorn::glout;
using vt::mat4;

namespace {

using vt::fovx;
using vt::per_pixel;
using vt::pi;

event record(int type, int button, int rel_x = 0, int rel_y = 0)
{
    event e = {};
    e.type = type;
    e.button = button;
    e.rel_x = rel_x;
    e.rel_y = rel_y;
    e.pos_x = 320;
    e.pos_y = 240;
    return e;
}
event press(int b) { return record(vorn::ev_mouse, b); }
event release(int b) { return record(vorn::ev_mouse, -b); }
event motion(int dx, int dy) { return record(vorn::ev_mouse, 0, dx, dy); }

void feed(const std::vector<event>& events)
{
    for (const event& e : events)
        glout.mouseEventHandler(e);
}

mat4 modelview()
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    return vt::from_floats(m);
}

mat4 Rx(double deg) { return vt::rotation(deg, 1, 0, 0); }
mat4 Ry(double deg) { return vt::rotation(deg, 0, 1, 0); }
mat4 Rz(double deg) { return vt::rotation(deg, 0, 0, 1); }

// What each gesture does to the modelview matrix M, in eye space.
// Turn about the scene's origin, about the viewer's axes: z, then y, then x.
mat4 turn(const mat4& M, double x, double y, double z)
{
    return vt::translation(M[12], M[13], M[14]) * Rx(x) * Ry(y) * Rz(z) *
           vt::translation(-M[12], -M[13], -M[14]) * M;
}
// Points at the depth of the scene's origin move by px, py pixels (y up).
mat4 pan(const mat4& M, double px, double py)
{
    const double depth = -M[14];
    return vt::translation(px * depth * per_pixel, py * depth * per_pixel, 0) * M;
}
// Turn about the viewer: `rows` and `columns` counts of window pixels.
mat4 look(const mat4& M, double rows, double columns)
{
    return Rx(2 * rows * 45 / 480) * Ry(2 * columns * fovx / 640) * M;
}
mat4 nearer(const mat4& M, double units) { return vt::translation(0, 0, units) * M; }

// No button held and the scene six units in front of the viewer.
void start_view()
{
    feed({release(1), release(2), release(3)});  // open() keeps the buttons
    glout.open(640, 480);
    glout.translate_abs(0, 0, -6);
}

// Every case starts with the scene also turned about its own axes (its
// origin stays six units in front), so that turns about the viewer's axes
// and about the scene's differ.
TEST(Mouse, EventSequencesMoveTheViewAndTrackTheButtons)
{
    struct Case {
        const char* name;
        std::vector<event> events;
        std::function<mat4(const mat4&)> want;
        bool left, middle, right;  // held afterwards
    };
    const auto same = [](const mat4& M) { return M; };
    const Case cases[] = {
        {"left, right 10: 5 degrees about the vertical", {press(1), motion(10, 0)},
         [](const mat4& M) { return turn(M, 0, 5, 0); }, true, false, false},
        {"left, down 10: the front 5 degrees down", {press(1), motion(0, 10)},
         [](const mat4& M) { return turn(M, 5, 0, 0); }, true, false, false},
        {"left, both: the vertical-axis turn first", {press(1), motion(10, 6)},
         [](const mat4& M) { return turn(M, 3, 5, 0); }, true, false, false},
        {"middle, right 10: 5 degrees clockwise, vertical ignored", {press(2), motion(10, 7)},
         [](const mat4& M) { return turn(M, 0, 0, -5); }, false, true, false},
        {"middle, vertical only", {press(2), motion(0, 10)}, same, false, true, false},
        {"right pans by pixels", {press(3), motion(10, 4)},
         [](const mat4& M) { return pan(M, 10, -4); }, false, false, true},
        {"left and middle: turn, then roll", {press(1), press(2), motion(10, 6)},
         [](const mat4& M) { return turn(turn(M, 3, 5, 0), 0, 0, -5); }, true, true, false},
        {"middle and right: roll, then pan", {press(2), press(3), motion(10, 4)},
         [](const mat4& M) { return pan(turn(M, 0, 0, -5), 10, -4); }, false, true, true},
        // 10 * 45 / 480 = 0.9375 degrees about the horizontal axis, and
        // -10 * 53.13 / 640 = -0.830 degrees about the vertical one.
        {"left and right look around", {press(3), press(1), motion(10, -10)},
         [](const mat4& M) { return Rx(0.9375) * Ry(-10 * fovx / 640) * M; }, true, false, true},
        {"all three only look around", {press(1), press(2), press(3), motion(10, -10)},
         [](const mat4& M) { return look(M, 5, -5); }, true, true, true},
        {"releasing left while both are held returns to panning",
         {press(1), press(3), motion(10, -10), release(1), motion(10, 4)},
         [](const mat4& M) { return pan(look(M, 5, -5), 10, -4); }, false, false, true},
        {"left pressed and released", {press(1), release(1), motion(10, 4)}, same, false, false,
         false},
        {"wheel up: one unit nearer", {press(4)}, [](const mat4& M) { return nearer(M, 1); },
         false, false, false},
        {"wheel down: one unit farther", {press(5)}, [](const mat4& M) { return nearer(M, -1); },
         false, false, false},
        {"wheel releases", {release(4), release(5)}, same, false, false, false},
        {"motion with no button", {motion(10, 4)}, same, false, false, false},
        {"buttons 6 and 7", {press(6), release(6), press(7), motion(10, 4), release(7)}, same,
         false, false, false},
        {"buttons 6 and 8 leave held buttons held",
         {press(1), press(2), press(3), press(6), release(6), press(8), release(8)}, same, true,
         true, true},
        {"records of other types",
         {record(vorn::ev_key, 1), record(vorn::ev_timer, 4), record(0, 5), press(3),
          record(vorn::ev_key, 0, 10, 4), record(vorn::ev_timer, -3), record(0, 0, 10, 4)},
         same, false, false, true},
        // Six steps put the origin level with the viewer (element 14 of the
        // expected matrix is 0), where a pan has nothing to scale.
        {"six wheel-ups, then a pan",
         {press(4), press(4), press(4), press(4), press(4), press(4), press(3), motion(10, 4)},
         [](const mat4& M) { return nearer(M, 6); }, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_view();
        glout.rotate_rel_OC(20, -35, 10);
        const mat4 want = c.want(modelview());
        feed(c.events);
        EXPECT_TRUE(vt::near(modelview(), want, 2e-5));
        const mat4 inverse = vt::from_floats(canvas_probe::inverse());
        EXPECT_TRUE(vt::near(inverse, vt::rigid_inverse(want), 2e-5));
        EXPECT_EQ(canvas_probe::left(), c.left);
        EXPECT_EQ(canvas_probe::middle(), c.middle);
        EXPECT_EQ(canvas_probe::right(), c.right);
    }
}

// ---- What the user sees ------------------------------------------------

struct Scene {
    std::vector<float> xyz, rgb;
    std::vector<unsigned> tri;

    void quad(const float (&corners)[4][3], const float (&colour)[3])
    {
        const unsigned k = unsigned(xyz.size() / 3);
        for (const auto& p : corners) {
            xyz.insert(xyz.end(), p, p + 3);
            rgb.insert(rgb.end(), colour, colour + 3);
        }
        tri.insert(tri.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
    }
};

const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
const float yellow[3] = {1, 1, 0}, cyan[3] = {0, 1, 1}, magenta[3] = {1, 0, 1};
const float white[3] = {1, 1, 1};
const vt::rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255};
const vt::rgb YELLOW = {255, 255, 0}, CYAN = {0, 255, 255}, WHITE = {255, 255, 255};

// A cube of side 2 about the origin, a colour per face: front (towards the
// viewer) red, right green, left blue, top yellow, bottom cyan, back
// magenta; and a white marker on the front face, right of its centre.
Scene cube()
{
    Scene s;
    s.quad({{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, red);
    s.quad({{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}, green);
    s.quad({{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, blue);
    s.quad({{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}, yellow);
    s.quad({{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, cyan);
    s.quad({{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}, magenta);
    s.quad({{0.5f, -0.2f, 1.02f}, {0.9f, -0.2f, 1.02f}, {0.9f, 0.2f, 1.02f}, {0.5f, 0.2f, 1.02f}},
           white);
    return s;
}

// A red square in the plane of the scene's origin, facing the viewer.
Scene card()
{
    Scene s;
    s.quad({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, red);
    return s;
}

// Where pixels of one colour lie in a frame.
struct Blob {
    int pixels = 0;
    double x = 0, y = 0;  // centroid, y from the top
};

Blob find(const vt::Frame& f, vt::rgb c)
{
    Blob b;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (vt::near(f.at(x, y), c, 8)) {
                ++b.pixels;
                b.x += x;
                b.y += y;
            }
    if (b.pixels) {
        b.x /= b.pixels;
        b.y /= b.pixels;
    }
    return b;
}

std::string where(const Blob& b)
{
    return std::to_string(b.pixels) + " px at (" + std::to_string(b.x) + ", " +
           std::to_string(b.y) + ")";
}

// Shows `scene` six units in front of the viewer (unlit, so each face keeps
// its exact colour), and returns the frame before and after `gesture`.
struct BeforeAfter {
    vt::Frame before, after;
};

BeforeAfter show(const Scene& scene, const std::vector<event>& gesture)
{
    glout.setVertices(scene.xyz, scene.rgb, scene.tri, vorn::DRAW_TRIANGLES);
    glout.lighting(false);
    glout.refresh();
    BeforeAfter r;
    r.before = vt::last_frame();
    feed(gesture);
    glout.refresh();
    r.after = vt::last_frame();
    return r;
}

class MouseView : public ::testing::Test {
protected:
    void SetUp() override { start_view(); }
    // Saves both frames as NAME-before.png and NAME-after.png, for messages.
    static std::string keep(const BeforeAfter& f, const std::string& name)
    {
        return vt::keep(f.before, name + "-before") + " and " + vt::keep(f.after, name + "-after");
    }
};

TEST_F(MouseView, LeftDragRightTurnsTheFrontToTheRight)
{
    const BeforeAfter f = show(cube(), {press(1), motion(40, 0), release(1)});
    const Blob mark0 = find(f.before, WHITE), mark = find(f.after, WHITE);
    const Blob left = find(f.after, BLUE);
    ASSERT_GT(mark0.pixels, 500) << keep(f, "mouse_left_drag");
    EXPECT_EQ(find(f.before, BLUE).pixels, 0) << keep(f, "mouse_left_drag");
    // The marker swings right and the left face comes into view on the left.
    EXPECT_GT(mark.x, mark0.x + 20) << where(mark0) << " -> " << where(mark) << "; "
                                    << keep(f, "mouse_left_drag");
    EXPECT_GT(left.pixels, 1000) << keep(f, "mouse_left_drag");
    EXPECT_LT(left.x, 320) << where(left) << "; " << keep(f, "mouse_left_drag");
    EXPECT_EQ(find(f.after, GREEN).pixels, 0) << keep(f, "mouse_left_drag");
}

TEST_F(MouseView, LeftDragDownTurnsTheFrontDownwards)
{
    const BeforeAfter f = show(cube(), {press(1), motion(0, 40), release(1)});
    const Blob mark0 = find(f.before, WHITE), mark = find(f.after, WHITE);
    const Blob top = find(f.after, YELLOW);
    EXPECT_GT(mark.y, mark0.y + 10) << where(mark0) << " -> " << where(mark) << "; "
                                    << keep(f, "mouse_left_drag_down");
    EXPECT_GT(top.pixels, 1000) << keep(f, "mouse_left_drag_down");
    EXPECT_LT(top.y, 240) << where(top) << "; " << keep(f, "mouse_left_drag_down");
    EXPECT_EQ(find(f.after, CYAN).pixels, 0) << keep(f, "mouse_left_drag_down");
}

TEST_F(MouseView, MiddleDragRightRollsClockwise)
{
    // 60 pixels: a 30 degree roll. The marker, right of the centre, goes
    // clockwise: down on the screen and a little back towards the middle.
    const BeforeAfter f = show(cube(), {press(2), motion(60, 0), release(2)});
    const Blob mark0 = find(f.before, WHITE), mark = find(f.after, WHITE);
    const double a0 = std::atan2(mark0.y - 240, mark0.x - 320) * 180 / pi;
    const double a = std::atan2(mark.y - 240, mark.x - 320) * 180 / pi;
    // Screen y grows downwards, so a clockwise turn increases this angle.
    EXPECT_NEAR(a - a0, 30, 1) << where(mark0) << " -> " << where(mark) << "; "
                               << keep(f, "mouse_middle_drag");
}

TEST_F(MouseView, RightDragMovesTheSceneWithThePointer)
{
    const BeforeAfter f = show(card(), {press(3), motion(40, 30), release(3)});
    const Blob card0 = find(f.before, RED), card1 = find(f.after, RED);
    ASSERT_GT(card0.pixels, 10000) << keep(f, "mouse_right_drag");
    EXPECT_NEAR(card1.x - card0.x, 40, 1) << keep(f, "mouse_right_drag");
    EXPECT_NEAR(card1.y - card0.y, 30, 1) << keep(f, "mouse_right_drag");
    EXPECT_NEAR(card1.pixels, card0.pixels, card0.pixels / 100) << keep(f, "mouse_right_drag");
}

TEST_F(MouseView, LeftAndRightDragLooksAround)
{
    // Turning the head the other way: the scene follows the pointer, by
    // 20 * 53.13 / 320 degrees across and 20 * 45 / 240 down, which at the
    // centre of the window is about 33.6 and 38.0 pixels.
    const BeforeAfter f =
        show(card(), {press(1), press(3), motion(40, 40), release(3), release(1)});
    const Blob card0 = find(f.before, RED), card1 = find(f.after, RED);
    const double dx = std::tan(20 * fovx / 320 * pi / 180) / per_pixel;
    const double dy = std::tan(20 * 45.0 / 240 * pi / 180) / per_pixel;
    EXPECT_NEAR(card1.x - card0.x, dx, 2) << where(card0) << " -> " << where(card1) << "; "
                                          << keep(f, "mouse_look_around");
    EXPECT_NEAR(card1.y - card0.y, dy, 2) << keep(f, "mouse_look_around");
}

TEST_F(MouseView, WheelUpMakesTheSceneLarger)
{
    const BeforeAfter f = show(cube(), {press(4), release(4)});
    const int before = vt::count_lit(f.before), after = vt::count_lit(f.after);
    // Only the front face shows; it comes from 5 to 4 units away.
    EXPECT_NEAR(double(after) / before, 25.0 / 16, 0.05) << keep(f, "mouse_wheel_up");
}

}  // namespace
