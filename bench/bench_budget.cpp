// What budget() buys on big scenes: a scanner-like cloud in scan order and a
// height-field mesh (bench/big_scenes.h), in a 640 x 480 window.
//
// For each scene, in a child process of its own (show()'s event stream is
// one-shot), with a left press and 60 motions queued before show() starts,
// as when the user drags across a scene that draws slowly (the window is
// closed once the full frame after them is shown):
// - refresh: one full frame of the lit scene (median of 3, after one), and
//   the same cut into the pieces show() draws its full frame in;
// - budgeted: the first frame show() draws, on budget;
// - last motion: from show()'s start to the frame after the 60th motion, in
//   milliseconds and in budgeted frames;
// - settled: from that frame to the full frame that follows it, and that
//   time over one refresh();
// - peak memory of the child, and the same run with budget 0 (every frame
//   in full) for the memory the budget adds per element. The canvas holds
//   nothing more per element; what differs is Mesa's own buffers, which
//   vary by about 100 MB from run to run at these sizes.
//
//   bench_budget [SCALE]   SCALE 1 (default): 5M and 20M points, 5M and 20M
//                          triangles, a budget of 500,000 (vorn-view's);
//                          5: 100M points as well
//   bench_budget KIND N BUDGET   one run: KIND cloud|mesh, N elements
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_opengl.h>

#include "OpenGL_lib.h"
#include "canvas_detail.h"
#include "platform.h"
#include "canvas_probe.h"
#include "big_scenes.h"
#include "bench_common.h"

using namespace vorn;
using bench::clock_type;
using bench::ms_since;

namespace {

std::vector<clock_type::time_point> swap_times;

// Processor time of the process so far, user and system, in ms.
double cpu_ms()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}
std::size_t close_after = 0;  // the window is closed after this many frames

void queue_drag()
{
    std::vector<SDL_Event> q;
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = 320;
    e.button.y = 240;
    q.push_back(e);
    for (int i = 0; i < 60; ++i) {
        e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.state = SDL_BUTTON(SDL_BUTTON_LEFT);
        e.motion.x = Uint16(321 + i);
        e.motion.y = 240;
        e.motion.xrel = 1;
        q.push_back(e);
    }
    SDL_PeepEvents(q.data(), int(q.size()), SDL_ADDEVENT, 0);
}

int run_one(const std::string& kind, std::size_t n, std::size_t budget)
{
    for (Uint8 type : {SDL_ACTIVEEVENT, SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEMOTION,
                       SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_VIDEOEXPOSE})
        SDL_EventState(type, SDL_IGNORE);
    glout.open(640, 480);
    // Storing the scene, setVertices(), then budget(), which makes the
    // coarse copy of a mesh drawn while it moves: in time, and in processor
    // time of the process (both processors' where two work).
    clock_type::time_point stored;
    double cpu = 0;
    if (kind == "cloud") {
        bench::Cloud c = bench::scan_cloud(n);
        stored = clock_type::now();
        cpu = cpu_ms();
        glout.setVertices(std::move(c.xyz), std::move(c.rgb), {}, DRAW_POINTS);
    } else {
        bench::Field f = bench::height_field(n);
        stored = clock_type::now();
        cpu = cpu_ms();
        glout.setVertices(std::move(f.xyz), std::move(f.rgb), std::move(f.tri), DRAW_TRIANGLES);
    }
    const double store = ms_since(stored);
    const double store_cpu = cpu_ms() - cpu;
    const clock_type::time_point coarse_start = clock_type::now();
    cpu = cpu_ms();
    glout.budget(budget);
    const double coarse = ms_since(coarse_start);
    const double coarse_cpu = cpu_ms() - cpu;

    glout.translate_abs(0, 0, -6);
    glout.lighting(true);
    // refresh(), and refresh() cut into the pieces show() draws its full
    // frame in (the budget's size, the queue looked at every 10 ms), taken
    // in turns.
    std::vector<double> times, piece_times;
    Uint32 looked = SDL_GetTicks();
    vorn::detail::pieces pieces = {budget, [&looked] {
                                       if (SDL_GetTicks() - looked < 10)
                                           return false;
                                       glFlush();
                                       looked = SDL_GetTicks();
                                       return vorn::detail::delivery_waiting();
                                   },
                                   false};
    for (int i = 0; i < 4; ++i) {
        clock_type::time_point t = clock_type::now();
        glout.refresh();
        if (i >= 1)
            times.push_back(ms_since(t));
        if (budget == 0)
            continue;
        pieces.abandoned = false;
        t = clock_type::now();
        vorn::canvas_probe::draw_in_pieces(pieces);
        SDL_GL_SwapBuffers();
        if (i >= 1)
            piece_times.push_back(ms_since(t));
    }
    const double frame = bench::median(times);
    const double in_pieces = bench::median(piece_times);
    glout.translate_abs(0, 0, 6);
    glout.lighting(false);

    queue_drag();
    swap_times.clear();
    // The first frame, the one after the drag, and with a budget the full
    // frame that follows it: then the window is closed.
    close_after = budget > 0 ? 3 : 2;
    const clock_type::time_point t0 = clock_type::now();
    glout.show();
    // Frames: the first (on budget when it applies), the one after the last
    // motion, the full one after it.
    const std::size_t k = swap_times.size();
    auto ms = [](clock_type::time_point a, clock_type::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const double first = k > 0 ? ms(t0, swap_times[0]) : 0;
    const double last = k >= 2 ? ms(t0, swap_times[k - 2]) : 0;
    const double settled = k >= 2 ? ms(swap_times[k - 2], swap_times[k - 1]) : 0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const vorn::detail::coarse_mesh& copy = vorn::canvas_probe::coarse();
    std::printf("%s %zu %zu frames %zu refresh %.1f pieces %.1f first %.1f last %.1f settled %.1f rss_kb %ld store %.1f "
                "coarse %.1f store_cpu %.1f coarse_cpu %.1f coarse_kb %zu\n",
                kind.c_str(), n, budget, k, frame, in_pieces, first, last, settled, usage.ru_maxrss, store, coarse,
                store_cpu, coarse_cpu,
                (copy.vertices.capacity() + copy.colors.capacity() + copy.normals.capacity()) * sizeof(float) / 1024);
    return 0;
}

struct Figures {
    double refresh = 0, pieces = 0, first = 0, last = 0, settled = 0, store = 0, coarse = 0, store_cpu = 0,
           coarse_cpu = 0;
    long rss_kb = 0;
};

Figures parse(const std::string& out)
{
    Figures f;
    char kind[16];
    std::size_t n = 0, b = 0, k = 0;
    std::sscanf(out.c_str(),
                "%15s %zu %zu frames %zu refresh %lf pieces %lf first %lf last %lf settled %lf rss_kb %ld store %lf "
                "coarse %lf store_cpu %lf coarse_cpu %lf",
                kind, &n, &b, &k, &f.refresh, &f.pieces, &f.first, &f.last, &f.settled, &f.rss_kb, &f.store, &f.coarse,
                &f.store_cpu, &f.coarse_cpu);
    return f;
}

}  // namespace

extern "C" void SDL_GL_SwapBuffers(void)
{
    using swap_fn = void (*)(void);
    static swap_fn real = reinterpret_cast<swap_fn>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    if (real)
        real();
    swap_times.push_back(clock_type::now());
    if (swap_times.size() == close_after) {
        SDL_Event e = {};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
}

int main(int argc, char** argv)
{
    if (argc == 4)
        return run_one(argv[1], std::size_t(std::atof(argv[2])), std::size_t(std::atof(argv[3])));
    const int scale = argc == 2 ? std::atoi(argv[1]) : 1;

    struct Case {
        const char* kind;
        double n;
        double budget;
    };
    // vorn-view's budget.
    const double budget = 5e5;
    std::vector<Case> cases = {{"cloud", 5e6, budget}, {"cloud", 20e6, budget}, {"mesh", 5e6, budget},
                               {"mesh", 20e6, budget}};
    if (scale >= 5)
        cases.push_back({"cloud", 100e6, budget});

    std::printf("Window 640 x 480; a left press and 60 motions queued before show().\n"
                "Times in ms; 'pieces': refresh() cut as show()'s full frame is; 'budgeted': show()'s\n"
                "first frame; 'last': until the frame after the 60th motion; 'settled': from it to\n"
                "the full frame; memory: peak of the run, and with budget 0; 'store': setVertices();\n"
                "'coarse': budget() after it (the coarse copy of a mesh), over 'store' in time and in\n"
                "processor time.\n\n");
    std::printf("%-6s %10s %8s %8s %8s %9s %7s %7s %9s %8s %8s %11s %7s %7s %6s %6s %6s\n", "scene", "elements", "budget",
                "refresh", "pieces", "budgeted", "ratio", "last", "in frames", "settled", "/refresh",
                "MB (off)", "B/elem", "store", "coarse", "/store", "cpu");
    for (const Case& c : cases) {
        const std::string n = std::to_string(std::size_t(c.n)), b = std::to_string(std::size_t(c.budget));
        const Figures on = parse(bench::run_child({"/proc/self/exe", c.kind, n, b}, c.kind).out);
        const Figures off = parse(bench::run_child({"/proc/self/exe", c.kind, n, "0"}, c.kind).out);
        std::printf("%-6s %10.0f %8.0f %8.0f %8.0f %9.0f %7.2f %7.0f %9.1f %8.0f %8.2f %5ld (%ld) %7.2f %7.0f %6.0f %6.2f %6.2f\n",
                    c.kind, c.n, c.budget, on.refresh, on.pieces, on.first, on.first / on.refresh, on.last,
                    on.last / on.first, on.settled, on.settled / on.refresh, on.rss_kb / 1024,
                    off.rss_kb / 1024, double(on.rss_kb - off.rss_kb) * 1024.0 / c.n, on.store, on.coarse,
                    on.coarse / on.store, on.coarse_cpu / on.store_cpu);
        std::fflush(stdout);
    }
    return 0;
}
