// A program that words the canvas's set-up failures itself (on_fatal()),
// for the failure tests.
//
//   fatal_child report W H    on_fatal() prints "reported: LINE"; opens W x H
//   fatal_child throw W H     on_fatal() throws the line; main catches it,
//                             prints "caught: LINE" and returns 0
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "OpenGL_lib.h"

namespace {

void report(const char* line) { std::fprintf(stderr, "reported: %s\n", line); }

void throw_line(const char* line) { throw std::runtime_error(line); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const bool throws = std::strcmp(argv[1], "throw") == 0;
    vorn::glout.on_fatal(throws ? throw_line : report);
    try {
        vorn::glout.open(int(std::strtol(argv[2], nullptr, 10)),
                         int(std::strtol(argv[3], nullptr, 10)));
    } catch (const std::runtime_error& e) {
        std::printf("caught: %s\n", e.what());
        return 0;
    }
    std::printf("opened\n");
    return 0;
}
