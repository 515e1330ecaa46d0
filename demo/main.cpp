// The demo: six grey unit cubes in a 3D cross around an empty centre cube,
// shown in the canvas's viewer until the window is closed.
#include <vector>

#include "OpenGL_lib.h"

using namespace vorn;

// Appends a, b and c to v.
template <class T>
void pushback3(std::vector<T>& v, T a, T b, T c)
{
    v.push_back(a);
    v.push_back(b);
    v.push_back(c);
}

// Appends the light-grey axis-aligned cube with opposite corners (x1, y1, z1)
// and (x2, y2, z2): 8 vertices, 8 colours and 12 triangles.
void kocka(std::vector<float>& vert, std::vector<float>& rgb, std::vector<unsigned>& face,
           float x1, float y1, float z1, float x2, float y2, float z2)
{
    const unsigned s = unsigned(vert.size() / 3);
    // Corner k takes x2, y2, z2 where bits 2, 1, 0 of k are set.
    for (unsigned k = 0; k < 8; ++k)
        pushback3(vert, k & 4 ? x2 : x1, k & 2 ? y2 : y1, k & 1 ? z2 : z1);
    for (int i = 0; i < 24; ++i)
        rgb.push_back(0.8f);
    // Two triangles per face, sharing the diagonal through corner 0 or 7.
    static const unsigned corners[36] = {
        0, 1, 3, 0, 2, 3,  // x = x1
        0, 1, 5, 0, 4, 5,  // y = y1
        0, 2, 6, 0, 4, 6,  // z = z1
        7, 3, 1, 7, 5, 1,  // z = z2
        7, 3, 2, 7, 6, 2,  // y = y2
        7, 5, 4, 7, 6, 4,  // x = x2
    };
    for (unsigned c : corners)
        face.push_back(c + s);
}

// Appends a tree of 2^n - 1 shrinking cubes: a cube of edge d at
// (x1, y1, z1), then, depth first, two trees of half the edge against its
// x = x1 + d face (low y and z quarter, then high y and z quarter).
void kockarek(std::vector<float>& Vertices, std::vector<float>& Colors,
              std::vector<unsigned>& Indices, float x1, float y1, float z1, float d, int n)
{
    kocka(Vertices, Colors, Indices, x1, y1, z1, x1 + d, y1 + d, z1 + d);
    if (n > 1) {
        kockarek(Vertices, Colors, Indices, x1 + d, y1, z1, d / 2, n - 1);
        kockarek(Vertices, Colors, Indices, x1 + d, y1 + d / 2, z1 + d / 2, d / 2, n - 1);
    }
}

int main(int, char**)
{
    std::vector<float> Colors;
    std::vector<float> Vertices;
    std::vector<unsigned> Indices;

    kocka(Vertices, Colors, Indices, -1, 0, 0, 0, 1, 1);
    kocka(Vertices, Colors, Indices, 1, 0, 0, 2, 1, 1);
    kocka(Vertices, Colors, Indices, 0, -1, 0, 1, 0, 1);
    kocka(Vertices, Colors, Indices, 0, 1, 0, 1, 2, 1);
    kocka(Vertices, Colors, Indices, 0, 0, -1, 1, 1, 0);
    kocka(Vertices, Colors, Indices, 0, 0, 1, 1, 1, 2);

    glout.open(640, 480);
    glout.setVertices(Vertices, Colors, Indices, DRAW_TRIANGLES);
    glout.show();
    return 0;
}
