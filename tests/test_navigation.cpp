// Navigation through the canvas's calls, read back from GL's modelview
// matrix: every move against the change it must make to the view, as seen
// from the viewer; composed calls against single-angle calls; the positions
// each kind of turn keeps. The stored inverse over long runs of random moves
// is test_view_math's, without a window.
//
// The expected matrices are built in eye space, independently of how the
// canvas builds them: a move along the viewer's axes pre-multiplies the
// modelview matrix, a move along the scene's own axes post-multiplies it.
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "canvas_probe.h"
#include "matrix.h"

using vorn::canvas_probe;
using vorn::glout;
using vt::mat4;

namespace {

using vt::fovx;
using vt::per_pixel;
using vt::pi;

mat4 modelview()
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    return vt::from_floats(m);
}

mat4 stored_inverse() { return vt::from_floats(canvas_probe::inverse()); }

mat4 Rx(double deg) { return vt::rotation(deg, 1, 0, 0); }
mat4 Ry(double deg) { return vt::rotation(deg, 0, 1, 0); }
mat4 Rz(double deg) { return vt::rotation(deg, 0, 0, 1); }

// Where the scene's origin sits in eye space.
mat4 to_origin(const mat4& M) { return vt::translation(M[12], M[13], M[14]); }
mat4 from_origin(const mat4& M) { return vt::translation(-M[12], -M[13], -M[14]); }

// Largest element of M * V - I.
double inverse_error() { return vt::max_abs_diff(modelview() * stored_inverse(), vt::identity()); }

using Step = std::function<void()>;

// Starting views for the cases: the viewer six units back, and a view that
// is shifted and turned about all three axes so that the scene's axes, the
// viewer's axes and the viewing direction all differ.
struct Start {
    const char* name;
    Step go;
};
const Start starts[] = {
    {"six back", [] { glout.translate_abs(0, 0, -6); }},
    {"shifted and turned",
     [] {
         glout.translate_abs(0.4f, -0.3f, -6);
         glout.rotate_rel_OC(20, -35, 10);
     }},
};

class Navigation : public ::testing::Test {
protected:
    // A second open() resets the modelview matrix and the stored inverse to
    // the identity and keeps the GL context.
    void SetUp() override { glout.open(640, 480); }
};

TEST_F(Navigation, ViewSixUnitsBack)
{
    glout.translate_abs(0, 0, -6);
    EXPECT_TRUE(vt::near(modelview(), vt::translation(0, 0, -6), 1e-6));
    EXPECT_TRUE(vt::near(stored_inverse(), vt::translation(0, 0, 6), 1e-6));
}

TEST_F(Navigation, EachMoveChangesTheViewAsSeenFromTheViewer)
{
    struct Case {
        const char* name;
        Step call;
        std::function<mat4(const mat4& M)> want;
    };
    const Case cases[] = {
        {"translate_abs(1, -2, 0.5)", [] { glout.translate_abs(1, -2, 0.5f); },
         [](const mat4& M) { return vt::translation(1, -2, 0.5) * M; }},
        {"translate_rel(1, -2, 0.5)", [] { glout.translate_rel(1, -2, 0.5f); },
         [](const mat4& M) { return M * vt::translation(1, -2, 0.5); }},
        {"translate_abs_pixel(30, -20)", [] { glout.translate_abs_pixel(30, -20); },
         [](const mat4& M) {
             const double depth = -M[14];
             return vt::translation(30 * depth * per_pixel, -20 * depth * per_pixel, 0) * M;
         }},
        // About the scene's origin, seen from the viewer: z first, then y, then x.
        {"rotate_abs_OC(10, 20, 30)", [] { glout.rotate_abs_OC(10, 20, 30); },
         [](const mat4& M) {
             return to_origin(M) * Rx(10) * Ry(20) * Rz(30) * from_origin(M) * M;
         }},
        {"rotate_rel_OC(10, 20, 30)", [] { glout.rotate_rel_OC(10, 20, 30); },
         [](const mat4& M) { return M * Rx(10) * Ry(20) * Rz(30); }},
        // About the viewer: the eye-space origin.
        {"rotate_abs_Viewer(10, 20, 30)", [] { glout.rotate_abs_Viewer(10, 20, 30); },
         [](const mat4& M) { return Rx(10) * Ry(20) * Rz(30) * M; }},
        {"rotate_abs_Viewer_pixel(16, -24)", [] { glout.rotate_abs_Viewer_pixel(16, -24); },
         [](const mat4& M) { return Rx(2 * 16 * 45 / 480.0) * Ry(2 * -24 * fovx / 640) * M; }},
    };
    for (const Start& s : starts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " from " + s.name);
            glout.open(640, 480);
            s.go();
            const mat4 want = c.want(modelview());
            c.call();
            EXPECT_TRUE(vt::near(modelview(), want, 2e-5));
            EXPECT_TRUE(vt::near(stored_inverse(), vt::rigid_inverse(want), 2e-5));
        }
    }
}

// translate_abs_pixel(100, 0) and (0, 100) with the scene's origin at
// several depths: the move grows with the depth, vanishes level with the
// viewer and reverses behind it.
TEST_F(Navigation, PixelPanScalesWithTheDepthOfTheOrigin)
{
    struct Case {
        float origin_z;  // eye-space z of the scene's origin
        double move;     // scene units moved for 100 pixels
    };
    const Case cases[] = {{-6, 1.0355}, {-12, 2.0711}, {0, 0}, {1, -0.1726}};
    for (const Case& c : cases) {
        SCOPED_TRACE("origin at z = " + std::to_string(c.origin_z));
        glout.open(640, 480);
        glout.translate_abs(0, 0, c.origin_z);
        glout.translate_abs_pixel(100, 0);
        mat4 M = modelview();
        EXPECT_NEAR(M[12], c.move, 1e-4);
        EXPECT_NEAR(M[13], 0, 1e-6);
        EXPECT_NEAR(M[14], c.origin_z, 1e-6);
        glout.translate_abs_pixel(0, 100);
        M = modelview();
        EXPECT_NEAR(M[12], c.move, 1e-4);
        EXPECT_NEAR(M[13], c.move, 1e-4);
        if (c.origin_z < 0) {
            // On screen, a point at the origin's depth moved 100 pixels.
            EXPECT_NEAR(M[12] / (-c.origin_z * per_pixel), 100, 1e-3);
        }
        EXPECT_LT(inverse_error(), 1e-6);
    }
}

// Pairs of call sequences from the same view that must, or must not, leave
// the same matrices.
TEST_F(Navigation, ComposedCallsEqualSingleCallsInTheirOrder)
{
    struct Case {
        const char* name;
        Step prelude;
        std::vector<Step> a, b;
        bool same;
    };
    const Step none = [] {};
    const Step six_back = [] { glout.translate_abs(0, 0, -6); };
    const Step turned = starts[1].go;
    const Step turned_at_viewer = [] { glout.rotate_rel_OC(20, -35, 10); };
    auto abs_OC = [](float x, float y, float z) { return [=] { glout.rotate_abs_OC(x, y, z); }; };
    auto rel_OC = [](float x, float y, float z) { return [=] { glout.rotate_rel_OC(x, y, z); }; };
    auto viewer = [](float x, float y, float z) {
        return [=] { glout.rotate_abs_Viewer(x, y, z); };
    };
    const Case cases[] = {
        {"abs_OC(30,40,0) is y then x", six_back, {abs_OC(30, 40, 0)},
         {abs_OC(0, 40, 0), abs_OC(30, 0, 0)}, true},
        {"abs_OC(30,40,0) is not x then y", six_back, {abs_OC(30, 40, 0)},
         {abs_OC(30, 0, 0), abs_OC(0, 40, 0)}, false},
        {"abs_OC(10,20,30) is z, y, x", turned, {abs_OC(10, 20, 30)},
         {abs_OC(0, 0, 30), abs_OC(0, 20, 0), abs_OC(10, 0, 0)}, true},
        {"rel_OC(30,40,0) is x then y", six_back, {rel_OC(30, 40, 0)},
         {rel_OC(30, 0, 0), rel_OC(0, 40, 0)}, true},
        {"rel_OC(30,40,0) is not y then x", six_back, {rel_OC(30, 40, 0)},
         {rel_OC(0, 40, 0), rel_OC(30, 0, 0)}, false},
        {"rel_OC(10,20,30) is x, y, z", turned, {rel_OC(10, 20, 30)},
         {rel_OC(10, 0, 0), rel_OC(0, 20, 0), rel_OC(0, 0, 30)}, true},
        {"abs_Viewer(10,20,30) is z, y, x", turned, {viewer(10, 20, 30)},
         {viewer(0, 0, 30), viewer(0, 20, 0), viewer(10, 0, 0)}, true},
        {"abs_Viewer(30,40,0) is not x then y", turned, {viewer(30, 40, 0)},
         {viewer(30, 0, 0), viewer(0, 40, 0)}, false},
        {"abs_OC equals rel_OC from the identity view", none, {abs_OC(90, 0, 0)},
         {rel_OC(90, 0, 0)}, true},
        {"abs_OC equals rel_OC six back", six_back, {abs_OC(90, 0, 0)}, {rel_OC(90, 0, 0)}, true},
        {"abs_OC differs from rel_OC after a turn about y", abs_OC(0, 40, 0), {abs_OC(90, 0, 0)},
         {rel_OC(90, 0, 0)}, false},
        {"abs_Viewer equals abs_OC with the viewer at the origin", turned_at_viewer,
         {viewer(10, 20, 30)}, {abs_OC(10, 20, 30)}, true},
        {"abs_Viewer differs from abs_OC six back", six_back, {viewer(10, 20, 30)},
         {abs_OC(10, 20, 30)}, false},
        // 16 rows of 2 * 45 / 480 degrees, -24 columns of 2 * 53.13 / 640.
        {"abs_Viewer_pixel scales rows and columns", turned,
         {[] { glout.rotate_abs_Viewer_pixel(16, -24); }},
         {viewer(3, float(-48 * fovx / 640), 0)}, true},
    };
    auto run = [](const Step& prelude, const std::vector<Step>& calls, mat4& M, mat4& V) {
        glout.open(640, 480);
        prelude();
        for (const Step& s : calls)
            s();
        M = modelview();
        V = stored_inverse();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mat4 Ma, Va, Mb, Vb;
        run(c.prelude, c.a, Ma, Va);
        run(c.prelude, c.b, Mb, Vb);
        if (c.same) {
            EXPECT_TRUE(vt::near(Ma, Mb, 1e-5));
            EXPECT_TRUE(vt::near(Va, Vb, 1e-5));
        } else {
            EXPECT_GT(vt::max_abs_diff(Ma, Mb), 0.05) << vt::str(Ma);
            EXPECT_GT(vt::max_abs_diff(Va, Vb), 0.05) << vt::str(Va);
        }
    }
}

// After a quarter turn about the scene's own y axis the scene's x axis
// points away from the viewer.
TEST_F(Navigation, RelativeMovesFollowTheScenesAxes)
{
    glout.translate_abs(0, 0, -6);
    glout.rotate_rel_OC(0, 90, 0);
    glout.translate_rel(1, 0, 0);
    mat4 M = modelview();
    EXPECT_NEAR(M[12], 0, 1e-5);
    EXPECT_NEAR(M[13], 0, 1e-5);
    EXPECT_NEAR(M[14], -7, 1e-5);

    glout.open(640, 480);
    glout.translate_abs(0, 0, -6);
    glout.rotate_rel_OC(0, 90, 0);
    glout.translate_abs(1, 0, 0);
    M = modelview();
    EXPECT_NEAR(M[12], 1, 1e-5);
    EXPECT_NEAR(M[13], 0, 1e-5);
    EXPECT_NEAR(M[14], -6, 1e-5);
}

// Turning about the viewer keeps where the viewer stands in the scene;
// turning about the scene's origin keeps where the origin sits in front of
// the viewer.
TEST_F(Navigation, TurnsKeepTheirCentre)
{
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        glout.open(640, 480);
        s.go();
        const mat4 V0 = stored_inverse();
        glout.rotate_abs_Viewer(25, -40, 60);
        glout.rotate_abs_Viewer_pixel(-30, 70);
        const mat4 V = stored_inverse();
        for (int i = 12; i < 15; ++i)
            EXPECT_NEAR(V[i], V0[i], 1e-5) << "viewer position, element " << i;
        EXPECT_GT(vt::max_abs_diff(V, V0), 0.1);  // it did turn

        const mat4 M0 = modelview();
        glout.rotate_abs_OC(25, -40, 60);
        const mat4 M = modelview();
        for (int i = 12; i < 15; ++i)
            EXPECT_NEAR(M[i], M0[i], 1e-5) << "origin position, element " << i;
        EXPECT_GT(vt::max_abs_diff(M, M0), 0.1);
    }
}

TEST_F(Navigation, ZeroArgumentsChangeNothing)
{
    const std::pair<const char*, Step> calls[] = {
        {"translate_abs", [] { glout.translate_abs(0, 0, 0); }},
        {"translate_rel", [] { glout.translate_rel(0, 0, 0); }},
        {"translate_abs_pixel", [] { glout.translate_abs_pixel(0, 0); }},
        {"rotate_abs_OC", [] { glout.rotate_abs_OC(0, 0, 0); }},
        {"rotate_rel_OC", [] { glout.rotate_rel_OC(0, 0, 0); }},
        {"rotate_abs_Viewer", [] { glout.rotate_abs_Viewer(0, 0, 0); }},
        {"rotate_abs_Viewer_pixel", [] { glout.rotate_abs_Viewer_pixel(0, 0); }},
    };
    starts[1].go();
    for (const auto& c : calls) {
        SCOPED_TRACE(c.first);
        const mat4 M0 = modelview(), V0 = stored_inverse();
        c.second();
        EXPECT_TRUE(vt::near(modelview(), M0, 1e-6));
        EXPECT_TRUE(vt::near(stored_inverse(), V0, 1e-6));
    }
}

}  // namespace
