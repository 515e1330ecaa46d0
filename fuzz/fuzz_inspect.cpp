// Fuzz target: vorn-view's look at one vertex again (view/inspect.h), on any
// bytes, as PLY, LAS, XYZ and PCD: it reads only its input and gives a reason of
// one line or values; and where the format's reader takes the bytes, its
// first and last vertices are the reader's own, and the one past them is
// refused.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inspect.h"
#include "las.h"
#include "pcd.h"
#include "ply.h"
#include "xyz.h"

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz inspect: %s\n", what);
        std::abort();
    }
}

using Reader = std::string (*)(const char*, std::size_t, const view::ReadOptions&, view::Mesh&);

void inspect(view::Format format, Reader reader, const char* data, std::size_t size, std::size_t guess)
{
    view::Mesh mesh;
    const bool read = reader(data, size, view::ReadOptions(), mesh).empty();
    const std::size_t n = mesh.vertices.size() / 3;
    // Any vertex, then the reader's first and last and the one past them.
    const std::size_t vertices[] = {guess, 0, n > 0 ? n - 1 : 0, n};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t v = vertices[i];
        view::VertexValues out;
        float made[3] = {0, 0, 0};
        const std::string reason = view::read_vertex_bytes(data, size, format, v, mesh.origin, made, out);
        check(reason.find('\n') == std::string::npos, "a reason of more than one line");
        check(reason.empty() || out.values.empty(), "values with a reason");
        for (const auto& [name, text] : out.values)
            check(!name.empty() && !text.empty(), "a value without a name or text");
        if (!read || i == 0)
            continue;
        if (v == n) {
            check(!reason.empty(), "a vertex past the reader's");
            continue;
        }
        check(reason.empty(), "a vertex of the reader's refused");
        for (std::size_t k = 0; k < 3; ++k) {
            const float loaded = mesh.vertices[3 * v + k];
            check(made[k] == loaded || (std::isnan(made[k]) && std::isnan(loaded)), "another vertex than the reader's");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::size_t guess = size > 0 ? data[size - 1] : 0;
    view::xyz_columns().clear();
    inspect(view::Format::ply, view::read_ply, bytes, size, guess);
    inspect(view::Format::las, view::read_las, bytes, size, guess);
    inspect(view::Format::xyz, view::read_xyz, bytes, size, guess);
    inspect(view::Format::pcd, view::read_pcd, bytes, size, guess);
    return 0;
}
