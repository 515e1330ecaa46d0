// navigate.cpp: moving and turning the scene relative to the viewer, with
// the inverse of the modelview matrix kept in step, and the mouse gestures.
#include "OpenGL_lib.h"

#include <cmath>

#include <SDL_opengl.h>

#include "canvas_detail.h"

namespace vorn {

namespace detail {

bool invert_matrix(const float m[16], float out[16])
{
    double a[16];
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(m[i]))
            return false;
        a[i] = m[i];
    }
    // The adjugate by cofactors, in doubles; column-major as GL's.
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0 || !std::isfinite(det))
        return false;
    float result[16];
    for (int i = 0; i < 16; ++i) {
        result[i] = float(inv[i] / det);
        if (!std::isfinite(result[i]))
            return false;
    }
    for (int i = 0; i < 16; ++i)
        out[i] = result[i];
    return true;
}

}  // namespace detail

namespace {

// Brackets an update of the stored inverse: `steps` applies the inverse
// transforms to an identity matrix, which is then multiplied by the stored
// inverse and read back. The visible modelview matrix is left as it was.
template <class Steps>
void update_inverse(float* inverse, Steps steps)
{
    glPushMatrix();
    glLoadIdentity();
    steps();
    glMultMatrixf(inverse);
    glGetFloatv(GL_MODELVIEW_MATRIX, inverse);
    glPopMatrix();
}

}  // namespace

// Navigation. M is the modelview matrix, V = InvProjMat its inverse. Every
// move multiplies M on the right and V on the left by the inverse move. The
// columns of V's rotation part are the viewer's axes in scene coordinates.

void GLcanvas::translate_abs(float x, float y, float z)
{
    const float* V = InvProjMat;
    const float c0[3] = {V[0], V[1], V[2]};
    const float c1[3] = {V[4], V[5], V[6]};
    const float c2[3] = {V[8], V[9], V[10]};
    glTranslatef(x * c0[0], x * c0[1], x * c0[2]);
    glTranslatef(y * c1[0], y * c1[1], y * c1[2]);
    glTranslatef(z * c2[0], z * c2[1], z * c2[2]);
    update_inverse(InvProjMat, [&] {
        glTranslatef(-z * c2[0], -z * c2[1], -z * c2[2]);
        glTranslatef(-y * c1[0], -y * c1[1], -y * c1[2]);
        glTranslatef(-x * c0[0], -x * c0[1], -x * c0[2]);
    });
}

void GLcanvas::translate_rel(float x, float y, float z)
{
    glTranslatef(x, y, z);
    update_inverse(InvProjMat, [&] { glTranslatef(-x, -y, -z); });
}

void GLcanvas::translate_abs_pixel(float x, float y)
{
    float M[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, M);
    // Depth of the scene's origin in front of the viewer, sign included:
    // level with the viewer nothing moves, behind it the move reverses.
    const float depth = -M[14];
    const float* V = InvProjMat;
    const double len0 = std::sqrt(double(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]));
    const double len1 = std::sqrt(double(V[4] * V[4] + V[5] * V[5] + V[6] * V[6]));
    const float X = float(x * depth * DistancePerPixel / len0);
    const float Y = float(y * depth * DistancePerPixel / len1);
    translate_abs(X, Y, 0);
}

void GLcanvas::rotate_abs_OC(float x, float y, float z)
{
    const float* V = InvProjMat;
    const float c0[3] = {V[0], V[1], V[2]};
    const float c1[3] = {V[4], V[5], V[6]};
    const float c2[3] = {V[8], V[9], V[10]};
    glRotatef(x, c0[0], c0[1], c0[2]);
    glRotatef(y, c1[0], c1[1], c1[2]);
    glRotatef(z, c2[0], c2[1], c2[2]);
    update_inverse(InvProjMat, [&] {
        glRotatef(-z, c2[0], c2[1], c2[2]);
        glRotatef(-y, c1[0], c1[1], c1[2]);
        glRotatef(-x, c0[0], c0[1], c0[2]);
    });
}

void GLcanvas::rotate_rel_OC(float x, float y, float z)
{
    glRotatef(x, 1, 0, 0);
    glRotatef(y, 0, 1, 0);
    glRotatef(z, 0, 0, 1);
    update_inverse(InvProjMat, [&] {
        glRotatef(-z, 0, 0, 1);
        glRotatef(-y, 0, 1, 0);
        glRotatef(-x, 1, 0, 0);
    });
}

void GLcanvas::rotate_abs_Viewer(float x, float y, float z)
{
    // Move the origin to the viewer, turn about it, move back.
    const float d[3] = {InvProjMat[12], InvProjMat[13], InvProjMat[14]};
    glTranslatef(d[0], d[1], d[2]);
    update_inverse(InvProjMat, [&] { glTranslatef(-d[0], -d[1], -d[2]); });
    rotate_abs_OC(x, y, z);
    glTranslatef(-d[0], -d[1], -d[2]);
    update_inverse(InvProjMat, [&] { glTranslatef(d[0], d[1], d[2]); });
}

void GLcanvas::rotate_abs_Viewer_pixel(float x, float y)
{
    rotate_abs_Viewer(2 * (x / float(Height)) * fovy, 2 * (y / float(Width)) * fovx, 0);
}

void GLcanvas::get_view(float m[16]) const
{
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
}

bool GLcanvas::set_view(const float m[16])
{
    float inverse[16];
    if (!detail::invert_matrix(m, inverse))
        return false;
    glLoadMatrixf(m);
    for (int i = 0; i < 16; ++i)
        InvProjMat[i] = inverse[i];
    return true;
}

void GLcanvas::mouseEventHandler(const event& ev)
{
    if (ev.type != ev_mouse)
        return;
    if (ev.button > 0) {
        switch (ev.button) {
        case btn_left: LeftButtonHeldDown = true; break;
        case btn_middle: MiddleButtonHeldDown = true; break;
        case btn_right: RightButtonHeldDown = true; break;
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
        if (LeftButtonHeldDown && RightButtonHeldDown) {
            rotate_abs_Viewer_pixel(-ry * 0.5f, -rx * 0.5f);
            return;
        }
        if (LeftButtonHeldDown)
            rotate_abs_OC(ry * 0.5f, rx * 0.5f, 0);
        if (MiddleButtonHeldDown)
            rotate_abs_OC(0, 0, -rx * 0.5f);
        if (RightButtonHeldDown)
            translate_abs_pixel(rx, -ry);
    }
}

}  // namespace vorn
