// Writes a big scene as a binary PLY file, for vorn-view and its benchmarks:
//
//   make_scene cloud N FILE   N points in scan order over a terrain, coloured
//   make_scene mesh N FILE    a height field of N triangles, coloured
//
// (bench/big_scenes.h). Exit status 1 with a line on standard error when the
// file cannot be written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "big_scenes.h"

int main(int argc, char** argv)
{
    if (argc != 4 || (std::string(argv[1]) != "cloud" && std::string(argv[1]) != "mesh")) {
        std::fprintf(stderr, "usage: make_scene cloud|mesh N FILE\n");
        return 2;
    }
    const std::size_t n = std::size_t(std::atof(argv[2]));
    bool ok = false;
    if (std::string(argv[1]) == "cloud") {
        const bench::Cloud c = bench::scan_cloud(n);
        ok = bench::write_ply(argv[3], c.xyz, c.rgb, {});
    } else {
        const bench::Field f = bench::height_field(n);
        ok = bench::write_ply(argv[3], f.xyz, f.rgb, f.tri);
    }
    if (!ok) {
        std::fprintf(stderr, "make_scene: %s: cannot write it\n", argv[3]);
        return 1;
    }
    return 0;
}
