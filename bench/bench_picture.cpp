// What a picture costs, against its parts measured in the same run.
//
// 1. save_png of a 640 x 480 frame (the demo's six cubes, lit and turned, on
//    an offscreen canvas) against the frame's draw time (refresh() and
//    glFinish) plus libpng's encoding of the same image (png_image_write_to_file
//    of the pixels), timed in alternating rounds. Goal: at most the sum + 10%.
// 2. A headless program, from process start to a written PNG of a grid of
//    999,698 triangles: `bench_picture headless` builds the mesh, opens an
//    offscreen canvas, hands the mesh over and calls save_png, timed from
//    fork() to its exit by this program; `bench_picture parts` does the same
//    steps one by one with GL and libpng directly and times each: context
//    creation, mesh, ingestion, one frame, read-back, encoding. Goal: the
//    whole at most 1.15 x the sum of the parts. Peak memory (the child's
//    maximum resident size) is reported per triangle.
//
// Needs no display: everything runs offscreen.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL_opengl.h>
#include <png.h>

#include "OpenGL_lib.h"

using namespace vorn;
using clock_type = std::chrono::steady_clock;

namespace {

double ms_since(clock_type::time_point t0)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Mesh {
    std::vector<float> xyz, rgb;
    std::vector<unsigned> tri;
};

// The demo's scene: six light-grey unit cubes in a cross.
Mesh six_cubes()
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

// Gentle hills over a 708 x 708 grid, coloured by place: 999,698 triangles.
Mesh grid_mesh()
{
    const int side = 708;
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

bool encode(const std::string& path, const std::vector<unsigned char>& rgb, int w, int h)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGB;
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), -w * 3, nullptr);
    png_image_free(&image);
    return ok;
}

void read_back(std::vector<unsigned char>& rgb, int w, int h)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
}

std::string scratch_file(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-bench-" + std::to_string(getpid()) +
           "-" + name;
}

// 1: save_png against drawing plus encoding, in this process.
void frame_cost()
{
    const int w = 640, h = 480, rounds = 60;
    glout.open_offscreen(w, h);
    Mesh m = six_cubes();
    glout.setVertices(m.xyz, m.rgb, m.tri, DRAW_TRIANGLES);
    glout.translate_abs(0, 0, -6);
    glout.rotate_abs_OC(20, 30, 0);
    glout.lighting(true);
    const std::string saved = scratch_file("save.png"), encoded = scratch_file("encode.png");
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    glout.refresh();
    read_back(rgb, w, h);
    std::vector<double> save, draw, enc;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = clock_type::now();
        if (!glout.save_png(saved))
            std::exit(1);
        save.push_back(ms_since(t0));
        t0 = clock_type::now();
        glout.refresh();
        glFinish();
        draw.push_back(ms_since(t0));
        t0 = clock_type::now();
        encode(encoded, rgb, w, h);
        enc.push_back(ms_since(t0));
    }
    std::remove(saved.c_str());
    std::remove(encoded.c_str());
    const double s = median(save), d = median(draw), e = median(enc);
    std::printf("save_png of a 640 x 480 frame (six cubes), medians of %d rounds\n", rounds);
    std::printf("  save_png %.2f ms | draw %.2f ms + encode %.2f ms = %.2f ms | ratio %.3f "
                "(goal <= 1.10)\n\n",
                s, d, e, d + e, s / (d + e));
}

// `bench_picture headless OUT`: the program under test.
int headless(const std::string& out)
{
    Mesh m = grid_mesh();
    glout.open_offscreen(640, 480);
    glout.setVertices(std::move(m.xyz), std::move(m.rgb), std::move(m.tri), DRAW_TRIANGLES);
    glout.translate_abs(0, 0, -6);
    glout.lighting(true);
    return glout.save_png(out) ? 0 : 1;
}

// `bench_picture parts OUT`: the same steps, each timed; prints them.
int parts(const std::string& out)
{
    auto t0 = clock_type::now();
    Mesh m = grid_mesh();
    const double mesh = ms_since(t0);
    t0 = clock_type::now();
    glout.open_offscreen(640, 480);
    const double context = ms_since(t0);
    t0 = clock_type::now();
    glout.setVertices(std::move(m.xyz), std::move(m.rgb), std::move(m.tri), DRAW_TRIANGLES);
    const double ingest = ms_since(t0);
    glout.translate_abs(0, 0, -6);
    glout.lighting(true);
    t0 = clock_type::now();
    glout.refresh();
    glFinish();
    const double frame = ms_since(t0);
    std::vector<unsigned char> rgb(640 * 480 * 3);
    t0 = clock_type::now();
    read_back(rgb, 640, 480);
    const double read = ms_since(t0);
    t0 = clock_type::now();
    const bool ok = encode(out, rgb, 640, 480);
    const double enc = ms_since(t0);
    std::printf("%f %f %f %f %f %f\n", context, mesh, ingest, frame, read, enc);
    return ok ? 0 : 1;
}

struct Run {
    double ms = 0;
    long max_rss_kb = 0;
    std::string out;
};

Run run_child(const char* self, const char* what, const std::string& png)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        std::exit(1);
    Run r;
    const auto t0 = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        execl(self, self, what, png.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, std::size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    r.ms = ms_since(t0);
    r.max_rss_kb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_picture %s failed\n", what);
        std::exit(1);
    }
    return r;
}

// 2: the headless program against its parts, in alternating child runs.
void headless_cost(const char* self)
{
    const int rounds = 5;
    const double triangles = 999698;
    const std::string png = scratch_file("headless.png");
    std::vector<double> whole, sum, ctx, mesh, ing, frame, rd, enc;
    long rss = 0;
    for (int i = 0; i < rounds; ++i) {
        const Run w = run_child(self, "headless", png);
        whole.push_back(w.ms);
        rss = std::max(rss, w.max_rss_kb);
        const Run p = run_child(self, "parts", png);
        double c = 0, m = 0, g = 0, f = 0, r = 0, e = 0;
        if (std::sscanf(p.out.c_str(), "%lf %lf %lf %lf %lf %lf", &c, &m, &g, &f, &r, &e) != 6)
            std::exit(1);
        ctx.push_back(c);
        mesh.push_back(m);
        ing.push_back(g);
        frame.push_back(f);
        rd.push_back(r);
        enc.push_back(e);
        sum.push_back(c + m + g + f + r + e);
    }
    std::remove(png.c_str());
    std::printf("Headless, process start to a written PNG of 999,698 triangles (640 x 480), "
                "medians of %d runs\n",
                rounds);
    std::printf("  parts: context %.0f ms, mesh %.0f ms, ingestion %.0f ms, frame %.0f ms, "
                "read-back %.1f ms, encoding %.1f ms; sum %.0f ms\n",
                median(ctx), median(mesh), median(ing), median(frame), median(rd), median(enc),
                median(sum));
    std::printf("  whole program %.0f ms | ratio %.3f (goal <= 1.15)\n", median(whole),
                median(whole) / median(sum));
    std::printf("  peak resident memory %.0f MB, %.0f bytes per triangle\n", double(rss) / 1024,
                double(rss) * 1024 / triangles);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "headless") == 0)
        return headless(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "parts") == 0)
        return parts(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: bench_picture\n");
        return 2;
    }
    headless_cost(argv[0]);
    frame_cost();
    return 0;
}
