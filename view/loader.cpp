// loader.cpp: the loader's front end: the checks a file passes first, then
// the reader for its format, on a thread here or in the child.
#include "loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <assimp/Importer.hpp>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <utility>

#include "gltf_check.h"
#include "header_check.h"
#include "readers.h"

namespace view {

namespace {

// What the file starts with, as a message quotes it: its first line, up to
// 24 bytes, other bytes than printable ASCII as \xNN.
std::string file_start(const std::string& path)
{
    char head[24];
    ssize_t got = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        got = std::max<ssize_t>(::read(fd, head, sizeof head), 0);
        ::close(fd);
    }
    std::string text;
    for (ssize_t i = 0; i < got && head[i] != '\n' && head[i] != '\r'; ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            text += char(c);
        } else {
            const char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return text;
}

// Open Asset Import tries every reader on a file whose name it does not
// know, and one of them may take it for its own format (a PCD file read as
// OBJ gave "OBJ: Invalid face index"): a failure there says what the file
// looked like instead of that reader's words.
std::string unknown_format(const std::string& path, const std::string& reason)
{
    const std::size_t dot = path.find_last_of("./");
    const bool named = dot != std::string::npos && path[dot] == '.' &&
                       Assimp::Importer().IsExtensionSupported(path.substr(dot));
    const bool parser = reason.compare(0, 14, "unknown format") == 0 || reason.compare(0, 15, "cannot read it:") == 0;
    if (named || !parser)
        return reason;
    return "unknown format: not a mesh or point-cloud format vorn-view reads (the file starts with \"" +
           file_start(path) + "\")";
}

}  // namespace

// A file read in this process while the caller goes on.
struct Loader::Native {
    std::thread thread;
    std::atomic<float> share{0};
    std::atomic<bool> done{false};
    Mesh mesh;
    std::string reason;
    double seconds = 0;  // when it was done, on the loader's clock
};

Loader::Loader() = default;

Loader::~Loader()
{
    if (native_ && native_->thread.joinable())
        native_->thread.join();  // the reader stops at the file's end
    // child_ stops its child, if it still runs.
}

std::string Loader::start(const std::string& path, Forced forced, const std::string& color_by)
{
    if (child_.running() || native_)
        return "a file is already loading";
    started_ = now();
    seconds_ = 0;
    path_ = path;
    std::string reason = check_file(path);
    if (reason.empty())
        reason = check_claimed_counts(path);
    if (!reason.empty())
        return reason;

    // PLY, LAS, XYZ and PCD: our own readers, in this process.
    const Format format = native_format(path);
    if (format != Format::other) {
        native_ = std::make_unique<Native>();
        Native* n = native_.get();
        ReadOptions options;
        options.forced = forced;
        options.color_by = color_by;
        options.share = &n->share;
        options.origin_given = origin_given_;
        std::copy(origin_, origin_ + 3, options.origin);
        options.grey_later = grey_later_;
        n->thread = std::thread([n, path, format, options] {
            try {
                n->reason = read_native(path, format, options, n->mesh);
            } catch (const std::bad_alloc&) {
                n->reason = "not enough memory to load it";
            }
            n->seconds = now();
            n->done = true;
        });
        return "";
    }
    reason = check_gltf(path);
    if (!reason.empty())
        return reason;
    return child_.start(path, forced, started_, time_limit_);
}

std::string Loader::finish(Mesh& mesh, const Progress& progress)
{
    mesh = Mesh();
    if (native_) {
        while (progress && !native_->done) {
            progress(native_->share);
            usleep(20000);
        }
        native_->thread.join();
        std::string reason = std::move(native_->reason);
        if (reason.empty())
            mesh = std::move(native_->mesh);
        seconds_ = native_->seconds - started_;
        native_.reset();
        return reason;
    }
    if (!child_.running())
        return "no file is loading";
    double waited = 0;
    std::string reason = child_.finish(mesh, progress, waited);
    seconds_ = std::max(0.0, now() - started_ - waited);
    if (!reason.empty())
        reason = unknown_format(path_, reason);
    return reason;
}

}  // namespace view
