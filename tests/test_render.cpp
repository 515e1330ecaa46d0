// Frames as refresh() draws them, read back pixel by pixel: lit double-sided
// triangles, the hidden-line wireframe, lines, points, the lighting switch and
// the GL state a frame leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <SDL_opengl.h>

#include "OpenGL_lib.h"
#include "frame.h"
#include "process.h"

using namespace vorn;

namespace {

const int W = 256;
const int H = 256;
const double pi = 3.14159265358979323846;

struct vec3 {
    double x, y, z;
};

vec3 operator*(double k, vec3 v) { return {k * v.x, k * v.y, k * v.z}; }
vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// (x, y, z) turned by `deg` degrees about the y axis (right-handed).
vec3 turn_y(vec3 p, double deg)
{
    const double c = std::cos(deg * pi / 180), s = std::sin(deg * pi / 180);
    return {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
}

// Places the scene `distance` units in front of the viewer, turned `yaw`
// degrees about the viewer's vertical axis through the scene's origin, and
// takes the view back to where it was when it goes out of scope.
class View {
public:
    View(double distance, double yaw) : distance_(distance), yaw_(yaw)
    {
        glout.translate_abs(0, 0, float(-distance));
        glout.rotate_abs_OC(0, float(yaw), 0);
    }
    ~View()
    {
        glout.rotate_abs_OC(0, float(-yaw_), 0);
        glout.translate_abs(0, 0, float(distance_));
    }

    // A scene direction in the viewer's coordinates.
    vec3 eye_direction(vec3 d) const { return turn_y(d, yaw_); }

    // The window pixel (column from the left, row from the top) that shows
    // scene point p: 45 degree vertical field of view in a square window.
    std::pair<int, int> pixel(vec3 p) const
    {
        const vec3 e = turn_y(p, yaw_) + vec3{0, 0, -distance_};
        const double f = 1 / std::tan(22.5 * pi / 180);
        const double x = W / 2.0 * (1 + f * e.x / -e.z);
        const double y = H / 2.0 * (1 - f * e.y / -e.z);
        return {int(std::floor(x)), int(std::floor(y))};
    }

private:
    double distance_, yaw_;
};

// Colour that the fixed-function lighting gives vertex colour c on a face
// whose normal, in the viewer's coordinates, is n: global ambient 0.2 plus
// light 1's ambient 0.2, plus light 1's diffuse 1 from direction (1, 0, 1).
// The colour tracks the material's ambient and diffuse; nothing else adds.
vec3 lit(vec3 c, vec3 n)
{
    const double diffuse = std::max(0.0, (n.x + n.z) / std::sqrt(2.0));
    return (0.4 + diffuse) * c;
}

vt::rgb to_rgb(vec3 c)
{
    auto q = [](double v) { return int(std::lround(255 * std::min(1.0, std::max(0.0, v)))); };
    return {q(c.x), q(c.y), q(c.z)};
}

std::vector<float> flat(const std::vector<vec3>& points)
{
    std::vector<float> out;
    for (const vec3& p : points)
        out.insert(out.end(), {float(p.x), float(p.y), float(p.z)});
    return out;
}

// The pixel (x, y) of the last frame is within tol of `want`; on failure the
// frame is saved as NAME.png.
testing::AssertionResult pixel_is(std::pair<int, int> at, vt::rgb want, const std::string& name,
                                  int tol = 3)
{
    const vt::Frame& f = vt::last_frame();
    const vt::rgb got = f.at(at.first, at.second);
    if (vt::near(got, want, tol))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "pixel (" << at.first << ", " << at.second << ") is " << vt::str(got) << ", expected "
           << vt::str(want) << "; frame saved as " << vt::keep(f, name);
}

// Some pixel within `reach` of (x, y) in the last frame is within tol of
// `want`: for lines, whose exact pixels depend on rasterisation rules.
testing::AssertionResult shows_near(std::pair<int, int> at, vt::rgb want, const std::string& name,
                                    int reach = 1, int tol = 2)
{
    const vt::Frame& f = vt::last_frame();
    if (vt::count(f, want, tol, at.first - reach, at.second - reach, at.first + reach + 1,
                  at.second + reach + 1) > 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no " << vt::str(want) << " within " << reach
                                       << " pixels of (" << at.first << ", " << at.second
                                       << "); frame saved as " << vt::keep(f, name);
}

// How many of nine points evenly spread along the scene segment a-b show no
// pixel within one of `want` in the last frame.
int gaps(const View& view, vec3 a, vec3 b, vt::rgb want)
{
    int missing = 0;
    for (int i = 1; i <= 9; ++i) {
        const double t = i / 10.0;
        const auto at = view.pixel((1 - t) * a + t * b);
        missing += vt::count(vt::last_frame(), want, 2, at.first - 1, at.second - 1, at.first + 2,
                             at.second + 2) == 0;
    }
    return missing;
}

class Render : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        glout.open(W, H);
        glout.refresh();
        first_frame = vt::last_frame();
    }

    static vt::Frame first_frame;
};

vt::Frame Render::first_frame;

TEST_F(Render, FrameBeforeAnyGeometryIsBlack)
{
    ASSERT_EQ(first_frame.width, W);
    ASSERT_EQ(first_frame.height, H);
    EXPECT_EQ(vt::count_lit(first_frame), 0) << vt::keep(first_frame, "render_first");
}

// One triangle turned `tilt` degrees about the scene's y axis, towards the
// light (positive) or away from it, with a different colour at each corner,
// seen from the front and, turned 180 degrees, from the back. Both windings
// must give the same frame: the face towards the viewer lit by light 1 as
// its true normal says, the vertex colours unlit after lighting(false).
TEST_F(Render, TriangleIsLitOnTheSideFacingTheViewer)
{
    const std::vector<vec3> corners = {{-1.2, -1, 0}, {1.2, -1, 0}, {0, 1.2, 0}};
    const std::vector<vec3> colors = {{0.7, 0.1, 0.1}, {0.1, 0.7, 0.1}, {0.1, 0.1, 0.7}};
    // Barycentric weights of the sampled points: the centre and near each corner.
    const std::vector<vec3> samples = {
        {1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.8, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.1, 0.8}};

    for (double tilt : {30.0, -30.0})
        for (bool reversed : {false, true})
            for (double yaw : {0.0, 180.0}) {
                const std::string name = "render_triangle_tilt" + std::to_string(int(tilt)) +
                                         (reversed ? "_cw" : "_ccw") + "_yaw" +
                                         std::to_string(int(yaw));
                SCOPED_TRACE(name);
                std::vector<vec3> placed;
                for (const vec3& p : corners)
                    placed.push_back(turn_y(p, tilt));
                const std::vector<unsigned> order =
                    reversed ? std::vector<unsigned>{0, 2, 1} : std::vector<unsigned>{0, 1, 2};
                glout.setVertices(flat(placed), flat(colors), order, DRAW_TRIANGLES);
                glout.lighting(true);
                View view(5, yaw);

                // The normal of the side the viewer sees.
                vec3 n = view.eye_direction(turn_y({0, 0, 1}, tilt));
                if (n.z < 0)
                    n = -1 * n;

                for (bool lighting_on : {true, false}) {
                    glout.lighting(lighting_on);
                    glout.refresh();
                    for (const vec3& w : samples) {
                        const vec3 at = w.x * placed[0] + w.y * placed[1] + w.z * placed[2];
                        const vec3 c = w.x * colors[0] + w.y * colors[1] + w.z * colors[2];
                        EXPECT_TRUE(pixel_is(view.pixel(at), to_rgb(lighting_on ? lit(c, n) : c),
                                             name + (lighting_on ? "_lit" : "_flat")));
                    }
                }
            }
}

// Two quads of two triangles each: a green one facing the viewer exactly and,
// 1.5 units behind it, a red one turned 35 degrees, partly hidden by it.
TEST_F(Render, WireframeShowsVisibleEdgesOnly)
{
    const std::vector<vec3> front = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    std::vector<vec3> back = {{-1.4, -1.3, 0}, {1.4, -1.3, 0}, {1.4, 1.3, 0}, {-1.4, 1.3, 0}};
    for (vec3& c : back)
        c = turn_y(c, 35) + vec3{1.0, 0.3, -1.5};
    std::vector<vec3> points = front;
    points.insert(points.end(), back.begin(), back.end());
    std::vector<vec3> colors(4, vec3{0, 1, 0});
    colors.insert(colors.end(), 4, vec3{1, 0, 0});
    const std::vector<unsigned> quads = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    glout.setVertices(flat(points), flat(colors), quads, DRAW_WIREFRAME);
    View view(5, 0);
    glout.refresh();
    const vt::Frame& f = vt::last_frame();
    const vt::rgb green = {0, 255, 0}, red = {255, 0, 0}, black = {0, 0, 0};
    const std::string name = "render_wireframe";

    // The front quad's four edges and the diagonal its two triangles share.
    const int edges[5][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}};
    for (const auto& e : edges)
        EXPECT_EQ(gaps(view, front[e[0]], front[e[1]], green), 0)
            << "gaps in the front quad's edge " << e[0] << "-" << e[1] << "; see "
            << vt::keep(f, name);

    // Inside the front quad, away from its edges and diagonal, everything is
    // black: its own fill and the back quad's edges behind it.
    const auto lo = view.pixel(front[3]), hi = view.pixel(front[1]);
    int coloured = 0;
    for (int y = lo.second + 3; y <= hi.second - 3; ++y)
        for (int x = lo.first + 3; x <= hi.first - 3; ++x) {
            const int from_diagonal = std::abs((x - lo.first) + (y - hi.second));
            if (from_diagonal > 4 && !vt::near(f.at(x, y), black, 0))
                ++coloured;
        }
    EXPECT_EQ(coloured, 0) << "coloured pixels inside the front quad; see " << vt::keep(f, name);
    EXPECT_EQ(vt::count(f, red, 2, lo.first + 1, lo.second + 1, hi.first, hi.second), 0)
        << "back quad's edges show through the front quad; see " << vt::keep(f, name);

    // Where the back quad is not hidden, its edges show and its face is black.
    EXPECT_TRUE(shows_near(view.pixel(0.5 * back[2] + 0.5 * back[3]), red, name)) << "top edge";
    EXPECT_TRUE(shows_near(view.pixel(0.5 * back[1] + 0.5 * back[2]), red, name)) << "right edge";
    EXPECT_TRUE(shows_near(view.pixel(0.92 * back[3] + 0.08 * back[0]), red, name)) << "left edge";
    const vec3 inside_back = 0.25 * back[0] + 0.25 * back[1] + 0.5 * back[2];
    EXPECT_TRUE(pixel_is(view.pixel(inside_back), black, name, 0)) << "back quad's face";
}

TEST_F(Render, LinesDrawWholePairsOnly)
{
    // Vertex 4 sits between the two segments, where any line reaching it
    // (or a strip joining the segments) would show.
    const std::vector<vec3> points = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {0, 0, 0}};
    const std::vector<vec3> colors = {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 1, 1}};
    glout.setVertices(flat(points), flat(colors), {0, 1, 2, 3, 4}, DRAW_LINES);
    View view(5, 0);
    glout.refresh();
    const vt::Frame& f = vt::last_frame();
    const std::string name = "render_lines";

    EXPECT_EQ(gaps(view, points[0], points[1], {255, 0, 0}), 0)
        << "first segment; see " << vt::keep(f, name);
    EXPECT_EQ(gaps(view, points[2], points[3], {0, 0, 255}), 0)
        << "second segment; see " << vt::keep(f, name);
    const int top = view.pixel(points[0]).second, bottom = view.pixel(points[2]).second;
    EXPECT_EQ(vt::count_lit(f, 0, top + 3, W, bottom - 2), 0)
        << "something drawn between the segments; see " << vt::keep(f, name);
    EXPECT_EQ(vt::count_lit(f), vt::count(f, {255, 0, 0}, 0) + vt::count(f, {0, 0, 255}, 0))
        << "colours other than the two segments'; see " << vt::keep(f, name);
}

TEST_F(Render, PointsDrawOnePixelPerVertexInItsColour)
{
    const std::vector<vec3> points = {{-1.5, 1, 0}, {0, 1.2, 0}, {1.3, 0.9, 0}, {-1, -0.2, 0},
                                      {0.4, 0.1, 0}, {1.1, -1.4, 0}, {-0.3, -1.1, 0}};
    const std::vector<vec3> colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                      {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    // The index list is ignored: every vertex is drawn.
    glout.setVertices(flat(points), flat(colors), {2}, DRAW_POINTS);
    View view(5, 0);
    glout.refresh();
    const vt::Frame& f = vt::last_frame();
    const std::string name = "render_points";

    EXPECT_EQ(vt::count_lit(f), int(points.size())) << vt::keep(f, name);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const vt::rgb c = to_rgb(colors[i]);
        EXPECT_EQ(vt::count(f, c, 0), 1)
            << "colour " << vt::str(c) << "; see " << vt::keep(f, name);
        EXPECT_TRUE(shows_near(view.pixel(points[i]), c, name, 1, 0)) << "vertex " << i;
    }
}

// lighting(true) in the wireframe only records the wish; entering the
// triangle mode applies it, and lighting(false) there switches it off at once.
// The triangle drawn filled after a wireframe frame also shows that the
// polygon mode went back to fill.
TEST_F(Render, LightingWaitsForTheTriangleMode)
{
    const std::vector<vec3> corners = {{-1.2, -1, 0}, {1.2, -1, 0}, {0, 1.2, 0}};
    const vec3 color = {0.6, 0.45, 0.3};
    const std::vector<float> colors = flat({color, color, color});
    const vt::rgb plain = to_rgb(color), shaded = to_rgb(lit(color, {0, 0, 1}));
    View view(5, 0);
    const auto centre = view.pixel((1 / 3.0) * (corners[0] + corners[1] + corners[2]));
    const auto bottom_edge = view.pixel(0.5 * corners[0] + 0.5 * corners[1]);

    glout.lighting(false);
    glout.setVertices(flat(corners), colors, {0, 1, 2}, DRAW_WIREFRAME);
    glout.lighting(true);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    glout.refresh();
    EXPECT_TRUE(shows_near(bottom_edge, plain, "render_switch_wire"));
    EXPECT_EQ(vt::count(vt::last_frame(), shaded, 2), 0)
        << "lit edges; see " << vt::keep(vt::last_frame(), "render_switch_wire");
    EXPECT_TRUE(pixel_is(centre, {0, 0, 0}, "render_switch_wire", 0));

    glout.setVertices(flat(corners), colors, {0, 1, 2}, DRAW_TRIANGLES);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    glout.refresh();
    EXPECT_TRUE(pixel_is(centre, shaded, "render_switch_lit"));

    glout.lighting(false);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    glout.refresh();
    EXPECT_TRUE(pixel_is(centre, plain, "render_switch_off"));
}

TEST_F(Render, FrameLeavesArraysOffsetAndPolygonModeReset)
{
    const std::vector<float> points = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    const std::vector<float> colors = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    View view(5, 0);
    for (DrawMode mode : {DRAW_WIREFRAME, DRAW_TRIANGLES, DRAW_LINES, DRAW_POINTS}) {
        SCOPED_TRACE("mode " + std::to_string(int(mode)));
        glout.setVertices(points, colors, {0, 1, 2}, mode);
        glout.refresh();
        ASSERT_GT(vt::count_lit(vt::last_frame()), 0);
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        GLint polygon_mode[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, polygon_mode);
        EXPECT_EQ(polygon_mode[0], GL_FILL);
        EXPECT_EQ(polygon_mode[1], GL_FILL);
        GLint depth_func = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
        EXPECT_EQ(depth_func, GL_LESS);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

}  // namespace
