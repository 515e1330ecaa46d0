// fit.h: the fit of a mesh's vertices to the view that show() starts from.
// Plain functions over plain data: nothing here needs a window.
#ifndef VORN_VIEW_FIT_H
#define VORN_VIEW_FIT_H

#include <cstddef>
#include <vector>

namespace view {

// The sphere that the fit makes fill the view: centred on the bounding box of
// the vertices with finite coordinates, its radius the distance to the
// farthest of them.
struct Sphere {
    double centre[3] = {0, 0, 0};
    double radius = 0;
    std::size_t used = 0;     // vertices with finite coordinates
    std::size_t skipped = 0;  // vertices with a NaN or infinite coordinate
};
Sphere bounding_sphere(const std::vector<float>& vertices);

// The radius a sphere at the origin may have so that, seen by show()'s viewer
// (vorn::home_distance units away, vorn::field_of_view degrees vertical field
// of view, a Width x Height window), it stays inside the window whichever way
// it is turned, with a small margin.
double view_radius(int width, int height);

// Moves and scales the vertices (one factor for all three axes) so that their
// bounding sphere is centred on the origin with the radius view_radius().
// A single point (radius 0) is only moved. Vertices with NaN or infinite
// coordinates take no part in the fit and stay non-finite. Returns the sphere
// before the fit.
Sphere fit_to_view(std::vector<float>& vertices, int width, int height);

// The same over several meshes' vertices taken together: one sphere, one
// move and one scale for all, so that they keep their places against each
// other (a mesh beside the point cloud it was made from). `each`, if given,
// gets every part's count of vertices used and skipped.
Sphere bounding_sphere(const std::vector<const std::vector<float>*>& parts);
Sphere fit_to_view(const std::vector<std::vector<float>*>& parts, int width, int height,
                   std::vector<Sphere>* each = nullptr);

}  // namespace view

#endif
