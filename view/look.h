// look.h: how a loaded mesh is shown: which way is up, the background, the
// size of points, and shared vertices for smooth shading. Plain functions
// over plain data: nothing here needs a window.
#ifndef VORN_VIEW_LOOK_H
#define VORN_VIEW_LOOK_H

#include <cstddef>
#include <string>
#include <vector>

#include "mesh.h"

namespace view {

// An axis of the file's coordinates and its direction: axis 0, 1, 2 for
// x, y, z; sign +1 or -1.
struct Up {
    int axis = 1;
    int sign = 1;
};

// "x", "y", "z", "-x", "-y" or "-z" (also "+x" ...); false for anything else.
bool parse_up(const std::string& text, Up& up);

// Turns the vertices so that `up` points along +y, the viewer's up: +z up
// turns -90 degrees about x (the file's -y then faces the viewer), +x and -x
// turn about z, -y turns 180 degrees about z, -z 90 degrees about x.
// Non-finite coordinates stay non-finite.
void turn_up(std::vector<float>& vertices, Up up);

// "R,G,B" with each 0 to 255, or "#rrggbb"; the colour as 0..1 floats, or
// false for anything else.
bool parse_colour(const std::string& text, float rgb[3]);

// The point size, in pixels, that makes a cloud of `points` points fitted to
// a width x height window look like a surface rather than dust: about the
// spacing of the points where the cloud covers half the window, from 1 (a
// dense cloud, a point a pixel or more) to 8.
float default_point_size(std::size_t points, int width, int height);

// The vertices are fitted once, for a window as wide as it is tall or wider
// (fit_to_view(vertices, 1, 1)); the window's shape is then fitted by the
// view alone: the distance from the viewer at which the fitted model fills
// 90% of the narrower side of a width x height window. vorn::home_distance,
// show()'s distance, unless the window is taller than wide: with the
// vertical field of view fixed (vorn::field_of_view), the width then
// limits, and the model goes farther away.
double fit_distance(int width, int height);

// Smooth shading shares normals through vertex numbers, but loaders give
// the triangles of some formats (OBJ, STL) corners of their own, and split
// vertices where texture coordinates or the file's normals differ. This
// joins the vertices of equal position and colour, then gives a vertex a
// copy of its own for each group of its triangles that meet at a crease,
// more than `crease_degrees` apart (each group's triangles lie within that
// angle of its first), so that edges of boxes stay sharp. Renumbers the
// indices; copies are added at the end. Throws std::bad_alloc when its
// tables cannot be had, with the mesh as it was or with some vertices
// copied (the same picture either way).
void share_vertices(Mesh& mesh, double crease_degrees);

}  // namespace view

#endif
