// pcd.h: the PCD reader (the point clouds of PCL and ROS): ASCII, binary and
// compressed binary (LZF, stored field by field) data.
#ifndef VORN_VIEW_PCD_H
#define VORN_VIEW_PCD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readers.h"

namespace view {

// Whether the bytes data[0, size) start as a PCD header does: "# .PCD"
// or a VERSION, FIELDS or COLUMNS line first, after comment lines.
bool looks_like_pcd(const char* data, std::size_t size);

// Reads the PCD file held in data[0, size): versions 0.7 and the older
// headers (0.5, 0.6: no VIEWPOINT, maybe no WIDTH and HEIGHT). Points take x,
// y and z of any type (F 4 or 8, I or U 1, 2, 4 or 8), their colour from rgb
// or rgba packed in a float or an unsigned int; every other field can be
// named by options.color_by (a field of COUNT above 1: its first element).
// VIEWPOINT's translation and rotation are applied to the points. Points
// with a NaN coordinate (the holes of organised clouds) are left out, as
// PCL leaves them out of a dense cloud. Returns "" or the reason in a few
// words.
std::string read_pcd(const char* data, std::size_t size, const ReadOptions& options, Mesh& mesh);

// A field's first element of one point, as the file holds it.
struct PcdValue {
    std::string name;
    double value = 0;
    bool single = false;  // a float (its shortest text is a float's)
};

// Reads point number `vertex` of the PCD file in data[0, size) again, as
// read_pcd() numbers them (the points with a NaN coordinate left out): its
// position with VIEWPOINT applied, and every field but x, y and z by its
// name (rgb and rgba as r, g, b and a). Returns "" or the reason.
std::string read_pcd_vertex(const char* data, std::size_t size, std::uint64_t vertex, double position[3],
                            std::vector<PcdValue>& values);

}  // namespace view

#endif
