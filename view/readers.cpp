// readers.cpp: which of the program's own readers takes a file, and the
// file's bytes through a memory map.
#include "readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "las.h"
#include "mapped_file.h"
#include "paths.h"
#include "pcd.h"
#include "ply.h"
#include "xyz.h"

namespace view {

namespace {

// madvise's MADV_POPULATE_READ (Linux 5.14, glibc 2.35 names it): faults a
// range in at once; an older kernel refuses it, and the pages fault in one
// by one instead.
const int populate_read = 22;

}  // namespace

std::vector<std::string>& xyz_columns()
{
    static std::vector<std::string> names;
    return names;
}

Format native_format(const std::string& path)
{
    // Enough for a PCD header's first lines, after a comment or two.
    char head[512] = {0, 0, 0, 0};
    ssize_t got = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        got = ::read(fd, head, sizeof head);
        if (got < 0)
            head[0] = 0;
        ::close(fd);
    }
    if (std::memcmp(head, "ply", 3) == 0 && (head[3] == '\n' || head[3] == '\r'))
        return Format::ply;
    if (has_extension(path, ".laz"))
        return Format::laz;
    if (std::memcmp(head, "LASF", 4) == 0 || has_extension(path, ".las"))
        return Format::las;
    if (has_extension(path, ".pcd") || looks_like_pcd(head, std::size_t(std::max<ssize_t>(got, 0))))
        return Format::pcd;
    if (has_extension(path, ".xyz") || has_extension(path, ".pts") || has_extension(path, ".txt") ||
        has_extension(path, ".csv"))
        return Format::xyz;
    return Format::other;
}

bool shared_las_origin(const std::vector<std::string>& paths, double origin[3])
{
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};
    bool any = false;
    for (const std::string& path : paths) {
        // Only regular files are opened here (a FIFO would wait for a
        // writer); the loader says what is wrong with the others.
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || native_format(path) != Format::las)
            continue;
        char header[227];
        ssize_t got = -1;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            got = ::read(fd, header, sizeof header);
            ::close(fd);
        }
        double l[3];
        double h[3];
        if (got < 0 || !las_bounds(header, std::size_t(got), l, h))
            return false;
        for (int k = 0; k < 3; ++k) {
            low[k] = any ? std::min(low[k], l[k]) : l[k];
            high[k] = any ? std::max(high[k], h[k]) : h[k];
        }
        any = true;
    }
    // As read_las() takes the centre of one file's bounds.
    for (int k = 0; any && k < 3; ++k)
        origin[k] = std::round(low[k] / 2 + high[k] / 2);
    return any;
}

void size_vertices(Mesh& mesh, std::size_t vertices)
{
    size_fresh(mesh.vertices, 3 * vertices);
    size_fresh(mesh.colors, 3 * vertices);
}

namespace {

// VORN_VIEW_HOLD as the process started: read before any thread runs, for a
// reader's thread must not read the environment while the canvas, opening
// meanwhile, sets a variable for SDL or EGL.
const std::string hold_setting = [] {
    const char* v = std::getenv("VORN_VIEW_HOLD");
    return std::string(v ? v : "");
}();

}  // namespace

Hold::Hold()
{
    const char* v = hold_setting.empty() ? nullptr : hold_setting.c_str();
    const char* colon = v ? std::strchr(v, ':') : nullptr;
    if (!colon)
        return;
    char* end = nullptr;
    at_ = std::strtoull(v, &end, 10);
    struct stat st {};
    if (end == colon && stat(colon + 1, &st) == 0 && S_ISFIFO(st.st_mode))
        fifo_ = colon + 1;
}

void Hold::reached(std::size_t offset)
{
    if (fifo_.empty() || offset < at_)
        return;
    const int fd = ::open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);  // until the test opens its end
    if (fd >= 0) {
        char c = 0;
        while (::read(fd, &c, 1) < 0 && errno == EINTR) {
        }
        ::close(fd);
    }
    fifo_.clear();
}

std::string read_native(const std::string& path, Format format, const ReadOptions& options, Mesh& mesh)
{
    mesh = Mesh();
    if (format == Format::laz)
        return "LAZ (compressed LAS) is not read here; 'laszip -i FILE -o FILE.las' or 'pdal translate FILE "
               "FILE.las' turns it into LAS";
    MappedFile file;
    std::string reason = file.open(path);
    if (!reason.empty())
        return reason;
    char* const data = const_cast<char*>(file.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast): madvise takes void*
    const std::size_t size = file.size();
    // The pages the reader has passed go (the page cache keeps them), and
    // the next 64 MB are faulted in at once, far cheaper than a fault a
    // page: the process holds the arrays and a window of the file, not the
    // arrays and the whole file.
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t ahead = std::size_t(64) << 20;
    std::size_t released = 0;
    std::size_t populated = 0;
    Hold hold;
    auto window = [=, &released, &populated, &hold](std::size_t offset) {
        hold.reached(offset);
        offset = std::min(offset, size);
        if (offset < released)
            released = populated = offset / page * page;  // back to read again
        const std::size_t gone = offset / page * page;
        if (gone > released) {
            madvise(data + released, gone - released, MADV_DONTNEED);
            released = gone;
        }
        const std::size_t want = std::min(size, std::max(offset, released) + ahead);
        if (want > populated + ahead / 2 || (want == size && populated < size)) {
            const std::size_t from = std::max(populated, released);
            if (want > from)
                madvise(data + from, want - from, populate_read);
            populated = want;
        }
    };
    window(0);
    ReadOptions mapped = options;
    mapped.passed = window;
    try {
        if (format == Format::ply)
            reason = read_ply(data, size, mapped, mesh);
        else if (format == Format::las)
            reason = read_las(data, size, mapped, mesh);
        else if (format == Format::pcd)
            reason = read_pcd(data, size, mapped, mesh);
        else
            reason = read_xyz(data, size, mapped, mesh);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory to load it";
    }
    // Whatever the reader made of them, bytes of a file that changed under
    // it are not the file.
    if (file.changed())
        reason = file_changed;
    if (!reason.empty())
        mesh = Mesh();
    return reason;
}

}  // namespace view
