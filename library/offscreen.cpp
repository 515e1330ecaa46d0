// offscreen.cpp: the offscreen canvas (an EGL pbuffer, no window and no
// display server needed) and pictures of frames (PNG files through libpng).
#include "OpenGL_lib.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <SDL_opengl.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "canvas_detail.h"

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

// Restores a piece of GL pixel-transfer state when it goes out of scope, so
// that save_png leaves the state as it found it.
class read_state {
public:
    read_state()
    {
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_READ_BUFFER, &buffer);
    }
    ~read_state()
    {
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        glReadBuffer(GLenum(buffer));
    }
    read_state(const read_state&) = delete;
    read_state& operator=(const read_state&) = delete;

private:
    GLint alignment = 4;
    GLint buffer = GL_BACK;
};

// Encodes `rgb` (rows bottom-up, as GL reads them) as a PNG into `out` and
// flushes it. Returns an empty string on success, else the reason.
std::string encode_png(FILE* out, const unsigned char* rgb, int width, int height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // A negative stride: libpng walks GL's bottom-up rows from the top.
    const png_int_32 stride = -png_int_32(width) * 3;
    errno = 0;
    std::string reason;
    if (png_image_write_to_stdio(&image, out, 0, rgb, stride, nullptr) == 0)
        reason = errno ? std::strerror(errno) : image.message;
    png_image_free(&image);
    if (std::fflush(out) != 0 && reason.empty())
        reason = std::strerror(errno);
    return reason;
}

// Encodes the picture into the file open as `fd` and closes it.
std::string write_fd(int fd, const unsigned char* rgb, int width, int height)
{
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        const int error = errno;
        close(fd);
        return std::strerror(error);
    }
    std::string reason = encode_png(out, rgb, width, height);
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): fdopen's FILE, closed here once
    if (std::fclose(out) != 0 && reason.empty())
        reason = std::strerror(errno);
    return reason;
}

// The folder part of a path: "." for a bare name.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file that write_png() is writing, for png_temporary():
// `temporary_set` holds only while the file exists under that name, so a
// signal handler may remove it at any moment.
char temporary_path[PATH_MAX];
std::atomic<bool> temporary_set{false};
static_assert(ATOMIC_BOOL_LOCK_FREE == 2, "a signal handler reads temporary_set");

// Writes the picture to `path`. A regular file (or a new name) is written
// through a temporary file in the same folder that is renamed over it only
// once it is complete, so a failure never leaves a partial file under that
// name. A symbolic link is followed: the file it names gets the picture and
// the link stays. Anything else that is already there (a device such as
// /dev/null, a FIFO, a socket) is written into as it is, never replaced.
// Returns an empty string on success, else the reason.
std::string write_png(const std::string& path, const unsigned char* rgb, int width, int height)
{
    std::string target = path;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            return fd < 0 ? std::strerror(errno) : write_fd(fd, rgb, width, height);
        }
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved) {
            target = resolved;
            std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): realpath's own allocation
        }
    } else if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link to a file not made yet: the picture is made where it points,
        // as the shell's `>` would.
        std::vector<char> link(std::size_t(PATH_MAX) + 1);
        const ssize_t n = readlink(path.c_str(), link.data(), link.size() - 1);
        if (n > 0) {
            const std::string to(link.data(), std::size_t(n));
            target = to[0] == '/' ? to : folder_of(path) + "/" + to;
        }
    }
    // A short temporary name, so that any name that fits in the folder fits.
    // Signals wait while the file is made and its name recorded: a handler
    // that removes png_temporary() finds either no file yet or this one.
    std::string pattern = folder_of(target) + "/.png-XXXXXX";
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const int fd = mkstemp(&pattern[0]);  // NOLINT(readability-container-data-pointer): C++14 has no non-const data()
    const int error = errno;
    if (fd >= 0 && pattern.size() < sizeof temporary_path) {
        std::memcpy(temporary_path, pattern.c_str(), pattern.size() + 1);
        temporary_set = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0)
        return std::strerror(error);
    const std::string temp = pattern;
    // mkstemp makes the file private; a picture gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    std::string reason = write_fd(fd, rgb, width, height);
    if (reason.empty() && std::rename(temp.c_str(), target.c_str()) != 0)
        reason = std::strerror(errno);
    if (!reason.empty())
        std::remove(temp.c_str());
    // Only now: a signal that comes between the rename or the removal and
    // this finds no file of that name to remove, and does no harm.
    temporary_set = false;
    return reason;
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

std::string GLcanvas::read_picture(std::vector<unsigned char>& rgb)
{
    if (Width <= 0 || Height <= 0)
        return "open the canvas first";
    try {
        rgb.resize(std::size_t(Width) * std::size_t(Height) * 3);
    } catch (const std::bad_alloc&) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "no memory for a %d x %d picture", Width, Height);
        return reason;
    }

    draw();
    const read_state keep;
    // Read where the frame was drawn: the back buffer of a window or
    // pbuffer, or the colour attachment of a framebuffer object that the
    // SDL 1.2 interface on top of SDL 2 draws into.
    GLint drawn_to = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawn_to);
    glReadBuffer(GLenum(drawn_to));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width, Height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return "";
}

bool GLcanvas::save_png(const std::string& path, std::string& reason)
{
    std::vector<unsigned char> rgb;
    reason = read_picture(rgb);
    if (reason.empty())
        reason = write_png(path, rgb.data(), Width, Height);
    return reason.empty();
}

bool GLcanvas::save_png(std::FILE* out, std::string& reason)
{
    std::vector<unsigned char> rgb;
    reason = read_picture(rgb);
    if (reason.empty())
        reason = out ? encode_png(out, rgb.data(), Width, Height) : std::strerror(EBADF);
    return reason.empty();
}

bool GLcanvas::save_png(const std::string& path)
{
    std::string reason;
    if (save_png(path, reason))
        return true;
    std::fprintf(stderr, "Couldn't save %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

bool GLcanvas::save_png(std::FILE* out)
{
    std::string reason;
    if (save_png(out, reason))
        return true;
    std::fprintf(stderr, "Couldn't save the picture: %s\n", reason.c_str());
    return false;
}

const char* GLcanvas::png_temporary() { return temporary_set ? temporary_path : nullptr; }

}  // namespace vorn
