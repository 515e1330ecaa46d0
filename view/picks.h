// picks.h: what vorn-view says of a pick (a click in the window, or
// --pick): the line it prints, in the file's own coordinates, with the
// values the file holds for a point. Plain functions over plain data:
// nothing here needs a window.
#ifndef VORN_VIEW_PICKS_H
#define VORN_VIEW_PICKS_H

#include <string>

#include "OpenGL_lib.h"
#include "look.h"

namespace view {

// How a file's coordinates became the canvas's: its reader took its own
// origin off and made floats, the program moved them to the origin all
// files share, turned them up and fitted them to the view.
struct Placement {
    std::string path;               // as given, to read it again
    std::string shown;              // printable, for the line
    double own_origin[3] = {0, 0, 0};  // what the reader took off
    double origin[3] = {0, 0, 0};      // what the shared frame takes off
    Up up;
    double centre[3] = {0, 0, 0};   // the fit: the sphere's centre, then
    double scale = 1;               // its scale
};

// The canvas's position of a vertex the reader made `made` (floats, its
// own origin off), worked out in the very float steps the program took.
void to_canvas(const Placement& file, const float made[3], float out[3]);
// The file's coordinates of a position on the canvas.
void to_file(const Placement& file, const double canvas[3], double out[3]);

// Where the last pick was, for the distance the next one prints.
struct LastPick {
    bool have = false;
    double at[3] = {0, 0, 0};  // in the files' coordinates
};

// The line a pick prints, without its end:
//   "cloud.las: point 1234 at 512345.678 4123456.789 12.5, intensity 812, ..."
//   "mesh.ply: triangle 17 (vertices 3 9 12) at 0.25 0.5 0.125"
// and ", 3.25 from the last pick" after the first; a pick of nothing:
// "nothing at X,Y". A point of a PLY, LAS, XYZ or PCD file is read back from the
// file for its exact coordinates and values; one that no longer matches
// what was loaded says the file has changed. `last` moves to this pick.
std::string pick_line(const Placement& file, const vorn::picked& pick, int x, int y, LastPick& last);

}  // namespace view

#endif
