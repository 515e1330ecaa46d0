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

// The most numbers a line of points holds.
constexpr int xyz_most_columns = 64;

// How read_xyz() takes a file's columns, from its first lines and the names
// --columns gives (`given`, or empty), before any point is read.
struct XyzLayout {
    std::size_t first = 0;           // the byte where the first line of points starts
    std::size_t first_line = 0;      // and its number, from 1
    int columns = 0;                 // numbers a line, at most xyz_most_columns
    std::vector<std::string> names;  // each column's, as --color-by names it; "-": skipped
    int xyz[3] = {0, 1, 2};          // the columns of x, y and z
    int rgb[3] = {-1, -1, -1};       // of r, g and b; or all -1
    bool unnamed = false;            // no line of the file named the columns
};

// Returns "" and the layout, or the reason read_xyz() would give.
std::string xyz_layout(const char* data, std::size_t size, const std::vector<std::string>& given, XyzLayout& layout);

// The numbers of the line line[0, size) (without its end), as read_xyz()
// reads them, up to `most` into out: how many there are, or -1 if a word is
// not a number.
int xyz_numbers(const char* line, std::size_t size, double* out, int most);

// Whether read_xyz() passes over the line line[0, size) among the points:
// blank, or a comment ('#' or '//' first).
bool xyz_skipped(const char* line, std::size_t size);

}  // namespace view

#endif
