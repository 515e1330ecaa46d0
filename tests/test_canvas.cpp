// The canvas after open(): the first frame, the fixed GL state, the
// projection and view parameters, and what a second open() resets or keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <SDL_opengl.h>

#include "canvas_probe.h"
#include "frame.h"
#include "matrix.h"

using vorn::canvas_probe;
using vorn::glout;

namespace {

const double pi = 3.14159265358979323846;

// The matrix gluPerspective multiplies in, as its manual page gives it.
vt::mat4 perspective(double fovy_deg, double aspect, double znear, double zfar)
{
    // The cotangent of half the vertical angle: 2.41421 for 45 degrees. At 640 by 480, m[0] is
    // then 2.41421 / (4/3) = 1.81066.
    const double f = 1 / std::tan(fovy_deg * pi / 180 / 2);
    vt::mat4 m = {};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zfar + znear) / (znear - zfar);
    // Column-major, as GL stores matrices: this entry puts -z into the clip w, so the perspective
    // divide is by the distance in front of the viewer.
    m[11] = -1;
    m[14] = 2 * zfar * znear / (znear - zfar);
    return m;
}

vt::mat4 gl_matrix(GLenum which)
{
    float m[16];
    glGetFloatv(which, m);
    return vt::from_floats(m);
}

std::vector<GLint> gl_ints(GLenum pname, int n)
{
    // glGetIntegerv takes no length and writes as many values as the name has, so the buffer has
    // room for a whole matrix. The -1 fill keeps a query that writes nothing from looking like a
    // valid answer.
    std::vector<GLint> v(16, -1);
    glGetIntegerv(pname, v.data());
    v.resize(size_t(n));
    return v;
}

std::vector<float> light1(GLenum pname)
{
    // Four floats suit the position and the three light colours. GL hands the position back in eye
    // coordinates, as the modelview matrix transformed it when the light was set.
    std::vector<float> v(4);
    glGetLightfv(GL_LIGHT1, pname, v.data());
    return v;
}

void expect_near(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    // A failed ASSERT leaves only this helper and the calling test goes on; here it keeps the loop
    // from indexing past the shorter vector.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6) << what << " [" << i << "]";
}

class OpenedCanvas : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one canvas and its GL state: whatever one test
    // changes, the next one finds.
    static void SetUpTestSuite()
    {
        glout.open(640, 480);
    }
};

TEST_F(OpenedCanvas, FirstFrameIsBlackAndUnlit)
{
    // Read before refresh(), so this is the state open() left and not one set by drawing.
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    glout.refresh();
    // The size comes first: a count of no lit pixels would also hold for an empty frame.
    ASSERT_EQ(vt::last_frame().width, 640);
    ASSERT_EQ(vt::last_frame().height, 480);
    EXPECT_EQ(vt::count_lit(vt::last_frame()), 0) << vt::keep(vt::last_frame(), "canvas_black");
}

TEST_F(OpenedCanvas, FixedState)
{
    struct IntState {
        const char* name;
        GLenum pname;
        // Its length also tells gl_ints how many values to compare: 4 for the viewport, 2 for the
        // polygon mode (front and back), 1 for the rest.
        std::vector<GLint> want;
    };
    const IntState ints[] = {
        {"viewport", GL_VIEWPORT, {0, 0, 640, 480}},
        {"depth func", GL_DEPTH_FUNC, {GL_LESS}},
        {"culled face", GL_CULL_FACE_MODE, {GL_BACK}},
        {"front face", GL_FRONT_FACE, {GL_CCW}},
        {"polygon mode", GL_POLYGON_MODE, {GL_FILL, GL_FILL}},
        {"colour material faces", GL_COLOR_MATERIAL_FACE, {GL_FRONT_AND_BACK}},
        {"colour material tracks", GL_COLOR_MATERIAL_PARAMETER, {GL_AMBIENT_AND_DIFFUSE}},
        {"matrix mode", GL_MATRIX_MODE, {GL_MODELVIEW}},
        {"shade model", GL_SHADE_MODEL, {GL_SMOOTH}},
        {"perspective hint", GL_PERSPECTIVE_CORRECTION_HINT, {GL_NICEST}},
    };
    for (const auto& s : ints)
        EXPECT_EQ(gl_ints(s.pname, int(s.want.size())), s.want) << s.name;

    struct Switch {
        const char* name;
        GLenum cap;
        bool on;
    };
    const Switch switches[] = {
        {"depth test", GL_DEPTH_TEST, true},  {"light 1", GL_LIGHT1, true},
        {"light 0", GL_LIGHT0, false},        {"colour material", GL_COLOR_MATERIAL, true},
        {"lighting", GL_LIGHTING, false},
    };
    for (const auto& s : switches)
        EXPECT_EQ(glIsEnabled(s.cap) == GL_TRUE, s.on) << s.name;

    // Light 1's defaults differ from light 0's (diffuse and specular white):
    // a diffuse alpha of 0 and a black specular show it is light 1 that is set.
    expect_near(light1(GL_POSITION), {2, 0, 2, 0}, "light 1 position");
    // GL starts every light with a black ambient, so 0.2 shows that this was set.
    expect_near(light1(GL_AMBIENT), {0.2f, 0.2f, 0.2f, 1}, "light 1 ambient");
    expect_near(light1(GL_DIFFUSE), {1, 1, 1, 0}, "light 1 diffuse");
    expect_near(light1(GL_SPECULAR), {0, 0, 0, 1}, "light 1 specular");

    // Filled with -1 because the expected colour is all zeros, which a fresh vector would match
    // even if nothing were read.
    std::vector<float> clear(4, -1);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    expect_near(clear, {0, 0, 0, 0}, "clear colour");
    float depth = -1;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 1.0f);
}

TEST_F(OpenedCanvas, ProjectionAndViewParameters)
{
    EXPECT_TRUE(vt::near(gl_matrix(GL_PROJECTION_MATRIX), perspective(45, 640.0 / 480, 0.1, 1000), 1e-5));
    // A tolerance of 0 asks for the exact identity, so no earlier test in the suite may move the
    // view.
    EXPECT_TRUE(vt::near(gl_matrix(GL_MODELVIEW_MATRIX), vt::identity(), 0));
    EXPECT_TRUE(vt::near(vt::from_floats(canvas_probe::inverse()), vt::identity(), 0));
    EXPECT_FLOAT_EQ(canvas_probe::fovy(), 45.0f);
    // atan(tan 45 deg * 4/3), not the horizontal field of view (57.8).
    EXPECT_NEAR(canvas_probe::fovx(), 53.1301f, 1e-3);
    // The height seen at distance 1, divided among the rows: 2 * tan(22.5 deg) / 480 = 0.0017259.
    EXPECT_NEAR(canvas_probe::distance_per_pixel(), 0.0017259f, 1e-7);
    EXPECT_EQ(canvas_probe::width(), 640);
    EXPECT_EQ(canvas_probe::height(), 480);
}

// Runs last: it leaves the window square.
TEST_F(OpenedCanvas, SecondOpenResetsTheViewAndKeepsTheScene)
{
    // Lighting is off after the first open(), so it is switched on here for the checks below to
    // tell keeping from resetting.
    glout.lighting(true);
    glout.setVertices({-1, -1, 0, 1, -1, 0, 0, 1, 0}, {1, 0, 0, 1, 0, 0, 1, 0, 0}, {0, 1, 2},
                      vorn::DRAW_TRIANGLES);
    // Moves the view away from the identity; otherwise the reset checked below would hold without
    // any reset.
    glout.translate_abs(0.5f, 0, -4);
    glout.rotate_abs_OC(10, 20, 30);
    // Held in local vectors, so that the comparison after the second open() is with the old
    // contents.
    const std::vector<float> vertices = canvas_probe::vertices();
    const std::vector<float> colors = canvas_probe::colors();
    const std::vector<float> normals = canvas_probe::normals();
    // Two empty scenes would compare equal and prove nothing.
    ASSERT_FALSE(vertices.empty());

    glout.open(400, 400);

    // On a square canvas the aspect is 1, so atan(tan 45 deg * 1) gives back the vertical angle.
    EXPECT_NEAR(canvas_probe::fovx(), 45.0f, 1e-4);
    EXPECT_NEAR(canvas_probe::distance_per_pixel(), 2 * std::tan(22.5 * pi / 180) / 400, 1e-8);
    EXPECT_TRUE(vt::near(gl_matrix(GL_PROJECTION_MATRIX), perspective(45, 1, 0.1, 1000), 1e-5));
    EXPECT_EQ(gl_ints(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 400, 400}));
    EXPECT_EQ(gl_ints(GL_MATRIX_MODE, 1), std::vector<GLint>{GL_MODELVIEW});
    EXPECT_TRUE(vt::near(gl_matrix(GL_MODELVIEW_MATRIX), vt::identity(), 0));
    EXPECT_TRUE(vt::near(vt::from_floats(canvas_probe::inverse()), vt::identity(), 0));
    // Set again under the identity, not under the moved view.
    expect_near(light1(GL_POSITION), {2, 0, 2, 0}, "light 1 position");

    EXPECT_EQ(canvas_probe::vertices(), vertices);
    EXPECT_EQ(canvas_probe::colors(), colors);
    EXPECT_EQ(canvas_probe::normals(), normals);
    EXPECT_EQ(canvas_probe::mode(), vorn::DRAW_TRIANGLES);
    EXPECT_TRUE(canvas_probe::lighting_wish());
    // open() neither switches lighting nor culling.
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));

    // The kept scene still draws, in the new size.
    glout.translate_abs(0, 0, -4);
    glout.refresh();
    const vt::Frame& f = vt::last_frame();
    // The pixel regions below reach column and row 400, so they make sense only in a frame of this
    // size.
    ASSERT_EQ(f.width, 400);
    ASSERT_EQ(f.height, 400);
    // At 4 units away one unit spans 200 * 2.41421 / 4 = 121 pixels. The triangle, 2 units tall
    // about the centre, thus covers rows 79 to 321: the middle is lit and the top 60 rows stay
    // black.
    EXPECT_GT(vt::count_lit(f, 180, 180, 220, 220), 1000) << vt::keep(f, "canvas_second_open");
    EXPECT_EQ(vt::count_lit(f, 0, 0, 400, 60), 0) << vt::keep(f, "canvas_second_open");
}

}  // namespace
