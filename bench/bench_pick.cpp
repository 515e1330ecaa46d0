// What a pick costs, as a ratio against one full frame of the same scene in
// the same run: scanned clouds of 20M and 100M points, height fields of 5M
// and 20M triangles (by default; or the sizes given, in millions, a "t"
// after those of triangles). Each frame is refresh() ended by glFinish; each
// pick is pick() at one of nine pixels over the scene, its answer checked
// to be a hit. Prints the median frame, the median and slowest pick, and
// the ratio median pick / median frame.
//
//   bench_pick [20 100 5t 20t]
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

const int W = 640;
const int H = 480;

double frame_ms()
{
    const auto t = clock_type::now();
    glout.refresh();
    glFinish();
    return ms_since(t);
}

void measure(const char* what, std::size_t size)
{
    std::vector<double> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(frame_ms());
    std::vector<double> picks;
    int hits = 0;
    for (int gy = 1; gy <= 3; ++gy) {
        for (int gx = 1; gx <= 3; ++gx) {
            const auto t = clock_type::now();
            const picked p = glout.pick(W * gx / 4, H * gy / 4);
            picks.push_back(ms_since(t));
            hits += p.hit ? 1 : 0;
        }
    }
    const double frame = bench::median(frames);
    const double pick = bench::median(picks);
    std::printf("%s %zu: frame %.1f ms, pick %.1f ms (slowest %.1f, %d of 9 hit): ratio %.3f\n", what, size, frame,
                pick, *std::max_element(picks.begin(), picks.end()), hits, pick / frame);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sizes(argv + 1, argv + argc);
    if (sizes.empty())
        sizes = {"20", "100", "5t", "20t"};
    glout.open_offscreen(W, H);
    const float back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -home_distance, 1};
    for (const std::string& s : sizes) {
        const bool triangles = !s.empty() && s.back() == 't';
        const std::size_t n = std::size_t(std::atof(s.c_str()) * 1e6);
        glout.setVertices({}, {}, {}, DRAW_POINTS);
        if (!glout.set_view(back))
            return 1;
        if (triangles) {
            bench::Field f = bench::height_field(n);
            glout.lighting(true);
            glout.setVertices(std::move(f.xyz), std::move(f.rgb), std::move(f.tri), DRAW_TRIANGLES);
            measure("triangles", glout.scene_size());
        } else {
            bench::Cloud c = bench::scan_cloud(n);
            glout.setVertices(std::move(c.xyz), std::move(c.rgb), {}, DRAW_POINTS);
            measure("points", glout.scene_size());
        }
    }
    return 0;
}
