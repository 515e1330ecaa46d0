// The child that test_out_of_memory runs: a program that hands the canvas a
// scene bigger than the memory it may still take.
//
//   scene_child MODE KIND COUNT [object]
//
// It opens a 64 x 48 canvas, draws a triangle, then limits its address space
// (setrlimit RLIMIT_AS) to what it uses plus 128 MB, builds the input arrays
// (well under that) and calls setVertices with them in MODE (0..3):
//   triangles  COUNT triangles, all on the same three vertices
//   sparse     COUNT triangles of which one in a thousand names three
//              vertices that exist; the others name a vertex that does not
//   vertices   COUNT vertices on a line and no colours
// It then prints the canvas's buffers and mode, draws a frame, draws a later
// scene (the triangle again, in DRAW_TRIANGLES), and prints how many pixels
// each frame lit, one line each:
//   stored: mode M, V vertex floats, C colour floats, N normal floats, I indices
//   frame: P lit
//   later scene: P lit
// and returns 0 (with the limit lifted for the exit).
//
// With `object`, the arrays go to set_object("big", ...) beside a small
// object "small" (a point), the triangle staying the scene, and it prints
//   object: stored S, size N, objects K, scene size T
//   frame: P lit
// instead: what set_object answered, object_size("big"), how many objects
// there are and scene_size().
//
// Under AddressSanitizer, operator new reports running out of memory and
// aborts rather than throw std::bad_alloc as the standard library's does;
// this program's own operator new (malloc, and std::bad_alloc when it fails;
// run it with ASAN_OPTIONS=allocator_may_return_null=1) puts that back.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "canvas_probe.h"
#include "frame.h"

#if defined(__SANITIZE_ADDRESS__)
// Every unaligned form, so that no block is freed by a form of the other
// kind (the driver allocates with the nothrow form, for one).
namespace {
void* allocate(std::size_t n) { return std::malloc(n != 0 ? n : 1); }
void* allocate_or_throw(std::size_t n)
{
    void* p = allocate(n);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
}  // namespace
void* operator new(std::size_t n) { return allocate_or_throw(n); }
void* operator new[](std::size_t n) { return allocate_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
using namespace vorn;

namespace {

std::size_t address_space_bytes()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    std::size_t kb = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmSize:", 7) == 0)
            kb = std::strtoull(line + 7, nullptr, 10);
    std::fclose(f);
    return kb * 1024;
}

void set_soft_limit(rlim_t bytes)
{
    rlimit r;
    getrlimit(RLIMIT_AS, &r);
    r.rlim_cur = bytes;
    if (setrlimit(RLIMIT_AS, &r) != 0)
        std::perror("setrlimit");
}

void draw_triangle()
{
    glout.setVertices({-1, -1, 0, 1, -1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2},
                      DRAW_TRIANGLES);
    glout.refresh();
}

}  // namespace

int main(int argc, char** argv)
{
    const bool object = argc == 5 && std::strcmp(argv[4], "object") == 0;
    if (argc != 4 && !object) {
        std::fprintf(stderr, "usage: scene_child MODE triangles|sparse|vertices COUNT [object]\n");
        return 2;
    }
    const auto mode = DrawMode(std::atoi(argv[1]));
    const std::string kind = argv[2];
    const std::size_t count = std::strtoull(argv[3], nullptr, 10);

    glout.open(64, 48);
    glout.translate_abs(0, 0, -3);
    draw_triangle();
    set_soft_limit(address_space_bytes() + (std::size_t(128) << 20));

    std::vector<float> xyz, rgb;
    std::vector<unsigned> idx;
    if (kind == "vertices") {
        xyz.resize(3 * count);
        for (std::size_t i = 0; i < count; ++i)
            xyz[3 * i] = float(i) / float(count) - 0.5f;
    } else {
        xyz = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
        rgb = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        idx.resize(3 * count);
        for (std::size_t t = 0; t < count; ++t) {
            const bool exists = kind == "triangles" || t % 1000 == 0;
            idx[3 * t] = 0;
            idx[3 * t + 1] = 1;
            idx[3 * t + 2] = exists ? 2 : 3;
        }
    }
    if (object) {
        glout.set_object("small", {0, 0, 0.5f}, {0, 1, 0}, {}, DRAW_POINTS);
        const bool stored = glout.set_object("big", std::move(xyz), std::move(rgb), std::move(idx), mode);
        std::printf("object: stored %d, size %zu, objects %zu, scene size %zu\n", int(stored),
                    glout.object_size("big"), glout.objects().size(), glout.scene_size());
        glout.refresh();
        std::printf("frame: %d lit\n", vt::count_lit(vt::last_frame()));
        set_soft_limit(RLIM_INFINITY);
        return 0;
    }
    glout.setVertices(std::move(xyz), std::move(rgb), std::move(idx), mode);
    std::printf("stored: mode %d, %zu vertex floats, %zu colour floats, %zu normal floats, "
                "%zu indices\n",
                int(canvas_probe::mode()), canvas_probe::vertices().size(),
                canvas_probe::colors().size(), canvas_probe::normals().size(),
                canvas_probe::indices().size());
    glout.refresh();
    std::printf("frame: %d lit\n", vt::count_lit(vt::last_frame()));
    draw_triangle();
    std::printf("later scene: %d lit\n", vt::count_lit(vt::last_frame()));
    set_soft_limit(RLIM_INFINITY);
    return 0;
}
