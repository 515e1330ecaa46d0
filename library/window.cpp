// window.cpp: the canvas object, SDL start-up, the window and its fixed GL
// state. The event stream that reads the window is in events.cpp.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <GL/glu.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "canvas_detail.h"
#include "platform.h"
#include "view_math.h"

namespace vorn {

namespace {

// Set by on_fatal(): gets the line of a failure that ends the process. A
// plain pointer, so that it is set before any constructor runs.
void (*fatal_report)(const char* line) = nullptr;

// The line of a failure that ends the process, to fatal_report or standard
// error; then the end, with status 1.
[[noreturn]] void end_with(const char* line)
{
    if (fatal_report)
        fatal_report(line);
    else
        std::fprintf(stderr, "%s\n", line);
    std::exit(1);
}

}  // namespace

namespace detail {

bool no_display_server(const char* driver, const char* x11, const char* wayland, bool sdl2_below)
{
    const auto set = [](const char* v) { return v && *v; };
    if (set(driver) || set(x11))
        return false;
    // SDL 2 (under the SDL 1.2 interface) can draw on a Wayland server.
    return !(sdl2_below && set(wayland));
}

const char* pinned_video_driver(const char* driver, const char* x11, const char* wayland,
                                bool sdl2_below)
{
    if (no_display_server(driver, x11, wayland, sdl2_below))
        return "dummy";
    const auto set = [](const char* v) { return v && *v; };
    if (set(driver) || (sdl2_below && set(wayland)))
        return nullptr;
    return "x11";
}

const char* program_name()
{
    return program_invocation_short_name && *program_invocation_short_name
               ? program_invocation_short_name
               : "vorn";
}

[[noreturn]] void fail(const char* format)
{
    char line[1024];
    std::snprintf(line, sizeof line, format, SDL_GetError());
    line[std::strcspn(line, "\n")] = '\0';
    end_with(line);
}

bool x11_info(SDL_SysWMinfo& info)
{
    std::memset(&info, 0, sizeof info);
    SDL_VERSION(&info.version);
    return SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace detail

namespace {

// Whether SDL has started (detail::start_sdl).
bool sdl_started = false;

// DISPLAY as it was when SDL started, if no X server answered there.
std::string unreachable_display;

// Bits per pixel of the window's video mode, kept for its resizes.
int window_bpp = 0;

// SDL's shutdown at exit. Skipped once the window is destroyed: SDL would
// destroy it again, and SDL 2 (under the SDL 1.2 interface) puts Xlib's
// default error handler back first, which ends the process with status 1
// on the error that brings. The process ends anyway.
void quit_sdl()
{
    if (!sdl_started)
        return;
    if (!detail::window_reported_destroyed()) {
        SDL_Quit();
        return;
    }
    // The window is gone, and shutting the video down would touch it again;
    // the timer, which would go on posting into the queue while the process
    // ends, is stopped.
    SDL_QuitSubSystem(SDL_INIT_TIMER);
}

// The window's title as SDL knows it; set before the window opens, the
// window is made with it.
void set_caption(const std::string& title)
{
    SDL_WM_SetCaption(title.empty() ? detail::program_name() : title.c_str(), nullptr);
}

// SDL 1.2.15 converts WM_NAME to the C library's locale, which drops every
// non-ASCII character, and the SDL 1.2 interface on top of SDL 2 stores raw
// UTF-8 bytes as Latin-1. Window managers that read WM_NAME rather than
// _NET_WM_NAME then show garbage, so both are set here from the UTF-8 text
// (WM_NAME as Latin-1 where it can be, else as compound text).
void set_x11_title(const std::string& title)
{
    SDL_SysWMinfo info;
    if (!detail::x11_info(info))
        return;
    const auto& x11 = info.info.x11;  // NOLINT(cppcoreguidelines-pro-type-union-access): SDL's own union
    // sdl12-compat leaves wmwindow unset; its one window is `window`.
    const Window window = x11.wmwindow ? x11.wmwindow : x11.window;
    if (!x11.display || !window)
        return;
    const std::string text = title.empty() ? detail::program_name() : title;
    std::vector<char> chars(text.begin(), text.end());
    chars.push_back('\0');
    char* list[] = {chars.data()};
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    if (x11.lock_func)
        x11.lock_func();
    XTextProperty property;
    if (Xutf8TextListToTextProperty(x11.display, list, 1, XStdICCTextStyle, &property) == Success) {
        XSetWMName(x11.display, window, &property);
        XFree(property.value);
    }
    XChangeProperty(x11.display, window, XInternAtom(x11.display, "_NET_WM_NAME", False),
                    XInternAtom(x11.display, "UTF8_STRING", False), 8, PropModeReplace,
                    bytes.data(), int(bytes.size()));
    XFlush(x11.display);
    if (x11.unlock_func)
        x11.unlock_func();
}

// SDL installs handlers for SIGINT and SIGTERM when it starts (where they
// were left at their default), and those only post a quit event into its
// queue. Nothing reads that queue until a window is open: a program that
// draws offscreen, or is still loading before it opens one, would swallow
// Control-C and `kill`. So the program's own dispositions are put back as
// soon as SDL has started, and SDL's come in only with the window.
const int quit_signals[] = {SIGINT, SIGTERM};
struct sigaction program_action[2];  // as the program had them before SDL started
struct sigaction sdl_action[2];      // as SDL set them

// Xlib's handler for a connection that broke (the X server quit or
// crashed) as it was before the canvas's: SDL's, which passes it on to
// Xlib's own report and end.
XIOErrorHandler passed_on_io = nullptr;

// With a function from on_fatal(), a lost X server is one more failure that
// ends the process: its line goes there, and the process ends at once
// (SDL's and GL's clean-up at exit would only talk to the server that is
// gone, and come back here). Without one, Xlib's handler as before.
int on_lost_server(Display* display)
{
    if (!fatal_report)
        return passed_on_io ? passed_on_io(display) : 0;
    char line[320];
    std::snprintf(line, sizeof line, "Lost the connection to the X server at DISPLAY=%s",
                  DisplayString(display));
    // Called from inside Xlib: a throw must not leave through it.
    try {
        fatal_report(line);
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(1);
}

void keep_program_signals()
{
    for (int i = 0; i < 2; ++i)
        sigaction(quit_signals[i], nullptr, &program_action[i]);
}

void restore_program_signals()
{
    for (int i = 0; i < 2; ++i) {
        sigaction(quit_signals[i], nullptr, &sdl_action[i]);
        sigaction(quit_signals[i], &program_action[i], nullptr);
    }
}

}  // namespace

// With the window open, the signals end the event stream as a close does,
// unless the program has chosen a disposition of its own meanwhile.
void detail::window_signals()
{
    if (!SDL_GetVideoSurface())
        return;
    for (int i = 0; i < 2; ++i) {
        struct sigaction now {};
        sigaction(quit_signals[i], nullptr, &now);
        if (now.sa_handler == program_action[i].sa_handler)
            sigaction(quit_signals[i], &sdl_action[i], nullptr);
    }
}

using detail::fail;

void GLcanvas::on_fatal(void (*report)(const char* line)) { fatal_report = report; }

void GLcanvas::fatal(const char* line) { end_with(line); }

GLcanvas& glout = GLcanvas::instance();

GLcanvas& GLcanvas::instance()
{
    static GLcanvas single_inst;
    return single_inst;
}

GLcanvas::GLcanvas()
    : fovx(0), fovy(0), DistancePerPixel(0), View(), InvProjMat(), LeftButtonHeldDown(false),
      MiddleButtonHeldDown(false), RightButtonHeldDown(false), Lighting(false), Width(0),
      Height(0), quit(false), Offscreen(false), Resizable(false), Budget(0)
{
    // Registered before the canvas's own destructor, so it runs after it.
    std::atexit(quit_sdl);
    // SDL starts now, before main(), unless it would start on X11: then the
    // first operation that needs it starts it (detail::start_sdl), so that
    // a program that only draws offscreen never connects to the X server.
    if (!detail::starts_on_x11())
        detail::start_sdl(false);
}

namespace {

// The video driver SDL is kept to for a window, if any (pinned_video_driver).
const char* window_driver()
{
    return detail::pinned_video_driver(std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"),
                                       std::getenv("WAYLAND_DISPLAY"), SDL_Linked_Version()->patch >= 50);
}

}  // namespace

bool detail::sdl_running() { return sdl_started; }

bool detail::starts_on_x11()
{
    const char* pinned = window_driver();
    return pinned && std::strcmp(pinned, "x11") == 0;
}

void detail::start_sdl(bool offscreen)
{
    if (sdl_started)
        return;
    // Where SDL starts late (on X11), the first operation that needs it
    // says which driver: open(), the timer and the event stream X11's, the
    // offscreen canvas the dummy driver, which keeps the timer and the
    // event queue working with no display server, so that a program that
    // goes offscreen first never connects to one, whatever DISPLAY says.
    // With no display server SDL 1.2 would pick a text-console driver on
    // its own and take over the terminal; the dummy driver is used then
    // too, and open() fails as without a display. With a display named that
    // does not answer, SDL 1.2 would go on to the text-console drivers too:
    // it is kept to X11, and when that fails for want of the server, started
    // as without a display; open() then names the display in its failure.
    // The setting is only for SDL_Init: child processes see the environment
    // as it was.
    const char* display = std::getenv("DISPLAY");
    const char* pinned = offscreen ? "dummy" : window_driver();
    if (pinned)
        setenv("SDL_VIDEODRIVER", pinned, 1);
    keep_program_signals();
    int status = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    if (status < 0 && pinned && std::strcmp(pinned, "x11") == 0) {
        Display* x = XOpenDisplay(nullptr);
        if (x) {
            XCloseDisplay(x);  // the server answers: SDL failed for another reason
        } else {
            unreachable_display = display;
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            status = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
        }
    }
    if (pinned)
        unsetenv("SDL_VIDEODRIVER");
    restore_program_signals();
    if (status < 0)
        fail("Couldn't initialize SDL: %s\n");
    sdl_started = true;
    // After SDL's, which it passes on to.
    passed_on_io = XSetIOErrorHandler(on_lost_server);
    // Set now, while SDL's queue is empty: SDL 1.2 empties it here.
    SDL_SetEventFilter(detail::note_close);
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
    char line[320];
    if (width <= 0 || height <= 0) {
        std::snprintf(line, sizeof line,
                      "Couldn't open a %d x %d window: width and height must be positive", width,
                      height);
        end_with(line);
    }
    // X carries window sizes in 16 bits. SDL 1.2.15 passes larger ones on
    // and reports the size asked for, while X cuts them down (640 x 70000
    // becomes 640 x 4464) or, for a side of 65536, ends the process.
    if (width > detail::largest_window_side || height > detail::largest_window_side) {
        std::snprintf(line, sizeof line,
                      "Couldn't open a %d x %d window: width and height must be at most %d", width,
                      height, detail::largest_window_side);
        end_with(line);
    }
    if (Offscreen)
        end_with("Couldn't open a window: this canvas is offscreen");
    detail::start_sdl(false);
    if (!unreachable_display.empty()) {
        std::snprintf(line, sizeof line, "Couldn't open a window: no X server answers at DISPLAY=%s",
                      unreachable_display.c_str());
        end_with(line);
    }
    Width = width;
    Height = height;
    set_caption(Title);
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (!info)
        fail("Couldn't get video information: %s\n");
    window_bpp = info->vfmt->BitsPerPixel;
    const SDL_Surface* window =
        SDL_SetVideoMode(Width, Height, window_bpp, SDL_OPENGL | (Resizable ? SDL_RESIZABLE : 0));
    if (!window)
        fail("Couldn't set video mode: %s\n");
    detail::window_signals();
    set_x11_title(Title);
    detail::watch_window();
    setup_opengl();
    // The projection and the pixel scales are made for the size asked for.
    // Past what GL can draw (16384 rows on Mesa) SDL 1.2.15 still makes the
    // window, but GL cuts its drawing buffers down, and cuts the viewport
    // that setup_opengl() asked for to the same size.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int made_width = std::min(window->w, int(viewport[2]));
    const int made_height = std::min(window->h, int(viewport[3]));
    if (made_width != Width || made_height != Height) {
        std::snprintf(line, sizeof line, "Couldn't open a %d x %d window: got %d x %d", Width, Height,
                      made_width, made_height);
        end_with(line);
    }
}

void GLcanvas::resizable(bool on) { Resizable = on; }

void GLcanvas::resize(int width, int height, const stream_hooks& hooks)
{
    width = std::min(std::max(width, 1), detail::largest_window_side);
    height = std::min(std::max(height, 1), detail::largest_window_side);
    if (width != Width || height != Height) {
        // SDL keeps the GL context (and all GL state) across a new mode of
        // the same kind; only the size changes.
        if (!SDL_SetVideoMode(width, height, window_bpp, SDL_OPENGL | SDL_RESIZABLE))
            fail("Couldn't resize the window: %s\n");
        Width = width;
        Height = height;
        setup_projection();
        detail::watch_window();
        if (hooks.resized)
            hooks.resized(width, height);
    }
    // The window's contents are undefined after a resize: draw at once.
    if (hooks.repaint)
        hooks.repaint();
    else
        refresh();
}

void GLcanvas::title(const char* text)
{
    Title = text ? text : "";
    if (!Offscreen && SDL_GetVideoSurface()) {
        set_caption(Title);
        set_x11_title(Title);
    }
}

void GLcanvas::title(const std::string& text) { title(text.c_str()); }

int GLcanvas::width() const { return Width; }
int GLcanvas::height() const { return Height; }

void GLcanvas::setup_projection()
{
    const double pi = 3.14159265358979323846;
    const float aspect = float(Width) / float(Height);
    glViewport(0, 0, Width, Height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    fovy = field_of_view;
    // The tangent of the whole angle, not of its half: this is a pixel-to-
    // angle scale for navigation, not the projection's horizontal field.
    fovx = float(std::atan(std::tan(fovy * pi / 180) * Width / Height) * 180 / pi);
    gluPerspective(fovy, aspect, near_plane, far_plane);
    DistancePerPixel = float(2 * std::tan(fovy * pi / 180 / 2) / Height);
    glMatrixMode(GL_MODELVIEW);  // stays the current mode from here on
}

void GLcanvas::setup_opengl()
{
    setup_projection();
    detail::reset_view(View, InvProjMat);
    glLoadIdentity();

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

}  // namespace vorn
