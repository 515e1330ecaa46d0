// The view's moves as pure functions, without a window: every move against
// the change it must make as seen from the viewer, and the inverse kept in
// step over long runs of random moves. The expected matrices are built in
// eye space in double precision (matrix.h): a move along the viewer's axes
// pre-multiplies the modelview matrix, a move along the scene's own axes
// post-multiplies it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "matrix.h"
#include "view_math.h"

using vt::mat4;

namespace {

// A view as the canvas keeps it: the matrix and its inverse.
struct View {
    float m[16];
    float inv[16];
    View() { vorn::detail::reset_view(m, inv); }
    mat4 M() const { return vt::from_floats(m); }
    mat4 V() const { return vt::from_floats(inv); }
};

mat4 Rx(double deg) { return vt::rotation(deg, 1, 0, 0); }
mat4 Ry(double deg) { return vt::rotation(deg, 0, 1, 0); }
mat4 Rz(double deg) { return vt::rotation(deg, 0, 0, 1); }
mat4 to_origin(const mat4& M) { return vt::translation(M[12], M[13], M[14]); }
mat4 from_origin(const mat4& M) { return vt::translation(-M[12], -M[13], -M[14]); }

using namespace vorn::detail;

TEST(ViewMath, EachMoveChangesTheViewAsSeenFromTheViewer)
{
    struct Case {
        const char* name;
        std::function<void(View&)> move;
        std::function<mat4(const mat4& M)> want;
    };
    const double per_pixel = vt::per_pixel;
    const Case cases[] = {
        {"shift along the viewer's axes", [](View& v) { shift_viewer_axes(v.m, v.inv, 1, -2, 0.5f); },
         [](const mat4& M) { return vt::translation(1, -2, 0.5) * M; }},
        {"shift along the scene's axes", [](View& v) { shift_own_axes(v.m, v.inv, 1, -2, 0.5f); },
         [](const mat4& M) { return M * vt::translation(1, -2, 0.5); }},
        {"shift by pixels", [](View& v) { shift_pixels(v.m, v.inv, 30, -20, float(vt::per_pixel)); },
         [per_pixel](const mat4& M) {
             const double depth = -M[14];
             return vt::translation(30 * depth * per_pixel, -20 * depth * per_pixel, 0) * M;
         }},
        {"turn about the origin", [](View& v) { turn_about_origin(v.m, v.inv, 10, 20, 30); },
         [](const mat4& M) { return to_origin(M) * Rx(10) * Ry(20) * Rz(30) * from_origin(M) * M; }},
        {"turn about the scene's axes", [](View& v) { turn_own_axes(v.m, v.inv, 10, 20, 30); },
         [](const mat4& M) { return M * Rx(10) * Ry(20) * Rz(30); }},
        {"turn about the viewer", [](View& v) { turn_about_viewer(v.m, v.inv, 10, 20, 30); },
         [](const mat4& M) { return Rx(10) * Ry(20) * Rz(30) * M; }},
        {"no move", [](View& v) { turn_about_viewer(v.m, v.inv, 0, 0, 0); }, [](const mat4& M) { return M; }},
    };
    // From the viewer six units back, and from a view shifted and turned
    // about all three axes, so that the scene's axes, the viewer's and the
    // viewing direction all differ.
    for (const bool turned : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (turned ? " from a turned view" : " from six back"));
            View v;
            shift_viewer_axes(v.m, v.inv, turned ? 0.4f : 0, turned ? -0.3f : 0, -6);
            if (turned)
                turn_own_axes(v.m, v.inv, 20, -35, 10);
            const mat4 want = c.want(v.M());
            c.move(v);
            EXPECT_TRUE(vt::near(v.M(), want, 2e-6));
            EXPECT_TRUE(vt::near(v.V(), vt::rigid_inverse(want), 2e-6));
        }
    }
}

TEST(ViewMath, LoadViewTakesAnInvertibleMatrixOnly)
{
    View v;
    turn_own_axes(v.m, v.inv, 30, 0, 0);
    const mat4 before = v.M();
    const float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_FALSE(load_view(v.m, v.inv, flat));
    EXPECT_TRUE(vt::near(v.M(), before, 0));
    const mat4 want = vt::translation(1, 2, -5) * Ry(40);
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(want[i]);
    ASSERT_TRUE(load_view(v.m, v.inv, m));
    EXPECT_TRUE(vt::near(v.M(), want, 1e-6));
    EXPECT_TRUE(vt::near(v.V(), vt::rigid_inverse(want), 1e-6));
}

// One random move with bounded arguments: shifts of up to a unit, turns of
// up to 45 degrees, pans of up to 50 pixels.
void random_move(View& v, std::mt19937& gen)
{
    std::uniform_real_distribution<float> unit(-1, 1);
    const float a = unit(gen), b = unit(gen), c = unit(gen);
    switch (std::uniform_int_distribution<int>(0, 5)(gen)) {
    case 0: shift_viewer_axes(v.m, v.inv, a, b, c); break;
    case 1: shift_own_axes(v.m, v.inv, a, b, c); break;
    case 2: shift_pixels(v.m, v.inv, 50 * a, 50 * b, float(vt::per_pixel)); break;
    case 3: turn_about_origin(v.m, v.inv, 45 * a, 45 * b, 45 * c); break;
    case 4: turn_own_axes(v.m, v.inv, 45 * a, 45 * b, 45 * c); break;
    default: turn_about_viewer(v.m, v.inv, 45 * a, 45 * b, 45 * c); break;
    }
}

// Rounding error of a view after random moves: the largest element of
// M * V - I, and how far V's rotation part is from orthonormal.
struct Drift {
    double inverse;
    double orthonormal;
    double distance;  // of the scene's origin from the viewer
};

Drift drift_after(int moves, unsigned seed)
{
    View v;
    shift_viewer_axes(v.m, v.inv, 0, 0, -6);
    std::mt19937 gen(seed);
    for (int i = 0; i < moves; ++i) {
        random_move(v, gen);
        // Pans scale with the depth of the scene's origin, so an unchecked
        // walk runs off exponentially; a scene farther than 20 units is
        // brought halfway back towards the viewer.
        const mat4 M = v.M();
        if (M[12] * M[12] + M[13] * M[13] + M[14] * M[14] > 20 * 20)
            shift_viewer_axes(v.m, v.inv, float(-M[12] / 2), float(-M[13] / 2), float(-M[14] / 2));
    }
    const mat4 M = v.M();
    mat4 turn = v.V();  // its rotation part: R' R = I when orthonormal
    turn[12] = turn[13] = turn[14] = 0;
    const double ortho = vt::max_abs_diff(vt::rigid_inverse(turn) * turn, vt::identity());
    return {vt::max_abs_diff(M * v.V(), vt::identity()), ortho,
            std::sqrt(M[12] * M[12] + M[13] * M[13] + M[14] * M[14])};
}

TEST(ViewMath, StoredInverseStaysTheInverseOverRandomMoves)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Drift d = drift_after(3000, seed);
        // Single moves are exact to about 1e-7; 3000 of them stay far
        // below what a wrong inverse step would be off by.
        EXPECT_LT(d.inverse, 5e-4) << "origin " << d.distance << " units away";
        EXPECT_LT(d.orthonormal, 5e-4);
    }
}

// The inverse is never re-orthonormalised, so rounding accumulates. This
// measures how far it has gone after a long session and keeps it bounded.
TEST(ViewMath, DriftAfterALongSession)
{
    const Drift d = drift_after(100000, 7);
    std::printf("after 100000 random moves: max |M*V - I| = %.3g, max |V'V - I| = %.3g, "
                "origin %.1f units away\n",
                d.inverse, d.orthonormal, d.distance);
    RecordProperty("inverse_error", std::to_string(d.inverse));
    RecordProperty("orthonormal_error", std::to_string(d.orthonormal));
    EXPECT_LT(d.inverse, 2e-3);
    EXPECT_LT(d.orthonormal, 2e-3);
}

}  // namespace
