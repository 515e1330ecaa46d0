// offscreen.cpp: the offscreen canvas, an EGL pbuffer: no window and no
// display server needed.
#include "OpenGL_lib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <SDL_opengl.h>

#include "platform.h"

namespace vorn {

namespace {

// The EGL objects of the offscreen canvas. The context lives until the
// process ends; a second open_offscreen() replaces only the surface, so the
// GL state survives as it does across two open() calls.
struct egl_canvas {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};
egl_canvas egl;

const char* egl_error_name(EGLint code)
{
    switch (code) {
    case EGL_SUCCESS: return "no EGL error";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    default: return "EGL error";
    }
}

// The line for an EGL call that failed: what could not be done, and EGL's
// error. Made without taking memory (EGL fails for want of it, too).
const char* egl_failure(const char* what)
{
    static char line[256];
    const EGLint code = eglGetError();
    std::snprintf(line, sizeof line, "Couldn't %s: %s (0x%04X)", what, egl_error_name(code), unsigned(code));
    return line;
}

// Mesa's surfaceless platform needs no device node and no server; the device
// platform is the fallback where it is missing. VORN_EGL_PLATFORM=device (or
// surfaceless) tries that one only.
EGLDisplay egl_display()
{
    const char* only = std::getenv("VORN_EGL_PLATFORM");
    const bool want_surfaceless = !only || !*only || std::strcmp(only, "surfaceless") == 0;
    const bool want_device = !only || !*only || std::strcmp(only, "device") == 0;
    if (want_surfaceless) {
        EGLDisplay d =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr))
            return d;
    }
    if (want_device) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): EGL's way to an extension
        auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(
            eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT devices[16];
        EGLint n = 0;
        if (query_devices && query_devices(16, devices, &n)) {
            for (EGLint i = 0; i < n; ++i) {
                EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr))
                    return d;
            }
        }
    }
    return EGL_NO_DISPLAY;
}

// 8-bit red, green and blue, no alpha, single-sampled, as the window has;
// of those, the deepest depth buffer (Mesa's GLX windows get 32 bits).
EGLConfig egl_config(EGLDisplay display)
{
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                             EGL_DEPTH_SIZE, 16, EGL_NONE};
    EGLConfig configs[64];
    EGLint n = 0;
    if (!eglChooseConfig(display, wanted, configs, 64, &n) || n == 0)
        return nullptr;
    EGLConfig best = nullptr;
    EGLint best_score = -1;
    for (EGLint i = 0; i < n; ++i) {
        const auto attribute = [&](EGLint name) {
            EGLint value = 0;
            eglGetConfigAttrib(display, configs[i], name, &value);
            return value;
        };
        if (attribute(EGL_RED_SIZE) != 8 || attribute(EGL_GREEN_SIZE) != 8 ||
            attribute(EGL_BLUE_SIZE) != 8 || attribute(EGL_SAMPLES) > 1)
            continue;
        const EGLint depth = attribute(EGL_DEPTH_SIZE);
        const EGLint alpha = attribute(EGL_ALPHA_SIZE);
        const EGLint score = depth * 2 + (alpha == 0 ? 1 : 0);
        if (score > best_score) {
            best_score = score;
            best = configs[i];
        }
    }
    return best ? best : configs[0];
}

}  // namespace

void GLcanvas::open_offscreen(int width, int height)
{
    char line[160];
    if (width <= 0 || height <= 0) {
        std::snprintf(line, sizeof line,
                      "Couldn't open a %d x %d offscreen canvas: width and height must be positive",
                      width, height);
        fatal(line);
    }
    if (SDL_GetVideoSurface())
        fatal("Couldn't open an offscreen canvas: this canvas has a window");
    detail::start_sdl(true);
    if (egl.display == EGL_NO_DISPLAY) {
        // Mesa's EGL writes a warning (and a blank line) for every platform
        // or driver it fails to load, before the one line that says why the
        // canvas cannot open; unless the user asked for its messages, only
        // its fatal ones are kept. It reads the setting when it first logs,
        // so it is set only while EGL starts.
        const bool quiet = !std::getenv("EGL_LOG_LEVEL");
        if (quiet)
            setenv("EGL_LOG_LEVEL", "fatal", 0);
        egl.display = egl_display();
        if (quiet)
            unsetenv("EGL_LOG_LEVEL");
        if (egl.display == EGL_NO_DISPLAY)
            fatal(egl_failure("find an EGL display for offscreen drawing"));
        if (!eglBindAPI(EGL_OPENGL_API))
            fatal(egl_failure("select OpenGL through EGL"));
        egl.config = egl_config(egl.display);
        if (!egl.config)
            fatal(egl_failure("find an EGL configuration with 8-bit colour and a depth buffer"));
        egl.context = eglCreateContext(egl.display, egl.config, EGL_NO_CONTEXT, nullptr);
        if (egl.context == EGL_NO_CONTEXT)
            fatal(egl_failure("create an OpenGL context through EGL"));
    }
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(egl.display, egl.config, size);
    if (surface == EGL_NO_SURFACE) {
        char what[96];
        std::snprintf(what, sizeof what, "create a %d x %d offscreen buffer", width, height);
        fatal(egl_failure(what));
    }
    EGLint made_width = 0;
    EGLint made_height = 0;
    eglQuerySurface(egl.display, surface, EGL_WIDTH, &made_width);
    eglQuerySurface(egl.display, surface, EGL_HEIGHT, &made_height);
    if (made_width != width || made_height != height) {
        std::snprintf(line, sizeof line, "Couldn't open a %d x %d offscreen canvas: EGL made it %d x %d",
                      width, height, int(made_width), int(made_height));
        fatal(line);
    }
    if (!eglMakeCurrent(egl.display, surface, surface, egl.context))
        fatal(egl_failure("make the offscreen OpenGL context current"));
    if (egl.surface != EGL_NO_SURFACE)
        eglDestroySurface(egl.display, egl.surface);
    egl.surface = surface;

    Offscreen = true;
    Width = width;
    Height = height;
    setup_opengl();
    // Mesa makes pbuffers wider than GL can draw (16384 pixels) without a
    // word; GL then cuts the viewport that setup_opengl() asked for.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] != width || viewport[3] != height) {
        std::snprintf(line, sizeof line, "Couldn't open a %d x %d offscreen canvas: got %d x %d", width,
                      height, int(viewport[2]), int(viewport[3]));
        fatal(line);
    }
}

}  // namespace vorn
