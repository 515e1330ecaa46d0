// What eye-dome lighting costs, as a ratio against the same frame without
// it from the same run: a full frame of a scan cloud of N points (1M by
// default, bench::scan_cloud) seen at a slant, at 640 x 480 and at
// 1920 x 1080 (one offscreen canvas, its size changed), frames in
// alternating pairs, each ended by glFinish; the median of each and of the
// ratios pair by pair. The same in processor time (every thread of the
// process, the renderer's too), which other programs running meanwhile
// leave nearly as it is: the figure to trust on a busy machine.
//
//   bench_edl [POINTS [STRENGTH [PNG_PREFIX]]]
//
// With PNG_PREFIX it also saves PREFIX-WxH-off.png and -on.png, to look at.
// Draws offscreen (EGL): needs no display server.
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

double cpu_ms()
{
    timespec t = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One frame's wall time and processor time, in milliseconds.
struct times {
    double wall, cpu;
};
times frame_ms()
{
    const clock_type::time_point t = clock_type::now();
    const double c = cpu_ms();
    glout.refresh();
    glFinish();
    return {ms_since(t), cpu_ms() - c};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const float strength = argc > 2 ? std::strtof(argv[2], nullptr) : 1.0f;
    const std::string prefix = argc > 3 ? argv[3] : "";
    const bench::Cloud cloud = bench::scan_cloud(n);
    const struct {
        int w, h;
    } sizes[] = {{640, 480}, {1920, 1080}};
    for (const auto& s : sizes) {
        glout.open_offscreen(s.w, s.h);
        const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -home_distance, 1};
        glout.set_view(view);
        glout.translate_abs(0, 0, 2.5f);
        glout.rotate_abs_OC(-55, 0, 0);
        glout.setVertices(cloud.xyz, cloud.rgb, {}, DRAW_POINTS);
        if (!prefix.empty()) {
            const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
            glout.eye_dome(0);
            glout.save_png(prefix + "-" + size + "-off.png");
            glout.eye_dome(strength);
            glout.save_png(prefix + "-" + size + "-on.png");
        }
        std::vector<double> off, on, ratio, cpu_off, cpu_on, cpu_ratio;
        for (int i = 0; i < 12; ++i) {
            times t_off = {}, t_on = {};
            for (int pass = 0; pass < 2; ++pass) {
                const bool shaded = (pass == 0) == (i % 2 == 1);
                glout.eye_dome(shaded ? strength : 0);
                frame_ms();  // the first frame after the switch warms the caches
                (shaded ? t_on : t_off) = frame_ms();
            }
            off.push_back(t_off.wall);
            on.push_back(t_on.wall);
            ratio.push_back(t_on.wall / t_off.wall);
            cpu_off.push_back(t_off.cpu);
            cpu_on.push_back(t_on.cpu);
            cpu_ratio.push_back(t_on.cpu / t_off.cpu);
        }
        std::printf("%dx%d, %zu points: frame %.1f ms, with eye-dome lighting (strength %g) %.1f ms "
                    "(+%.1f ms): ratio %.3f (median of %zu pairs); processor time %.1f ms against %.1f ms: "
                    "ratio %.3f\n",
                    s.w, s.h, cloud.xyz.size() / 3, bench::median(off), double(strength), bench::median(on),
                    bench::median(on) - bench::median(off), bench::median(ratio), ratio.size(),
                    bench::median(cpu_on), bench::median(cpu_off), bench::median(cpu_ratio));
    }
    return 0;
}
