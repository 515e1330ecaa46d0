// inspect.h: one vertex of a PLY, LAS, XYZ or PCD file read back from the file,
// for what a click in the window picks: the point in the file's own
// coordinates and every value the file holds for it. No window needed.
#ifndef VORN_VIEW_INSPECT_H
#define VORN_VIEW_INSPECT_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "mapped_file.h"  // file_changed
#include "readers.h"

namespace view {

// One vertex as its file holds it.
struct VertexValues {
    double position[3] = {0, 0, 0};  // the file's own coordinates (LAS: scaled and offset; PCD: VIEWPOINT applied; PLY, XYZ: as written)
    // Every other value the file holds for it, in file order, named as
    // --color-by names them (LAS: intensity, return, returns, the flags,
    // classification, scan_angle, user_data, point_source_id, gps_time where
    // the format has it, red, green, blue and nir where it has them; PLY:
    // every scalar vertex property by its name; XYZ: every column by its
    // name; PCD: every field's first element by its name, rgb and rgba as
    // r, g, b and a), each as text printed exactly: whole numbers as integers, others
    // as their shortest round-trip text (a PLY float's as a float).
    std::vector<std::pair<std::string, std::string>> values;
};

// Reads vertex number `vertex` of the PLY, LAS, XYZ or PCD file at `path` again,
// as vorn-view's own reader numbered it. `loaded` is the vertex's position
// as the loaded mesh holds it (floats, after `origin`, the mesh's, was taken
// off): when the file's position, made into floats the way the reader made
// it, is not `loaded`, the file has changed since it was loaded and the
// answer is file_changed's words instead of another point's values. Other
// formats: no_values_kept (the caller has the loaded position and colour).
// Returns "" or the reason in a few words; `out` is then empty.
std::string read_vertex(const std::string& path, std::size_t vertex, const float loaded[3], const double origin[3],
                        VertexValues& out);

// What read_vertex() and read_vertex_made() say of a format whose values
// are not kept (what Open Asset Import reads).
extern const char* const no_values_kept;

// As read_vertex(), without the check against what was loaded: `made` is
// the position as the reader made it into floats, less `origin` (the one
// the reader took off), for a caller that compares it itself (a mesh moved,
// turned and fitted since). Gives file_changed's words only for a file cut
// short or rewritten while it is read.
std::string read_vertex_made(const std::string& path, std::size_t vertex, const double origin[3], VertexValues& out,
                             float made[3]);

// The same over a file's bytes, data[0, size), as `format`, with no check
// against what was loaded. For read_vertex_made() and the fuzz target.
std::string read_vertex_bytes(const char* data, std::size_t size, Format format, std::size_t vertex,
                              const double origin[3], float made[3], VertexValues& out);

// The values as one line's tail, each name then its value, separated by
// commas: "intensity 812, return 1, returns 2, gps_time 1234.5". Empty
// when there are none.
std::string format_values(const VertexValues& v);

// A number as VertexValues holds it: whole ones as integers, others as the
// shortest text that reads back as the same double, or as the same float
// when `single`.
std::string number_text(double v, bool single = false);

}  // namespace view

#endif
