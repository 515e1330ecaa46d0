// mesh.h: a mesh file read into the canvas's three flat arrays, and fitted to
// the view that show() starts from. Plain functions over plain data: nothing
// here needs a window.
#ifndef VORN_VIEW_MESH_H
#define VORN_VIEW_MESH_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OpenGL_lib.h"

namespace view {

// What setVertices() takes, and what the file held.
struct Mesh {
    std::vector<float> vertices;    // x, y, z per vertex
    std::vector<float> colors;      // red, green, blue per vertex, 0..1
    std::vector<unsigned> indices;  // triangles: triples; lines: pairs; points: none
    vorn::DrawMode mode = vorn::DRAW_POINTS;
    std::size_t triangles = 0;      // faces of three corners kept
    std::size_t lines = 0;          // faces of two corners kept
    int up_axis = -1;               // the up axis the file states or its format's: 0, 1, 2 for x, y, z; -1: none
    int up_sign = 1;                // and its direction, +1 or -1
    // The vertices the file holds, where the loader's differ (it gives the
    // corners of OBJ and STL faces vertices of their own); 0: as loaded.
    std::size_t file_vertices = 0;
    // Filled by the readers of point-cloud formats (ply.h, las.h, xyz.h);
    // empty or zero for what Open Asset Import reads.
    std::string format;                  // as the summary line names it: "binary PLY", "LAS 1.4 point format 6"
    double origin[3] = {0, 0, 0};        // subtracted from the file's coordinates before they became floats
    std::vector<std::string> properties; // the per-vertex values --color-by can name, besides x, y and z
    std::string value_name;              // the one asked for and found, with one value per vertex:
    std::vector<float> values;
};

// The colour of a vertex that has none of its own and no material colour:
// the demo's light grey.
const float default_grey = 0.8f;

// Calls made while the loader works: the share done so far, 0..1.
using Progress = std::function<void(float)>;

// How to draw what a file holds: as the file says, every vertex as a point,
// or triangles as their edges (a file without triangles keeps its mode).
enum class Forced { none, points, wireframe };

// Reads a mesh file through Open Asset Import: every mesh of every node with
// the node's transform applied, polygons split into triangles. Triangles are
// drawn if the file has any (its lines and points are then left out), else
// line segments, else every vertex as a point. A vertex takes the file's own
// colour, else its material's diffuse colour, else `default_grey`. The file
// must be a regular file, and the files it names (materials, buffers) must
// be regular files in its folder or below: anything else fails the load.
//
// The loader runs in a child process, so a file that crashes it or sends it
// into a loop (stopped after 3 s of processor time plus 1 s per MB, or
// 10 s plus 2 s per MB on the clock, whichever comes first) is one more
// bad file, and the caller can go on working while it reads: start()
// checks the file and starts the child, finish() waits for the mesh. A
// loader dropped before finish() stops its child, and the child ends with
// this process. Nothing here throws.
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

    // Returns "" once the child runs, else the reason in a few words (no
    // file name).
    // PLY, LAS and XYZ files are read in this process, on a thread of their
    // own (readers.h); `color_by` names the per-vertex value they keep.
    std::string start(const std::string& path, Forced forced = Forced::none, const std::string& color_by = "");
    // Waits for the mesh; `progress` is called in this process meanwhile.
    // Returns "" on success, else the reason, and `mesh` is then empty.
    std::string finish(Mesh& mesh, const Progress& progress = {});
    // Seconds from start() to the whole mesh in this process, not counting
    // the time the mesh waited for finish() to be called.
    double seconds() const { return seconds_; }  // NOLINT(modernize-use-nodiscard): C++14 callers too

private:
    struct Native;                    // a PLY, LAS or XYZ file read in this process
    std::unique_ptr<Native> native_;
    int child_ = -1;  // the child's process id while it runs
    int fd_ = -1;     // the pipe the child's records come down
    unsigned long cpu_seconds_ = 0;   // the child's processor time limit
    double wall_seconds_ = 0;         // and its time limit on the clock
    double time_limit_ = 0;           // set by time_limit()
    double started_ = 0;
    double seconds_ = 0;
};

// Checks the element counts that a PLY or OFF header claims against the
// bytes left in the file to hold them (a header can claim billions, and the
// loader would set memory aside for them all). Returns "" when the counts
// fit or the file is of another format, else the reason.
std::string check_claimed_counts(const std::string& path);

// The sphere that the fit makes fill the view: centred on the bounding box of
// the vertices with finite coordinates, its radius the distance to the
// farthest of them.
struct Sphere {
    double centre[3] = {0, 0, 0};
    double radius = 0;
    std::size_t used = 0;     // vertices with finite coordinates
    std::size_t skipped = 0;  // vertices with a NaN or infinite coordinate
};
Sphere bounding_sphere(const std::vector<float>& vertices);

// The radius a sphere at the origin may have so that, seen by show()'s viewer
// (6 units away, 45 degrees vertical field of view, a Width x Height window),
// it stays inside the window whichever way it is turned, with a small margin.
double view_radius(int width, int height);

// Moves and scales the vertices (one factor for all three axes) so that their
// bounding sphere is centred on the origin with the radius view_radius().
// A single point (radius 0) is only moved. Vertices with NaN or infinite
// coordinates take no part in the fit and stay non-finite. Returns the sphere
// before the fit.
Sphere fit_to_view(std::vector<float>& vertices, int width, int height);

}  // namespace view

#endif
