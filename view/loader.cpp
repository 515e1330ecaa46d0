// loader.cpp: the loader's front end: the checks a file passes first, then
// the reader for its format, on a thread here or in the child.
#include "loader.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <utility>

#include "gltf_check.h"
#include "header_check.h"
#include "readers.h"

namespace view {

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
    std::string reason = check_file(path);
    if (reason.empty())
        reason = check_claimed_counts(path);
    if (!reason.empty())
        return reason;

    // PLY, LAS and XYZ: our own readers, in this process.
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
    return reason;
}

}  // namespace view
