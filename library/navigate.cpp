// navigate.cpp: the canvas's navigation calls, which move the view it owns
// (view_math.h), and the mouse gestures.
#include "OpenGL_lib.h"

#include <algorithm>

#include <SDL_opengl.h>

#include "view_math.h"

namespace vorn {

// Each move works on the view the canvas owns (view_math.h), then hands it
// to GL, so that GL's modelview matrix, which the frame is drawn with,
// stays the view.

void GLcanvas::translate_abs(float x, float y, float z)
{
    detail::shift_viewer_axes(View, InvProjMat, x, y, z);
    load_view();
}

void GLcanvas::translate_rel(float x, float y, float z)
{
    detail::shift_own_axes(View, InvProjMat, x, y, z);
    load_view();
}

void GLcanvas::translate_abs_pixel(float x, float y)
{
    detail::shift_pixels(View, InvProjMat, x, y, DistancePerPixel);
    load_view();
}

void GLcanvas::rotate_abs_OC(float x, float y, float z)
{
    detail::turn_about_origin(View, InvProjMat, x, y, z);
    load_view();
}

void GLcanvas::rotate_rel_OC(float x, float y, float z)
{
    detail::turn_own_axes(View, InvProjMat, x, y, z);
    load_view();
}

void GLcanvas::rotate_abs_Viewer(float x, float y, float z)
{
    detail::turn_about_viewer(View, InvProjMat, x, y, z);
    load_view();
}

void GLcanvas::rotate_abs_Viewer_pixel(float x, float y)
{
    // A turn about x follows vertical movement and one about y horizontal movement, hence x over
    // Height with fovy and y over Width with fovx. The 2 cancels the half that mouseEventHandler()
    // applies: a drag down the full Height passes x = -Height / 2, which gives -fovy.
    rotate_abs_Viewer(2 * (x / float(Height)) * fovy, 2 * (y / float(Width)) * fovx, 0);
}

void GLcanvas::get_view(float m[16]) const
{
    std::copy(View, View + 16, m);
}

bool GLcanvas::set_view(const float m[16])
{
    // The qualified call is the view_math.h function, not the member below; when it refuses m,
    // GL's matrix is left alone.
    if (!detail::load_view(View, InvProjMat, m))
        return false;
    load_view();
    return true;
}

void GLcanvas::load_view() const
{
    // open_offscreen() sets Width only after its context is current, so a move made before that
    // changes View alone. glLoadMatrixf replaces the matrix of the current mode, which must
    // therefore be modelview here; draw_overlays() restores the mode it found.
    if (Width > 0)
        glLoadMatrixf(View);
}

void GLcanvas::mouseEventHandler(const event& ev)
{
    if (ev.type != ev_mouse)
        return;
    // The sign carries the kind of event: positive is a press, negative a release of the same
    // button, 0 a movement.
    if (ev.button > 0) {
        switch (ev.button) {
        case btn_left: LeftButtonHeldDown = true; break;
        case btn_middle: MiddleButtonHeldDown = true; break;
        case btn_right: RightButtonHeldDown = true; break;
        // The wheel moves one unit per press and holds no flag, so its release falls through to
        // default.
        case btn_wheelup: translate_abs(0, 0, 1); break;
        case btn_wheeldown: translate_abs(0, 0, -1); break;
        default: break;
        }
    } else if (ev.button < 0) {
        switch (ev.button) {
        case -btn_left: LeftButtonHeldDown = false; break;
        case -btn_middle: MiddleButtonHeldDown = false; break;
        case -btn_right: RightButtonHeldDown = false; break;
        default: break;
        }
    } else {
        const float rx = float(ev.rel_x);
        const float ry = float(ev.rel_y);
        // Tested first and returned from, or the left and right gestures below would both run as
        // well.
        if (LeftButtonHeldDown && RightButtonHeldDown) {
            rotate_abs_Viewer_pixel(-ry * 0.5f, -rx * 0.5f);
            return;
        }
        // These tests are independent: with left and middle held, one movement applies both turns.
        if (LeftButtonHeldDown)
            rotate_abs_OC(ry * 0.5f, rx * 0.5f, 0);
        if (MiddleButtonHeldDown)
            rotate_abs_OC(0, 0, -rx * 0.5f);
        if (RightButtonHeldDown)
            translate_abs_pixel(rx, -ry);
    }
}

}  // namespace vorn
