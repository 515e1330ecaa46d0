// A small program that the failure and close tests run as a child process.
//
//   canvas_child none [HOLD_MS]       never opens the canvas
//   canvas_child open W H [HOLD_MS]   opens a W x H canvas
//   canvas_child show                 calls show() without opening the canvas
//   canvas_child flood TIMER_MS FRAME_MS
//       opens a 160 x 120 canvas, writes "window ID" (its X window), starts
//       timer(TIMER_MS) and runs show() on a triangle whose every frame takes
//       FRAME_MS (the swap waits that long, as after a long draw; the timer
//       keeps firing meanwhile), writing "frame" as each frame starts and
//       "ended" when show() returns
//
// It writes "main" to standard output first thing, so a test can tell
// whether main ran at all, then does as told, waits HOLD_MS milliseconds
// (0 by default) and returns 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "OpenGL_lib.h"
#include "frame.h"
#include "xwin.h"

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int flood(int timer_ms, int frame_ms)
{
    vorn::glout.open(160, 120);
    std::printf("window %lu\n", vt::canvas_window());
    std::fflush(stdout);
    vt::on_swap([frame_ms] {
        std::puts("frame");
        std::fflush(stdout);
        sleep_ms(frame_ms);
    });
    vorn::glout.setVertices({-1, -1, 0, 1, -1, 0, 0, 1, 0}, std::vector<float>(9, 0.8f), {0, 1, 2},
                            vorn::DRAW_TRIANGLES);
    vorn::glout.timer(timer_ms);
    vorn::glout.show();
    std::puts("ended");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::puts("main");
    std::fflush(stdout);
    int hold_arg = 2;
    if (argc >= 4 && std::strcmp(argv[1], "open") == 0) {
        vorn::glout.open(std::atoi(argv[2]), std::atoi(argv[3]));
        hold_arg = 4;
    } else if (argc == 2 && std::strcmp(argv[1], "show") == 0) {
        vorn::glout.show();
    } else if (argc == 4 && std::strcmp(argv[1], "flood") == 0) {
        return flood(std::atoi(argv[2]), std::atoi(argv[3]));
    } else if (argc < 2 || std::strcmp(argv[1], "none") != 0) {
        std::fprintf(stderr, "usage: canvas_child none [HOLD_MS] | open W H [HOLD_MS] | show | "
                             "flood TIMER_MS FRAME_MS\n");
        return 2;
    }
    if (argc > hold_arg)
        sleep_ms(std::atoi(argv[hold_arg]));
    return 0;
}
