// A program outside the project, built against an installed vorn: the
// smallest viewer, one orange triangle across the middle of the window.
#include "OpenGL_lib.h"

#include <vector>

using namespace vorn;

int main()
{
    std::vector<float> xyz = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    std::vector<float> rgb = {1, 0.5f, 0, 1, 0.5f, 0, 1, 0.5f, 0};
    std::vector<unsigned> tri = {0, 1, 2};
    glout.open(160, 120);
    glout.setVertices(xyz, rgb, tri, DRAW_TRIANGLES);
    glout.show();  // returns when the window is closed
    return 0;
}
