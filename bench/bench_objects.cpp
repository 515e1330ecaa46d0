// What objects cost, as ratios against a baseline from the same run.
//
// Replacing: a 1,000-point object replaced beside a mesh of N triangles
// (5M by default), against storing that mesh (set_object of the mesh, its
// arrays moved in). The mesh's buffers are not touched by the replacement,
// so the ratio is the small object's share of the work.
//
// Frames: the same scene drawn as one setVertices() scene and as K objects
// (4 by default; the mesh cut into K row bands, plus a cloud of its vertices
// split the same way), frames in alternating pairs, each ended by glFinish;
// the ratio objects / one scene, pair by pair, and its median.
//
//   bench_objects [TRIANGLES [K]]
//
// Draws offscreen (EGL): needs no display server.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL_opengl.h>

#include "OpenGL_lib.h"
#include "bench_common.h"
#include "big_scenes.h"

using namespace vorn;
using bench::clock_type;
using bench::ms_since;

namespace {

// The triangles tri[first .. end) (index triples) and the vertices they
// name, renumbered from 0.
bench::Field band(const bench::Field& f, std::size_t first, std::size_t end)
{
    bench::Field b;
    std::vector<unsigned> number(f.xyz.size() / 3, ~0u);
    for (std::size_t i = 3 * first; i < 3 * end; ++i) {
        const unsigned v = f.tri[i];
        if (number[v] == ~0u) {
            number[v] = unsigned(b.xyz.size() / 3);
            b.xyz.insert(b.xyz.end(), f.xyz.begin() + 3 * v, f.xyz.begin() + 3 * v + 3);
            b.rgb.insert(b.rgb.end(), f.rgb.begin() + 3 * v, f.rgb.begin() + 3 * v + 3);
        }
        b.tri.push_back(number[v]);
    }
    return b;
}

double frame_ms()
{
    const clock_type::time_point t = clock_type::now();
    glout.refresh();
    glFinish();
    return ms_since(t);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5000000;
    const std::size_t k = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4;
    glout.open_offscreen(640, 480);
    glout.translate_abs(0, 0, -home_distance);
    glout.rotate_abs_OC(-40, 0, 0);
    glout.lighting(true);

    // Replacing a small object beside a big mesh.
    const bench::Field mesh = bench::height_field(n);
    std::vector<double> ingest;
    for (int i = 0; i < 3; ++i) {
        bench::Field copy = mesh;
        glout.remove_object("mesh");
        const clock_type::time_point t = clock_type::now();
        glout.set_object("mesh", std::move(copy.xyz), std::move(copy.rgb), std::move(copy.tri), DRAW_TRIANGLES);
        ingest.push_back(ms_since(t));
    }
    std::vector<double> replace;
    for (int i = 0; i < 200; ++i) {
        std::vector<float> xyz, rgb;
        for (int p = 0; p < 1000; ++p) {
            xyz.insert(xyz.end(), {float(p % 40) / 20 - 1, float(p / 40) / 20 - 0.6f, 0.5f + float(i % 7) / 100});
            rgb.insert(rgb.end(), {1, 1, 0});
        }
        const clock_type::time_point t = clock_type::now();
        glout.set_object("cloud", std::move(xyz), std::move(rgb), {}, DRAW_POINTS);
        replace.push_back(ms_since(t));
    }
    const double in = bench::median(ingest);
    const double re = bench::median(replace);
    std::printf("replace: mesh %zu triangles stored in %.1f ms; a 1000-point object replaced beside it in %.4f ms: "
                "%.5f%% of the mesh's ingestion\n",
                glout.object_size("mesh"), in, re, 100 * re / in);

    // One scene against K objects holding the same.
    const std::size_t triangles = mesh.tri.size() / 3;
    std::vector<bench::Field> bands;
    for (std::size_t b = 0; b < k; ++b)
        bands.push_back(band(mesh, triangles * b / k, triangles * (b + 1) / k));
    std::vector<double> one, many, ratio;
    for (int i = 0; i < 12; ++i) {
        const bool objects_first = i % 2 == 1;
        double t_one = 0, t_many = 0;
        for (int pass = 0; pass < 2; ++pass) {
            if ((pass == 0) == objects_first) {
                glout.setVertices(mesh.xyz, mesh.rgb, mesh.tri, DRAW_TRIANGLES);
                frame_ms();  // the first frame after storing warms the caches
                t_one = frame_ms();
            } else {
                glout.setVertices({}, {}, {}, DRAW_TRIANGLES);
                for (std::size_t b = 0; b < k; ++b)
                    glout.set_object("band " + std::to_string(b), bands[b].xyz, bands[b].rgb, bands[b].tri,
                                     DRAW_TRIANGLES);
                frame_ms();
                t_many = frame_ms();
            }
        }
        one.push_back(t_one);
        many.push_back(t_many);
        ratio.push_back(t_many / t_one);
    }
    std::printf("frames: one scene of %zu triangles %.1f ms, as %zu objects %.1f ms: ratio %.3f (median of %zu pairs)\n",
                triangles, bench::median(one), k, bench::median(many), bench::median(ratio), ratio.size());
    return 0;
}
