// las.h: ASPRS LAS point clouds, versions 1.0 to 1.4, uncompressed.
#ifndef VORN_VIEW_LAS_H
#define VORN_VIEW_LAS_H

#include <cstddef>
#include <string>

#include "readers.h"

namespace view {

// Reads the LAS file held in data[0, size): point record formats 0 to 10.
// Coordinates are scaled and offset in double precision, then moved by a
// centre (mesh.origin) before they become floats: the centre of the
// header's bounds where they hold the points, else of the points' own box
// (zero, stale or far too wide bounds are common).
// Colours: the 16-bit RGB of formats 2, 3, 5, 7, 8 and 10 (8-bit values
// stored in 16 bits are recognised), else the intensity in grey. Values for
// --color-by: intensity, classification, return, returns, user_data,
// point_source_id and, where the format has it, gps_time. Returns "" or the
// reason in a few words. With options.origin_given, that origin is taken
// off instead, whatever the bounds.
std::string read_las(const char* data, std::size_t size, const ReadOptions& options, Mesh& mesh);

// The header's bounds in data[0, size) (the file's first bytes at least),
// as read_las() trusts them for its centre: lowest and highest x, y, z.
// False when they are not a box, or the bytes are not a LAS header.
bool las_bounds(const char* data, std::size_t size, double low[3], double high[3]);

}  // namespace view

#endif
