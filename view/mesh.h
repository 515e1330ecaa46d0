// mesh.h: a mesh file read into the canvas's three flat arrays, as every
// reader fills it (loader.h starts them). Plain data: nothing here needs a
// window.
#ifndef VORN_VIEW_MESH_H
#define VORN_VIEW_MESH_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "OpenGL_lib.h"

namespace view {

// What setVertices() takes, and what the file held.
struct Mesh {
    std::vector<float> vertices;    // x, y, z per vertex
    std::vector<float> colors;      // red, green, blue per vertex, 0..1
    std::vector<unsigned> indices;  // triangles: triples; lines: pairs; points: none
    vorn::DrawMode mode = vorn::DRAW_POINTS;
    std::size_t triangles = 0;      // faces of three corners kept
    std::size_t lines = 0;          // faces of two corners kept
    int up_axis = -1;               // the up axis the file states or its format's: 0, 1, 2 for x, y, z; -1: none
    int up_sign = 1;                // and its direction, +1 or -1
    // The vertices the file holds, where the loader's differ (it gives the
    // corners of OBJ and STL faces vertices of their own); 0: as loaded.
    std::size_t file_vertices = 0;
    // Filled by the readers of point-cloud formats (ply.h, las.h, xyz.h);
    // empty or zero for what Open Asset Import reads.
    std::string format;                  // as the summary line names it: "binary PLY", "LAS 1.4 point format 6"
    double origin[3] = {0, 0, 0};        // subtracted from the file's coordinates before they became floats
    std::vector<std::string> properties; // the per-vertex values --color-by can name, besides x, y and z
    std::string value_name;              // the one asked for and found, with one value per vertex:
    std::vector<float> values;
    std::vector<float> grey;             // LAS with ReadOptions::grey_later: the intensity to paint in grey
};

// The colour of a vertex that has none of its own and no material colour:
// the demo's light grey.
const float default_grey = 0.8f;

// Calls made while the loader works: the share done so far, 0..1.
using Progress = std::function<void(float)>;

// How to draw what a file holds: as the file says, every vertex as a point,
// or triangles as their edges (a file without triangles keeps its mode).
enum class Forced { none, points, wireframe };

}  // namespace view

#endif
