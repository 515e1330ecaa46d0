// picture.cpp: pictures of frames, read back from GL and written as PNG
// files through libpng, never leaving a partial file under the name asked
// for.
#include "OpenGL_lib.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <SDL_opengl.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

namespace {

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
