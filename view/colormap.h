// colormap.h: colour by value. A per-vertex value (a property of the file,
// or x, y or z) goes through a colour map over a range that leaves the
// extremes out, so that one outlier does not wash everything out.
#ifndef VORN_VIEW_COLORMAP_H
#define VORN_VIEW_COLORMAP_H

#include <string>
#include <vector>

#include "mesh.h"

namespace view {

enum class Colormap { viridis, turbo, gray };

// "viridis", "turbo" or "gray"; false for any other name.
bool parse_colormap(const std::string& name, Colormap& map);

// The map's colour at t, 0..1 (clamped; NaN counts as 0): the entry
// floor(256 t) of its 256-entry table, as matplotlib picks them.
void colormap_rgb(Colormap map, double t, float rgb[3]);

struct Range {
    double low = 0;
    double high = 0;
    bool constant = false;  // color_by(): every finite value is `low`, the outliers too
};

// The range of the finite values with the lowest and the highest 0.1% left
// out (over an even sample of a million for more); {0, 0} for none.
Range robust_range(const std::vector<float>& values);

// Colours `colors` (three floats a value) by `values` through `map` over
// `range`: low and below at the map's start, high and above at its end.
void paint(const std::vector<float>& values, Range range, Colormap map, std::vector<float>& colors);

// --color-by: colours the mesh by the value `name`, one of mesh.properties
// (kept in mesh.values by the reader) or x, y or z. Returns "" and the
// range used (and whether the value is the same everywhere), or the
// reason, naming the values the file has.
std::string color_by(Mesh& mesh, const std::string& name, Colormap map, Range& range);

// The values that color_by() paints by, in mesh.values: the reader's, or x,
// y or z from the vertices; `added` is what takes them back to the file's
// coordinates (the origin, for x, y and z). "" or the reason, as color_by().
std::string take_values(Mesh& mesh, const std::string& name, double& added);

// --color-by over several meshes in one frame (one origin), with ONE range
// over the values of all of them that have `name`: those are painted by it;
// the others keep their colours, and `reasons` says for each mesh why not
// ("" where it was painted). Returns the range, as color_by() gives it.
Range color_by(const std::vector<Mesh*>& meshes, const std::string& name, Colormap map,
               std::vector<std::string>& reasons);

}  // namespace view

#endif
