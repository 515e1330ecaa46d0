// las.h: ASPRS LAS point clouds, versions 1.0 to 1.4, uncompressed.
#ifndef VORN_VIEW_LAS_H
#define VORN_VIEW_LAS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// Where a LAS file's point records lie and how to read them, as read_las()
// finds them in its header.
struct LasLayout {
    unsigned major = 1;
    unsigned minor = 0;
    unsigned format = 0;      // the point record format, 0 to 10
    std::size_t first = 0;    // the byte of the first record
    std::size_t record = 0;   // bytes a record, at least the format's own fields
    std::uint64_t count = 0;  // records, at least one, all inside the file
    double scale[3] = {1, 1, 1};
    double offset[3] = {0, 0, 0};
};

// Reads and checks the header of data[0, size). Returns "" and the layout,
// or the reason read_las() would give.
std::string las_layout(const char* data, std::size_t size, LasLayout& layout);

// Every value of one point record of `format` (at least that format's own
// bytes) besides its coordinates, in the record's order, named as
// --color-by names them where it can: intensity, return, returns,
// classification, user_data, point_source_id, gps_time; and the flags,
// scan_angle (degrees), red, green, blue and nir where the format has them.
void las_values(unsigned format, const char* record, std::vector<std::pair<std::string, double>>& values);

}  // namespace view

#endif
