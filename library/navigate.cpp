// navigate.cpp: moving and turning the scene relative to the viewer, with
// the inverse of the modelview matrix kept in step, and the mouse gestures.
#include "OpenGL_lib.h"

#include <cmath>

#include <SDL_opengl.h>

namespace vorn {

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
