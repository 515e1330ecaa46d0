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
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL_opengl.h>
#include <png.h>

#include "OpenGL_lib.h"
#include "bench_common.h"

using namespace vorn;
using bench::clock_type;

namespace {

using bench::grid_mesh;
using bench::median;
using bench::Mesh;
using bench::ms_since;
using bench::Run;
using bench::six_cubes;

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

Run run_child(const char* self, const char* what, const std::string& png)
{
    return bench::run_child({self, what, png}, std::string("bench_picture ") + what);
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
