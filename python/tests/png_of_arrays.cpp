// png_of_arrays: a plain C++ program of the canvas that draws arrays read
// from files offscreen and saves the PNG, for the Python tests to compare
// the module's pictures with.
//
//   png_of_arrays WIDTH HEIGHT MODE VERTICES COLORS INDICES OUT.png
//
// MODE is the DrawMode number; VERTICES and COLORS hold float32 triples,
// INDICES uint32 numbers ("-" for none). Exit status 0 when saved.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "OpenGL_lib.h"

namespace {

template <typename T>
std::vector<T> read_all(const std::string& path)
{
    std::vector<T> out;
    if (path == "-")
        return out;
    std::ifstream in(path, std::ios::binary);
    T v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v))  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        out.push_back(v);
    return out;
}

int number(const char* text) { return int(std::strtol(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: png_of_arrays WIDTH HEIGHT MODE VERTICES COLORS INDICES OUT.png\n");
        return 2;
    }
    vorn::glout.open_offscreen(number(argv[1]), number(argv[2]));
    vorn::glout.setVertices(read_all<float>(argv[4]), read_all<float>(argv[5]), read_all<unsigned>(argv[6]),
                            vorn::DrawMode(number(argv[3])));
    return vorn::glout.save_png(argv[7]) ? 0 : 1;
}
