// xyz.h: point lists as text (.xyz, .pts, .txt, .csv).
#ifndef VORN_VIEW_XYZ_H
#define VORN_VIEW_XYZ_H

#include <cstddef>
#include <string>
#include <vector>

#include "readers.h"

namespace view {

// Reads a point list held in data[0, size): a point a line, `x y z`, then
// optionally `r g b` (0..255), `intensity`, or `intensity r g b` (the .pts
// layout, whose first line is the count), separated by blanks or commas. A
// first line of words names the columns (r, g, b or red, green, blue are the
// colours); else the columns past x, y, z are named by the layouts above, or
// c4, c5, ... options.columns, where given, names them instead (the lines
// must hold as many numbers). Blank lines and lines starting with '#' or
// '//' are skipped, and so is a UTF-8 byte-order mark at the start. The
// mesh's format says which layout was taken where no line of the file
// named the columns: "XYZ text, columns x y z intensity r g b".
// Returns "" or the reason in a few words.
std::string read_xyz(const char* data, std::size_t size, const ReadOptions& options, Mesh& mesh);

// --columns: names separated by commas, each once: x, y and z, r, g and b
// (or red, green, blue: all three or none), i or intensity, and any other
// word of letters, digits and '_' (nx, ny, nz, ...), in any case; '-' or
// '_' skips a column. Returns "" and the names, in lower case, r, g, b,
// intensity and '-' for their other spellings; or what is wrong.
std::string parse_columns(const std::string& text, std::vector<std::string>& names);

}  // namespace view

#endif
