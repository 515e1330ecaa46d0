// A small program that the failure and close tests run as a child process.
//
//   canvas_child none [HOLD_MS]       never opens the canvas
//   canvas_child open W H [HOLD_MS]   opens a W x H canvas
//   canvas_child offscreen W H [HOLD_MS]
//                                     opens a W x H offscreen canvas
//   canvas_child show                 calls show() without opening the canvas
//   canvas_child frame                opens a 160 x 120 canvas and draws a triangle
//   canvas_child leak                 the same, and leaks a block of 4096 bytes
//                                     from inside the frame's swap
//   canvas_child flood TIMER_MS FRAME_MS
//       opens a 160 x 120 canvas, writes "window ID" (its X window), starts
//       timer(TIMER_MS) and runs show() on a triangle whose every frame takes
//       FRAME_MS (the swap waits that long, as after a long draw; the timer
//       keeps firing meanwhile), writing "frame" as each frame starts and
//       "ended" when show() returns
//
// It writes "main" to standard output first thing, so a test can tell
// whether main ran at all, then does as told, waits HOLD_MS milliseconds
// (0 by default) and returns 0. A HOLD_MS of "-" holds it until the test
// lets it go: it writes "held", then waits until its standard input ends.
#include <unistd.h>

#include <cerrno>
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

// HOLD_MS: a time, or "-": until standard input ends, so that a test looks
// at the program (or signals it) while it is surely there, and then lets
// it go.
void hold(const char* arg)
{
    if (std::strcmp(arg, "-") != 0) {
        sleep_ms(std::atoi(arg));
        return;
    }
    std::puts("held");
    std::fflush(stdout);
    for (;;) {
        char c;
        const ssize_t n = read(0, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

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

// The block is allocated while the library swaps the frame, so its stack
// runs through the canvas's code; nothing keeps a pointer to it.
void planted_leak()
{
    static char* volatile block = nullptr;
    block = static_cast<char*>(std::malloc(4096));
    block[0] = 1;
    block = nullptr;
}

// One frame of a triangle; with `leak`, planted_leak() runs inside its swap.
int frame(bool leak)
{
    vorn::glout.open(160, 120);
    if (leak)
        vt::on_swap(planted_leak);
    vorn::glout.setVertices({-1, -1, 0, 1, -1, 0, 0, 1, 0}, std::vector<float>(9, 0.8f), {0, 1, 2},
                            vorn::DRAW_TRIANGLES);
    vorn::glout.refresh();
    vt::on_swap(nullptr);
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
    } else if (argc >= 4 && std::strcmp(argv[1], "offscreen") == 0) {
        vorn::glout.open_offscreen(std::atoi(argv[2]), std::atoi(argv[3]));
        hold_arg = 4;
    } else if (argc == 2 && std::strcmp(argv[1], "show") == 0) {
        vorn::glout.show();
    } else if (argc == 2 && (std::strcmp(argv[1], "frame") == 0 || std::strcmp(argv[1], "leak") == 0)) {
        return frame(std::strcmp(argv[1], "leak") == 0);
    } else if (argc == 4 && std::strcmp(argv[1], "flood") == 0) {
        return flood(std::atoi(argv[2]), std::atoi(argv[3]));
    } else if (argc < 2 || std::strcmp(argv[1], "none") != 0) {
        std::fprintf(stderr, "usage: canvas_child none [HOLD_MS] | open W H [HOLD_MS] | offscreen W H [HOLD_MS] | "
                             "show | frame | "
                             "leak | flood TIMER_MS FRAME_MS\n");
        return 2;
    }
    if (argc > hold_arg)
        hold(argv[hold_arg]);
    return 0;
}
