// child_loader.h: Open Asset Import in a child process of its own, for the
// formats that the program's own readers (readers.h) do not take.
#ifndef VORN_VIEW_CHILD_LOADER_H
#define VORN_VIEW_CHILD_LOADER_H

#include <string>

#include "mesh.h"

namespace view {

// Seconds on the monotonic clock, which parent and child share.
double now();

// Reads a mesh file through Open Asset Import: every mesh of every node with
// the node's transform applied, polygons split into triangles. Triangles are
// drawn if the file has any (its lines and points are then left out), else
// line segments, else every vertex as a point. A vertex takes the file's own
// colour, else its material's diffuse colour, else `default_grey`. The files
// the file names (materials, buffers) must be regular files in its folder or
// below: anything else fails the load.
//
// The loader runs in a child process, so a file that crashes it or sends it
// into a loop (stopped after 3 s of processor time plus 1 s per MB, or
// 10 s plus 2 s per MB on the clock, whichever comes first) is one more
// bad file, and the caller can go on working while it reads. A loader
// dropped before finish() stops its child, and the child ends with this
// process. Nothing here throws.
class ChildLoader {
public:
    ChildLoader() = default;
    ChildLoader(const ChildLoader&) = delete;
    ChildLoader& operator=(const ChildLoader&) = delete;
    ~ChildLoader();

    // Starts the child on `path`, its time on the clock counted from
    // `started` (now()) and limited to `time_limit` seconds (0: the
    // default). Returns "" once the child runs, else the reason.
    std::string start(const std::string& path, Forced forced, double started, double time_limit);
    // Waits for the mesh; `progress` is called in this process meanwhile.
    // Returns "" on success, else the reason, and `mesh` is then empty.
    // `waited`: the seconds the mesh waited for this call.
    std::string finish(Mesh& mesh, const Progress& progress, double& waited);
    bool running() const { return child_ >= 0; }  // NOLINT(modernize-use-nodiscard): C++14 callers too

private:
    int child_ = -1;                  // the child's process id while it runs
    int fd_ = -1;                     // the pipe the child's records come down
    unsigned long cpu_seconds_ = 0;   // the child's processor time limit
    double wall_seconds_ = 0;         // and its time limit on the clock
    double started_ = 0;
};

}  // namespace view

#endif
