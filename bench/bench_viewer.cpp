// How long the viewer takes to show the last of a burst of mouse motions.
//
// A left press and 60 motions wait in the queue when the viewer starts, as
// when the user drags across a scene that draws slowly. Measured: the frames
// drawn, and the time from the start until the frame after the last motion
// is shown, in milliseconds and in frame times (one refresh() of the same
// scene, measured first in the same process). Two loops are compared on the
// demo's six cubes and on a grid of about 1,000,000 triangles:
// - "redraw per event": a loop written with the public operations that
//   redraws after every event;
// - "show()": the library's viewer, which draws only the newest state while
//   more input waits.
// The event stream ends for good when show() returns, so each scene runs in
// a child process of its own: `bench_viewer` runs both and prints a table;
// `bench_viewer cubes|grid` runs one.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <SDL.h>

#include "OpenGL_lib.h"
#include "bench_common.h"

extern char** environ;

using namespace vorn;
using bench::clock_type;

namespace {

using bench::Mesh;
using bench::ms_since;
using bench::six_cubes;

// Every buffer swap of the program comes through here: counted and timed.
int swaps = 0;
clock_type::time_point last_swap;

// A wavy 3 x 3 height field of n x n squares, two triangles each,
// coloured by height.
Mesh grid(int n)
{
    Mesh s;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = -1.5f + 3.0f * i / n, y = -1.5f + 3.0f * j / n;
            const float z = 0.15f * std::sin(3 * x) * std::cos(3 * y);
            s.xyz.insert(s.xyz.end(), {x, y, z});
            s.rgb.insert(s.rgb.end(), {0.5f + 3 * z, 0.6f, 0.5f - 3 * z});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const unsigned a = unsigned(j * (n + 1) + i), b = a + 1;  // this row
            const unsigned c = a + unsigned(n) + 1, d = c + 1;           // the next
            s.tri.insert(s.tri.end(), {a, b, d, a, d, c});
        }
    return s;
}

// A left press and 60 motions of one pixel to the right, queued at once.
void queue_drag(bool then_close)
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
    if (then_close) {
        e = {};
        e.type = SDL_QUIT;
        q.push_back(e);
    }
    SDL_PeepEvents(q.data(), int(q.size()), SDL_ADDEVENT, 0);
}

struct Run {
    int frames;
    double last_ms;  // until the frame after the last motion was shown
};

template <class Loop>
Run measure(Loop loop)
{
    const int before = swaps;
    const clock_type::time_point t0 = clock_type::now();
    loop();
    return {swaps - before, std::chrono::duration<double, std::milli>(last_swap - t0).count()};
}

int run_scene(const std::string& name)
{
    // Only the queued events: the X server's pointer may be over the window.
    for (Uint8 type : {SDL_ACTIVEEVENT, SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEMOTION,
                       SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_VIDEOEXPOSE})
        SDL_EventState(type, SDL_IGNORE);
    const Mesh s = name == "grid" ? grid(708) : six_cubes();
    glout.open(640, 480);
    glout.setVertices(s.xyz, s.rgb, s.tri, DRAW_TRIANGLES);

    // One frame time: the median refresh() of the lit scene at the viewer's
    // starting distance, after two to warm up.
    glout.translate_abs(0, 0, -6);
    glout.lighting(true);
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        const clock_type::time_point t = clock_type::now();
        glout.refresh();
        if (i >= 2)
            times.push_back(ms_since(t));
    }
    const double frame = bench::median(times);

    // Redraw after every event: what the viewer did before it learnt to skip
    // frames. Reads exactly the queued events, so the stream stays open.
    glout.open(640, 480);
    queue_drag(false);
    const Run each = measure([] {
        glout.translate_abs(0, 0, -6);
        glout.refresh();
        glout.lighting(true);
        event ev;
        for (int n = 0; n < 61 && glout >> ev; ++n) {
            if (ev.type == ev_mouse)
                glout.mouseEventHandler(ev);
            glout.refresh();
        }
    });

    glout.open(640, 480);
    queue_drag(true);
    const Run shown = measure([] { glout.show(); });

    const char* label = name == "grid" ? "grid" : "six cubes";
    std::printf("%-10s %9zu %10.1f   %-17s %6d %10.0f %10.1f\n", label, s.tri.size() / 3, frame,
                "redraw per event", each.frames, each.last_ms, each.last_ms / frame);
    std::printf("%-10s %9zu %10.1f   %-17s %6d %10.0f %10.1f\n", label, s.tri.size() / 3, frame,
                "show()", shown.frames, shown.last_ms, shown.last_ms / frame);
    std::fflush(stdout);
    return 0;
}

}  // namespace

extern "C" void SDL_GL_SwapBuffers(void)
{
    using swap_fn = void (*)(void);
    static swap_fn real = reinterpret_cast<swap_fn>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    if (real)
        real();
    ++swaps;
    last_swap = clock_type::now();
}

int main(int argc, char** argv)
{
    if (argc > 1)
        return run_scene(argv[1]);

    std::printf("A left press and 60 motions queued before the viewer starts; window 640 x 480.\n"
                "'last' is the time until the frame after the last motion is shown.\n\n");
    std::printf("%-10s %9s %10s   %-17s %6s %10s %10s\n", "scene", "triangles", "frame (ms)",
                "loop", "frames", "last (ms)", "in frames");
    std::fflush(stdout);
    int status = 0;
    for (const char* scene : {"cubes", "grid"}) {
        char* child_argv[] = {argv[0], const_cast<char*>(scene), nullptr};
        pid_t pid;
        int child = 1;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ) == 0)
            waitpid(pid, &child, 0);
        if (child != 0) {
            std::fprintf(stderr, "the %s run failed\n", scene);
            status = 1;
        }
    }
    return status;
}
