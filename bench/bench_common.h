// What the plain benchmark programs share: times in milliseconds and their
// median, the demo's six cubes, a grid of 999,698 triangles, and a child
// process timed from fork() to its end with its peak memory.
#ifndef VORN_BENCH_COMMON_H
#define VORN_BENCH_COMMON_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double ms_since(clock_type::time_point t0)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

// The middle value (the upper of the two middle ones for an even count); 0
// for none.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A scene for setVertices: positions and colours, three floats a vertex, and
// three indices a triangle.
struct Mesh {
    std::vector<float> xyz, rgb;
    std::vector<unsigned> tri;
};

// The demo's scene: six light-grey unit cubes in a cross around
// (0.5, 0.5, 0.5).
inline Mesh six_cubes()
{
    Mesh s;
    const float corners[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                 {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    static const unsigned faces[36] = {0, 1, 3, 0, 2, 3, 0, 1, 5, 0, 4, 5, 0, 2, 6, 0, 4, 6,
                                       7, 3, 1, 7, 5, 1, 7, 3, 2, 7, 6, 2, 7, 5, 4, 7, 6, 4};
    for (const auto& c : corners) {
        const unsigned first = unsigned(s.xyz.size() / 3);
        for (int k = 0; k < 8; ++k)
            s.xyz.insert(s.xyz.end(), {c[0] + (k & 4 ? 1 : 0), c[1] + (k & 2 ? 1 : 0),
                                       c[2] + (k & 1 ? 1 : 0)});
        s.rgb.insert(s.rgb.end(), 24, 0.8f);
        for (unsigned f : faces)
            s.tri.push_back(first + f);
    }
    return s;
}

// Vertices per side of grid_mesh(): 708 x 708 = 501,264 vertices,
// 2 x 707 x 707 = 999,698 triangles.
const int grid_side = 708;

// Gentle hills over a 3 x 3 square, coloured by place: each square of the
// grid makes two triangles, listed row by row.
inline Mesh grid_mesh()
{
    const int side = grid_side;
    Mesh m;
    m.xyz.reserve(3 * std::size_t(side) * side);
    m.rgb.reserve(3 * std::size_t(side) * side);
    m.tri.reserve(6 * std::size_t(side - 1) * (side - 1));
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const float x = float(c) / (side - 1), y = float(r) / (side - 1);
            m.xyz.insert(m.xyz.end(), {3 * x - 1.5f, 3 * y - 1.5f,
                                       0.15f * std::sin(20 * x) * std::cos(15 * y)});
            m.rgb.insert(m.rgb.end(), {x, y, 1 - x});
        }
    for (unsigned r = 0; r + 1 < unsigned(side); ++r)
        for (unsigned c = 0; c + 1 < unsigned(side); ++c) {
            const unsigned a = r * side + c, b = a + 1, d = a + side, e = d + 1;
            m.tri.insert(m.tri.end(), {a, b, e, a, e, d});
        }
    return m;
}

struct Run {
    double ms = 0;        // from fork() to its end
    long max_rss_kb = 0;  // the child's and its own children's, the larger
    std::string out;      // its standard output
};

// Runs argv (argv[0] a path, not looked up in PATH) in a child process with
// the extra environment settings `env` (NAME, value), reading its standard
// output. When the child fails (no normal exit with status 0), prints
// "NAME failed" and ends this program with status 1, as it does when no pipe
// can be made.
inline Run run_child(const std::vector<std::string>& argv, const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& env = {})
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    Run r;
    const auto t0 = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        for (const auto& e : env)
            setenv(e.first.c_str(), e.second.c_str(), 1);
        std::vector<char*> args;
        std::vector<std::string> copy = argv;
        for (auto& a : copy)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[512];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.ms = ms_since(t0);
    r.max_rss_kb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", name.c_str());
        std::exit(1);
    }
    return r;
}

}  // namespace bench

#endif
