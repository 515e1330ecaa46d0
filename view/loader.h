// loader.h: the loading of a mesh file while the caller goes on: the file
// checked, then read by the program's own reader for its format (readers.h)
// or by Open Asset Import in a child process (child_loader.h).
#ifndef VORN_VIEW_LOADER_H
#define VORN_VIEW_LOADER_H

#include <memory>
#include <string>

#include "child_loader.h"
#include "mesh.h"

namespace view {

// Reads a mesh file into a Mesh: PLY, LAS, XYZ and PCD files with the program's
// own readers, on a thread of their own; any other through Open Asset
// Import in a child process (ChildLoader, which says what it draws and how
// long it may take). The file must be a regular file, and the files it
// names (materials, buffers) must be regular files in its folder or below:
// anything else fails the load. start() checks the file and starts the
// reader, finish() waits for the mesh. A loader dropped before finish()
// stops its child. Nothing here throws.
class Loader {
public:
    Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    ~Loader();

    // Gives up a load after `seconds` on the clock instead of the default
    // (10 s plus 2 s per MB of file); 0 restores the default. Set before
    // start().
    void time_limit(double seconds) { time_limit_ = seconds; }

    // LAS and XYZ files: take this origin off the coordinates instead of
    // one of the file's own (ReadOptions::origin), so that several files
    // share it. Set before start().
    void origin(const double at[3])
    {
        origin_given_ = true;
        for (int k = 0; k < 3; ++k)
            origin_[k] = at[k];
    }
    // LAS files without RGB: the intensity left in Mesh::grey, unpainted
    // (ReadOptions::grey_later). Set before start().
    void grey_later() { grey_later_ = true; }

    // Returns "" once the child runs, else the reason in a few words (no
    // file name).
    // PLY, LAS, XYZ and PCD files are read in this process, on a thread of their
    // own (readers.h); `color_by` names the per-vertex value they keep.
    std::string start(const std::string& path, Forced forced = Forced::none, const std::string& color_by = "");
    // Waits for the mesh; `progress` is called in this process meanwhile.
    // Returns "" on success, else the reason, and `mesh` is then empty.
    std::string finish(Mesh& mesh, const Progress& progress = {});
    // Seconds from start() to the whole mesh in this process, not counting
    // the time the mesh waited for finish() to be called.
    double seconds() const { return seconds_; }  // NOLINT(modernize-use-nodiscard): C++14 callers too

private:
    struct Native;                    // a PLY, LAS, XYZ or PCD file read in this process
    std::unique_ptr<Native> native_;
    ChildLoader child_;               // any other file
    std::string path_;                // the file started
    double time_limit_ = 0;           // set by time_limit()
    bool origin_given_ = false;       // set by origin()
    double origin_[3] = {0, 0, 0};
    bool grey_later_ = false;         // set by grey_later()
    double started_ = 0;
    double seconds_ = 0;
};

}  // namespace view

#endif
