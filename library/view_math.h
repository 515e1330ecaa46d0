// view_math.h: the view as plain data. The modelview matrix and its inverse
// are two arrays of 16 floats (column-major, as GL stores them) that the
// canvas owns; every move of the scene is a pure function of them, so
// navigation is worked out, and tested, without a window. GL is handed the
// matrix when a frame is drawn. Not installed.
#ifndef VORN_VIEW_MATH_H
#define VORN_VIEW_MATH_H

namespace vorn {
namespace detail {

// The view is two arrays of 16 floats: `view`, M, the modelview matrix
// (scene to viewer), and `inverse`, V, its inverse. Every move multiplies M
// on the right by the move and V on the left by the move undone, so V stays
// M's inverse without inverting anything. The columns of V's rotation part
// are the viewer's axes in scene coordinates, its last column the viewer's
// place.

// The identity: the scene's axes are the viewer's.
void reset_view(float* view, float* inverse);

// Inverts the 4 x 4 column-major matrix `m` into `out`. False, `out` left
// alone, when `m` holds a number that is not finite or has no inverse (a
// determinant that is 0, or too small for the inverse to be finite).
bool invert_matrix(const float m[16], float out[16]);

// `m` as the view, with its inverse; false, both unchanged, when `m` has
// none (invert_matrix).
bool load_view(float* view, float* inverse, const float m[16]);

// The moves of GLcanvas's navigation, in its words (OpenGL_lib.h), on `v`:
// turn_about_origin is rotate_abs_OC, turn_own_axes rotate_rel_OC,
// turn_about_viewer rotate_abs_Viewer, shift_own_axes translate_rel,
// shift_viewer_axes translate_abs. Degrees and scene units.
void turn_about_origin(float* view, float* inverse, float x, float y, float z);
void turn_own_axes(float* view, float* inverse, float x, float y, float z);
void turn_about_viewer(float* view, float* inverse, float x, float y, float z);
void shift_own_axes(float* view, float* inverse, float x, float y, float z);
void shift_viewer_axes(float* view, float* inverse, float x, float y, float z);

// translate_abs_pixel: x pixels right and y up on screen at the depth of the
// scene's origin, for `per_pixel` scene units per pixel at distance 1. No
// move when that depth is 0; behind the viewer the move reverses.
void shift_pixels(float* view, float* inverse, float x, float y, float per_pixel);

}  // namespace detail
}  // namespace vorn

#endif
