// A small program that the failure tests run as a child process.
//
//   canvas_child none [HOLD_MS]       never opens the canvas
//   canvas_child open W H [HOLD_MS]   opens a W x H canvas
//
// It writes "main" to standard output first thing, so a test can tell
// whether main ran at all, then waits HOLD_MS milliseconds (0 by default)
// and returns 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "OpenGL_lib.h"

int main(int argc, char** argv)
{
    std::puts("main");
    std::fflush(stdout);
    int hold_arg = 2;
    if (argc >= 4 && std::strcmp(argv[1], "open") == 0) {
        vorn::glout.open(std::atoi(argv[2]), std::atoi(argv[3]));
        hold_arg = 4;
    } else if (argc < 2 || std::strcmp(argv[1], "none") != 0) {
        std::fprintf(stderr, "usage: canvas_child none [HOLD_MS] | open W H [HOLD_MS]\n");
        return 2;
    }
    if (argc > hold_arg)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[hold_arg])));
    return 0;
}
