// xyz.h: point lists as text (.xyz, .pts, .txt, .csv).
#ifndef VORN_VIEW_XYZ_H
#define VORN_VIEW_XYZ_H

#include <cstddef>
#include <string>

#include "readers.h"

namespace view {

// Reads a point list held in data[0, size): a point a line, `x y z`, then
// optionally `r g b` (0..255), `intensity`, or `intensity r g b` (the .pts
// layout, whose first line is the count), separated by blanks or commas. A
// first line of words names the columns (r, g, b or red, green, blue are the
// colours); else the columns past x, y, z are named by the layouts above, or
// c4, c5, ... Blank lines and lines starting with '#' or '//' are skipped,
// and so is a UTF-8 byte-order mark at the start.
// Returns "" or the reason in a few words.
std::string read_xyz(const char* data, std::size_t size, const ReadOptions& options, Mesh& mesh);

}  // namespace view

#endif
