// ply.h: the PLY reader (ASCII, binary of either byte order).
#ifndef VORN_VIEW_PLY_H
#define VORN_VIEW_PLY_H

#include <cstddef>
#include <string>

#include "readers.h"

namespace view {

// Reads the PLY file held in data[0, size). Vertices take x, y and z of any
// numeric type, and their colour from red, green and blue (or diffuse_red,
// ...) of uchar (0..255), ushort (0..65535) or float (0..1); any other scalar
// vertex property can be named by options.color_by. Faces are lists named
// vertex_indices or vertex_index, with any count and index types; polygons
// become triangle fans, faces of two corners and the edge element's vertex1
// and vertex2 line segments. Other elements are skipped. Triangles are drawn
// if there are any, else line segments, else every vertex as a point.
// Returns "" or the reason in a few words (mesh is then left half filled).
std::string read_ply(const char* data, std::size_t size, const ReadOptions& options, Mesh& mesh);

}  // namespace view

#endif
