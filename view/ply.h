// ply.h: the PLY reader (ASCII, binary of either byte order).
#ifndef VORN_VIEW_PLY_H
#define VORN_VIEW_PLY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// What a PLY header claims, for a check of its counts against the file's
// size before any reader sets memory aside for them (header_check.h).
struct PlyElementClaim {
    std::string name;
    std::uint64_t count = 0;
    std::size_t properties = 0;  // scalars and lists
    std::size_t least = 0;       // bytes of one in binary, at the least (lists empty)
};
struct PlyClaims {
    bool ascii = true;
    std::size_t header = 0;  // bytes of the header, to the end of its end_header line
    std::vector<PlyElementClaim> elements;
};

// Reads the PLY header at the start of text[0, size) with the reader's own
// parser, each count as the digits it starts with. Returns "" and fills
// `claims`, else the reason the parser refuses the header.
std::string read_ply_claims(const char* text, std::size_t size, PlyClaims& claims);

// A scalar property of one vertex, as the file holds it.
struct PlyScalar {
    std::string name;
    double value = 0;
    bool single = false;  // a float (its shortest text is a float's, not a double's)
};

// Reads vertex number `vertex` of the PLY file in data[0, size) again, as
// read_ply() numbers them: every scalar property, in the header's order
// (lists are passed over). The elements before the vertices are passed at
// once where their size is fixed; ASCII lines are passed with memchr. A
// vertex line that is not as the header says (the reader took it whole when
// it loaded the file) gives file_changed's words. Returns "" or the reason
// in a few words.
std::string read_ply_vertex(const char* data, std::size_t size, std::uint64_t vertex, std::vector<PlyScalar>& scalars);

}  // namespace view

#endif
