// What the fuzz targets of vorn-view's readers (PLY, LAS, XYZ, PCD) check of any
// input: the reader reads only its input (AddressSanitizer sees the bytes
// past it), sets aside no more than the input's size can justify, and
// either gives a reason of one line or a mesh that setVertices can take as
// it is: equal arrays, every index a vertex, counts that match the mode.
#ifndef VORN_FUZZ_READER_H
#define VORN_FUZZ_READER_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "readers.h"

namespace fz {

inline void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz reader: %s\n", what);
        std::abort();
    }
}

using Reader = std::string (*)(const char*, std::size_t, const view::ReadOptions&, view::Mesh&);

// Reads `data` with `reader` as each way vorn-view may ask, and checks the
// outcome. `per_byte`: the bytes of arrays a byte of input may justify (a
// compressed format's more).
inline void read_and_check(Reader reader, const uint8_t* data, std::size_t size, const char* value,
                           std::size_t per_byte = 32)
{
    const view::Forced ways[] = {view::Forced::none, view::Forced::points, view::Forced::wireframe};
    for (const view::Forced forced : ways) {
        view::Mesh mesh;
        view::ReadOptions options;
        options.forced = forced;
        options.color_by = value;
        const std::string reason = reader(reinterpret_cast<const char*>(data), size, options, mesh);
        // Memory: a few dozen bytes of arrays for each byte read at most
        // (a vertex of three one-byte numbers gives 24 bytes of floats).
        const std::size_t held = mesh.vertices.capacity() * 4 + mesh.colors.capacity() * 4 +
                                 mesh.indices.capacity() * 4 + mesh.values.capacity() * 4;
        check(held <= per_byte * size + 4096, "more memory than the input justifies");
        if (!reason.empty()) {
            check(reason.find('\n') == std::string::npos, "a reason of more than one line");
            continue;
        }
        const std::size_t n = mesh.vertices.size() / 3;
        check(n > 0, "success without vertices");
        check(mesh.vertices.size() == 3 * n && mesh.colors.size() == 3 * n, "arrays of different sizes");
        check(mesh.values.empty() || mesh.values.size() == n, "values not one a vertex");
        for (const unsigned i : mesh.indices)
            check(i < n, "an index past the vertices");
        switch (mesh.mode) {
        case vorn::DRAW_POINTS:
            check(mesh.indices.empty(), "points with indices");
            break;
        case vorn::DRAW_LINES:
            check(forced != view::Forced::points && mesh.indices.size() == 2 * mesh.lines && mesh.lines > 0,
                  "lines that do not match their count");
            break;
        case vorn::DRAW_TRIANGLES:
        case vorn::DRAW_WIREFRAME:
            check(forced != view::Forced::points && mesh.indices.size() == 3 * mesh.triangles && mesh.triangles > 0,
                  "triangles that do not match their count");
            check((mesh.mode == vorn::DRAW_WIREFRAME) == (forced == view::Forced::wireframe), "the wrong mode");
            break;
        default:
            check(false, "no mode");
        }
    }
}

}  // namespace fz

#endif
