// OpenGL_lib.cpp: the canvas. Portable logic first (event translation,
// buffer building), then the SDL and GL calls.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <SDL.h>
#include <SDL_opengl.h>
#include <GL/glu.h>

#include "canvas_detail.h"

namespace vorn {

namespace detail {

fate translate(const SDL_Event& in, event& out)
{
    switch (in.type) {
    case SDL_QUIT:
        return fate::ended;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int32_t code = int32_t(in.key.keysym.sym) * (in.type == SDL_KEYUP ? -1 : 1);
        if (code == 0)
            return fate::skipped;
        out.type = ev_key;
        out.keycode = code;
        return fate::delivered;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // The sign follows the button's state, not the event type.
        out.type = ev_mouse;
        out.button = int32_t(in.button.button) * (in.button.state == SDL_PRESSED ? 1 : -1);
        out.pos_x = in.button.x;
        out.pos_y = in.button.y;
        return fate::delivered;
    case SDL_MOUSEMOTION:
        out.type = ev_mouse;
        out.pos_x = in.motion.x;
        out.pos_y = in.motion.y;
        out.rel_x = in.motion.xrel;
        out.rel_y = in.motion.yrel;
        return fate::delivered;
    case SDL_USEREVENT:
        // Any user event of this exact type counts as a timer tick.
        out.type = ev_timer;
        out.time = in.user.code;
        return fate::delivered;
    default:
        return fate::skipped;
    }
}

void expand_triangles(const std::vector<float>& vertices, const std::vector<float>& colors,
                      const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                      std::vector<float>& out_colors, std::vector<float>& out_normals)
{
    const std::size_t triangles = indices.size() / 3;
    const std::size_t nv = vertices.size();
    const std::size_t nc = colors.size();
    const float* pos = vertices.data();
    const float* rgb = colors.data();
    const unsigned* idx = indices.data();

    out_vertices.clear();
    out_colors.clear();
    out_normals.clear();
    out_vertices.reserve(18 * triangles);
    out_colors.reserve(18 * triangles);
    out_normals.reserve(18 * triangles);

    // Triangles listed in no particular order read their corners from all
    // over the input arrays. Asking for the corners of the triangle a few
    // places ahead lets them arrive while the ones before it are built; this
    // halves the time for a scene in random order and costs nothing for one
    // in mesh order.
    const std::size_t ahead = 8;

    for (std::size_t t = 0; t < triangles; ++t) {
#if defined(__GNUC__)
        if (t + ahead < triangles) {
            for (std::size_t j = 3 * (t + ahead); j < 3 * (t + ahead) + 3; ++j) {
                const std::size_t f = std::size_t(idx[j]) * 3;
                if (f + 3 <= nv)
                    __builtin_prefetch(pos + f);
                if (f + 3 <= nc)
                    __builtin_prefetch(rgb + f);
            }
        }
#endif
        // size_t arithmetic: 3 * index must not wrap around for huge indices.
        const std::size_t a = std::size_t(idx[3 * t]) * 3;
        const std::size_t b = std::size_t(idx[3 * t + 1]) * 3;
        const std::size_t c = std::size_t(idx[3 * t + 2]) * 3;
        if (a + 3 > nv || b + 3 > nv || c + 3 > nv)
            continue;
        const float* p1 = pos + a;
        const float* p2 = pos + b;
        const float* p3 = pos + c;
        const float* c1 = a + 3 <= nc ? rgb + a : missing_color;
        const float* c2 = b + 3 <= nc ? rgb + b : missing_color;
        const float* c3 = c + 3 <= nc ? rgb + c : missing_color;

        // The caller's winding, then the reverse (first two corners swapped).
        const float v[18] = {p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], p3[0], p3[1], p3[2],
                             p2[0], p2[1], p2[2], p1[0], p1[1], p1[2], p3[0], p3[1], p3[2]};
        const float k[18] = {c1[0], c1[1], c1[2], c2[0], c2[1], c2[2], c3[0], c3[1], c3[2],
                             c2[0], c2[1], c2[2], c1[0], c1[1], c1[2], c3[0], c3[1], c3[2]};

        // N = (p2 - p1) x (p3 - p2); the reverse copy's winding gives -N.
        float nx = (p2[1] - p1[1]) * (p3[2] - p2[2]) - (p2[2] - p1[2]) * (p3[1] - p2[1]);
        float ny = (p2[2] - p1[2]) * (p3[0] - p2[0]) - (p2[0] - p1[0]) * (p3[2] - p2[2]);
        float nz = (p2[0] - p1[0]) * (p3[1] - p2[1]) - (p2[1] - p1[1]) * (p3[0] - p2[0]);
        float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len == 0.0f)
            len = 1.0f;
        nx /= len;
        ny /= len;
        nz /= len;
        const float n[18] = {nx, ny, nz, nx, ny, nz, nx, ny, nz,
                             -nx, -ny, -nz, -nx, -ny, -nz, -nx, -ny, -nz};

        out_vertices.insert(out_vertices.end(), v, v + 18);
        out_colors.insert(out_colors.end(), k, k + 18);
        out_normals.insert(out_normals.end(), n, n + 18);
    }
}

void keep_segments(std::vector<unsigned>& indices, std::size_t vertex_floats)
{
    const std::size_t vertices = vertex_floats / 3;
    const std::size_t pairs_end = indices.size() / 2 * 2;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pairs_end; i += 2) {
        if (indices[i] < vertices && indices[i + 1] < vertices) {
            indices[kept++] = indices[i];
            indices[kept++] = indices[i + 1];
        }
    }
    if (pairs_end < indices.size())
        indices[kept++] = indices[pairs_end];  // unpaired: kept, never drawn
    indices.resize(kept);
}

void number_points(std::vector<unsigned>& indices, std::size_t vertex_floats)
{
    const std::size_t m = vertex_floats / 3;
    indices.clear();
    indices.reserve(m);
    for (std::size_t i = 0; i < m; ++i)
        indices.push_back(unsigned(i));
}

void fit_colors(std::vector<float>& colors, std::size_t vertex_floats)
{
    const std::size_t needed = vertex_floats / 3 * 3;
    if (colors.size() >= needed)
        return;
    colors.resize(colors.size() / 3 * 3);
    colors.reserve(needed);
    while (colors.size() < needed)
        colors.insert(colors.end(), missing_color, missing_color + 3);
}

bool delivery_waiting()
{
    SDL_PumpEvents();
    SDL_Event waiting[128];  // SDL 1.2's queue holds at most 128 events
    const int n = SDL_PeepEvents(waiting, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
    for (int i = 0; i < n; ++i) {
        event scratch = {};
        switch (translate(waiting[i], scratch)) {
        case fate::delivered: return true;
        case fate::ended: return false;  // nothing behind a close is ever read
        case fate::skipped: break;
        }
    }
    return false;
}

}  // namespace detail

namespace {

// Id of the running periodic timer; null when none runs.
SDL_TimerID timer_id = nullptr;

// Runs on SDL's timer thread: only posts a tick into SDL's event queue,
// which SDL makes safe to use from there.
Uint32 timer_event(Uint32 interval, void*)
{
    SDL_Event e;
    e.type = SDL_USEREVENT;
    e.user.type = SDL_USEREVENT;
    e.user.code = int(SDL_GetTicks());
    e.user.data1 = nullptr;
    e.user.data2 = nullptr;
    SDL_PushEvent(&e);  // a tick SDL cannot queue is lost; the timer goes on
    return interval;
}

[[noreturn]] void fail(const char* format)
{
    std::fprintf(stderr, format, SDL_GetError());
    std::exit(1);
}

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

void set_lighting(bool on)
{
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

}  // namespace

GLcanvas& glout = GLcanvas::instance();

GLcanvas& GLcanvas::instance()
{
    static GLcanvas single_inst;
    return single_inst;
}

GLcanvas::GLcanvas()
    : fovx(0), fovy(0), DistancePerPixel(0), InvProjMat(), LeftButtonHeldDown(false),
      MiddleButtonHeldDown(false), RightButtonHeldDown(false), Lighting(false), Width(0),
      Height(0), Mode(DRAW_POINTS), quit(false)
{
    setup_sdl();
    timer_id = nullptr;
}

void GLcanvas::setup_sdl()
{
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0)
        fail("Couldn't initialize SDL: %s\n");
    // Registered before the canvas's own destructor, so it runs after it.
    std::atexit(SDL_Quit);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

void GLcanvas::open(int width, int height)
{
    // A zero or negative size would make the projection and the pixel scales
    // infinite or meaningless.
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "Couldn't open a %d x %d window: width and height must be positive\n",
                     width, height);
        std::exit(1);
    }
    Width = width;
    Height = height;
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (!info)
        fail("Couldn't get video information: %s\n");
    if (!SDL_SetVideoMode(Width, Height, info->vfmt->BitsPerPixel, SDL_OPENGL))
        fail("Couldn't set video mode: %s\n");
    setup_opengl();
}

void GLcanvas::setup_opengl()
{
    const double pi = 3.14159265358979323846;
    const float aspect = float(Width) / float(Height);
    glViewport(0, 0, Width, Height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    fovy = 45;
    // The tangent of the whole angle, not of its half: this is a pixel-to-
    // angle scale for navigation, not the projection's horizontal field.
    fovx = float(std::atan(std::tan(fovy * pi / 180) * Width / Height) * 180 / pi);
    gluPerspective(fovy, aspect, 0.1, 1000.0);
    DistancePerPixel = float(2 * std::tan(fovy * pi / 180 / 2) / Height);
    glMatrixMode(GL_MODELVIEW);  // stays the current mode from here on
    glLoadIdentity();
    glGetFloatv(GL_MODELVIEW_MATRIX, InvProjMat);

    glShadeModel(GL_SMOOTH);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    // Set while the modelview matrix is the identity, so the light stays
    // fixed relative to the viewer: it comes from the right and from the
    // viewer's side, 45 degrees off the viewing axis.
    const GLfloat position[] = {2, 0, 2, 0};
    const GLfloat ambient[] = {0.2f, 0.2f, 0.2f, 1.0f};
    const GLfloat diffuse[] = {1, 1, 1, 0};
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glEnable(GL_LIGHT1);

    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
}

void GLcanvas::setVertices(std::vector<float> InputVertices, std::vector<float> InputColors,
                           std::vector<unsigned> InputIndices, DrawMode InputMode)
{
    Mode = InputMode;
    if (Mode == DRAW_TRIANGLES || Mode == DRAW_WIREFRAME) {
        glEnable(GL_CULL_FACE);
        set_lighting(Mode == DRAW_TRIANGLES && Lighting);
        detail::expand_triangles(InputVertices, InputColors, InputIndices, Vertices, Colors,
                                 Normals);
        return;
    }
    set_lighting(false);
    glDisable(GL_CULL_FACE);
    Vertices = std::move(InputVertices);
    Colors = std::move(InputColors);
    detail::fit_colors(Colors, Vertices.size());
    if (Mode == DRAW_LINES) {
        Indices = std::move(InputIndices);
        detail::keep_segments(Indices, Vertices.size());
    } else {
        detail::number_points(Indices, Vertices.size());
    }
}

void GLcanvas::refresh()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, Vertices.empty() ? nullptr : Vertices.data());
    glColorPointer(3, GL_FLOAT, 0, Colors.empty() ? nullptr : Colors.data());
    const GLsizei triangle_vertices = GLsizei(detail::triangle_vertex_count(Vertices.size()));

    switch (Mode) {
    case DRAW_WIREFRAME:
        // Hidden lines: black fills pushed slightly back write the depth,
        // then the edges are drawn in the vertex colours.
        glDisableClientState(GL_COLOR_ARRAY);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
        glColor3f(0, 0, 0);
        glDrawArrays(GL_TRIANGLES, 0, triangle_vertices);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnableClientState(GL_COLOR_ARRAY);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // With a deep depth buffer the offset of one unit may not separate a
        // face-on fill from its own edges; letting equal depths pass keeps
        // those edges, while nearer faces still hide the edges behind them.
        glDepthFunc(GL_LEQUAL);
        glDrawArrays(GL_TRIANGLES, 0, triangle_vertices);
        glDepthFunc(GL_LESS);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        break;
    case DRAW_TRIANGLES:
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, Normals.empty() ? nullptr : Normals.data());
        glDrawArrays(GL_TRIANGLES, 0, triangle_vertices);
        glDisableClientState(GL_NORMAL_ARRAY);
        break;
    case DRAW_LINES:
        glDrawElements(GL_LINES, GLsizei(Indices.size() / 2 * 2), GL_UNSIGNED_INT,
                       Indices.empty() ? nullptr : Indices.data());
        break;
    default:
        glDrawElements(GL_POINTS, GLsizei(Indices.size()), GL_UNSIGNED_INT,
                       Indices.empty() ? nullptr : Indices.data());
        break;
    }

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    SDL_GL_SwapBuffers();
}

void GLcanvas::lighting(bool on)
{
    Lighting = on;
    if (Mode == DRAW_TRIANGLES)
        set_lighting(on);
}

void GLcanvas::show()
{
    translate_abs(0, 0, -6);
    refresh();  // the first frame is drawn before lighting is switched on
    bool light = true;
    lighting(light);

    event ev = {};
    while (*this >> ev) {
        if (ev.type == ev_mouse) {
            mouseEventHandler(ev);
        } else if (ev.type == ev_key) {
            if (ev.keycode == SDLK_l) {
                light = !light;
                lighting(light);
            } else if (ev.keycode == SDLK_w) {
                if (Mode == DRAW_WIREFRAME) {
                    Mode = DRAW_TRIANGLES;
                    set_lighting(Lighting);
                } else if (Mode == DRAW_TRIANGLES) {
                    Mode = DRAW_WIREFRAME;
                    set_lighting(false);
                }
            }
        }
        // A frame takes long on big scenes: while more input is already
        // waiting, apply it first and draw only the newest state.
        if (!detail::delivery_waiting())
            refresh();
    }
}

void GLcanvas::timer(int wait)
{
    if (timer_id) {
        SDL_RemoveTimer(timer_id);
        timer_id = nullptr;
    }
    if (wait > 0) {
        timer_id = SDL_AddTimer(Uint32(wait), timer_event, nullptr);
        if (!timer_id)
            std::cout << "err:" << std::endl << SDL_GetError() << std::endl << std::endl;
    }
}

GLcanvas& GLcanvas::wait_event(event& ev)
{
    static const event nullev = {};
    ev = nullev;
    if (quit)
        return *this;
    for (;;) {
        SDL_Event in;
        if (!SDL_WaitEvent(&in)) {
            quit = true;
            return *this;
        }
        event rec = nullev;
        switch (detail::translate(in, rec)) {
        case detail::fate::ended:
            quit = true;
            return *this;
        case detail::fate::delivered:
            ev = rec;
            if (ev.type == ev_mouse && Width > 0 && Height > 0) {
                // A drag out past the right or bottom edge is reported on the
                // last column or row by SDL 1.2.15, one past it by the SDL 1.2
                // interface on top of SDL 2: keep positions inside the window.
                ev.pos_x = std::min(std::max(ev.pos_x, 0), Width - 1);
                ev.pos_y = std::min(std::max(ev.pos_y, 0), Height - 1);
            }
            return *this;
        case detail::fate::skipped:
            break;
        }
    }
}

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
