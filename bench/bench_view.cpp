// What vorn-view costs on a big mesh, against its parts measured in the same
// run. A plain program printing figures; needs no display.
//
// It writes a grid of 999,698 triangles (501,264 vertices) as a binary PLY
// and as an OBJ into a scratch folder, then for each file:
//
// 1. Process start to written PNG: `vorn-view FILE --output PNG --quiet`,
//    with and without huge pages for malloc (GLIBC_TUNABLES, which vorn-view
//    sets itself for a big file; the parts run with the same setting),
//    timed from fork() to its exit, against the sum of the parts that no
//    viewer can skip, each timed in a child of this program (`bench_view
//    parts FILE PNG`): Open Asset Import's own load (ReadFile with the same
//    flags), the canvas's ingestion (setVertices) and one frame (refresh and
//    glFinish). Goal: the whole at most 1.15 x that sum. The other parts
//    (context creation, save_png) are printed beside it. Runs alternate.
// 2. Peak memory: the viewer process's own peak and its loader child's peak
//    (`bench_view pipeline FILE PNG` runs the viewer's load, fit and render
//    through the same functions and reports both), in bytes per triangle,
//    against the canvas's buffers (216 bytes per triangle) and one full copy
//    of the mesh in the three arrays.
// 3. The loader's steps: reading the file's bytes, ReadFile with no
//    post-processing, with aiProcess_Triangulate, and with each step the
//    viewer leaves out (aiProcess_PreTransformVertices, SortByPType,
//    JoinIdenticalVertices), and the viewer's Loader (loader in a child
//    process, arrays down a pipe) against the in-process ReadFile.
//
// vorn-view opens its offscreen canvas while its loader reads the file, and
// draws its one frame inside save_png. So "every part" is the three parts
// plus context creation plus the picture (save_png less a frame drawn just
// before it: the read-back and the encoding).
//
//   bench_view VORN_VIEW
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <SDL_opengl.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "OpenGL_lib.h"
#include "bench_common.h"
#include "fit.h"
#include "loader.h"
#include "mesh.h"

using namespace vorn;
using bench::clock_type;

namespace {

using bench::median;
using bench::ms_since;
using bench::Run;

const double triangles = 2.0 * (bench::grid_side - 1) * (bench::grid_side - 1);  // 999,698

// The wavy grid of bench_common.h (its positions and triangles, no colours),
// as a binary PLY and as an OBJ.
void write_meshes(const std::string& ply, const std::string& obj)
{
    const bench::Mesh grid = bench::grid_mesh();
    const std::vector<float>& xyz = grid.xyz;
    const std::vector<unsigned>& tri = grid.tri;
    std::ofstream p(ply, std::ios::binary);
    p << "ply\nformat binary_little_endian 1.0\nelement vertex " << xyz.size() / 3
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << tri.size() / 3
      << "\nproperty list uchar int vertex_indices\nend_header\n";
    p.write(reinterpret_cast<const char*>(xyz.data()), std::streamsize(xyz.size() * sizeof(float)));
    for (std::size_t i = 0; i < tri.size(); i += 3) {
        const unsigned char three = 3;
        p.write(reinterpret_cast<const char*>(&three), 1);
        p.write(reinterpret_cast<const char*>(&tri[i]), 3 * sizeof(unsigned));
    }
    std::ofstream o(obj);
    char line[96];
    for (std::size_t i = 0; i < xyz.size(); i += 3) {
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", xyz[i], xyz[i + 1], xyz[i + 2]);
        o << line;
    }
    for (std::size_t i = 0; i < tri.size(); i += 3)
        o << "f " << tri[i] + 1 << " " << tri[i + 1] + 1 << " " << tri[i + 2] + 1 << "\n";
}

// The arrays the viewer hands the canvas, from a scene of one mesh.
void arrays(const aiScene& scene, view::Mesh& m)
{
    const aiMesh& a = *scene.mMeshes[0];
    m.vertices.assign(&a.mVertices[0].x, &a.mVertices[0].x + 3 * std::size_t(a.mNumVertices));
    m.colors.assign(3 * std::size_t(a.mNumVertices), view::default_grey);
    m.indices.resize(3 * std::size_t(a.mNumFaces));
    for (unsigned f = 0; f < a.mNumFaces; ++f)
        std::memcpy(&m.indices[3 * std::size_t(f)], a.mFaces[f].mIndices, 3 * sizeof(unsigned));
    m.mode = DRAW_TRIANGLES;
}

// Hands the mesh to the canvas, then places it six units in front of the
// viewer and lights it, as vorn-view does; the milliseconds of the
// hand-over (the ingestion).
double hand_over(view::Mesh& m)
{
    const auto t0 = clock_type::now();
    glout.setVertices(std::move(m.vertices), std::move(m.colors), std::move(m.indices), m.mode);
    const double ingest = ms_since(t0);
    glout.translate_abs(0, 0, -6);
    glout.lighting(true);
    return ingest;
}

// `bench_view parts FILE PNG`: the parts, each timed; prints
// "load convert context ingest frame picture" in ms, where picture is
// save_png less the frame that it draws (timed on its own just before).
int parts(const std::string& file, const std::string& png)
{
    view::Mesh m;
    auto t0 = clock_type::now();
    double load = 0;
    double convert = 0;
    {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(file, aiProcess_Triangulate);
        load = ms_since(t0);
        if (!scene || scene->mNumMeshes != 1)
            return 1;
        t0 = clock_type::now();
        arrays(*scene, m);
        importer.FreeScene();
        convert = ms_since(t0);
    }
    view::fit_to_view(m.vertices, 640, 480);
    t0 = clock_type::now();
    glout.open_offscreen(640, 480);
    const double context = ms_since(t0);
    const double ingest = hand_over(m);
    t0 = clock_type::now();
    glout.refresh();
    glFinish();
    const double frame = ms_since(t0);
    t0 = clock_type::now();
    glout.refresh();
    glFinish();
    const double again = ms_since(t0);
    t0 = clock_type::now();
    const bool ok = glout.save_png(png);
    const double picture = std::max(0.0, ms_since(t0) - again);
    std::printf("%f %f %f %f %f %f\n", load, convert, context, ingest, frame, picture);
    return ok ? 0 : 1;
}

long max_rss_kb(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}

// `bench_view pipeline FILE PNG`: the viewer's own path (the loader started,
// the context opened meanwhile, the mesh received, fit, ingestion,
// save_png) step by step; prints "own_peak_kb loader_peak_kb" and the
// steps' times in ms: loading with the context beside it, fit, context,
// ingestion, save_png.
int pipeline(const std::string& file, const std::string& png)
{
    view::Mesh m;
    view::Loader loader;
    auto t0 = clock_type::now();
    if (!loader.start(file).empty())
        return 1;
    const auto c0 = clock_type::now();
    glout.open_offscreen(640, 480);
    const double context = ms_since(c0);
    if (!loader.finish(m).empty())
        return 1;
    const double load = ms_since(t0);
    t0 = clock_type::now();
    view::fit_to_view(m.vertices, 640, 480);
    const double fit = ms_since(t0);
    const double ingest = hand_over(m);
    t0 = clock_type::now();
    const bool ok = glout.save_png(png);
    const double save = ms_since(t0);
    std::printf("%ld %ld %f %f %f %f %f\n", max_rss_kb(RUSAGE_SELF), max_rss_kb(RUSAGE_CHILDREN), load, fit,
                context, ingest, save);
    return ok ? 0 : 1;
}

// Runs argv with GLIBC_TUNABLES set to `tunables`.
Run run_child(const std::vector<std::string>& argv, const std::string& tunables)
{
    return bench::run_child(argv, "bench_view: " + argv[1], {{"GLIBC_TUNABLES", tunables}});
}

void whole_against_parts(const char* self, const std::string& viewer, const std::string& file,
                         const std::string& png, const char* what, const std::string& tunables)
{
    const int rounds = 5;
    std::vector<double> whole, load, convert, context, ingest, frame, picture, sum;
    long tree_rss = 0;
    for (int i = 0; i < rounds; ++i) {
        const Run w = run_child({viewer, file, "--output", png, "--quiet"}, tunables);
        whole.push_back(w.ms);
        tree_rss = std::max(tree_rss, w.max_rss_kb);
        const Run p = run_child({self, "parts", file, png}, tunables);
        double v[6] = {0, 0, 0, 0, 0, 0};
        if (std::sscanf(p.out.c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
            std::exit(1);
        load.push_back(v[0]);
        convert.push_back(v[1]);
        context.push_back(v[2]);
        ingest.push_back(v[3]);
        frame.push_back(v[4]);
        picture.push_back(v[5]);
        sum.push_back(v[0] + v[3] + v[4]);
    }
    const Run p = run_child({self, "pipeline", file, png}, tunables);
    long own = 0;
    long loader = 0;
    double steps[5] = {0, 0, 0, 0, 0};
    if (std::sscanf(p.out.c_str(), "%ld %ld %lf %lf %lf %lf %lf", &own, &loader, &steps[0], &steps[1], &steps[2],
                    &steps[3], &steps[4]) != 7)
        std::exit(1);
    std::printf("%s, 999,698 triangles, GLIBC_TUNABLES=%s: process start to written PNG (640 x 480), medians of "
                "%d runs\n",
                what, tunables.c_str(), rounds);
    std::printf("  parts: load %.0f ms + ingestion %.0f ms + frame %.0f ms = %.0f ms; beside them context %.0f ms, "
                "picture (save_png less its frame) %.0f ms, arrays from the scene in-process %.0f ms\n",
                median(load), median(ingest), median(frame), median(sum), median(context), median(picture),
                median(convert));
    std::printf("  vorn-view %.0f ms | ratio %.3f to load + ingestion + frame (goal <= 1.15), %.3f to every part\n",
                median(whole), median(whole) / median(sum),
                median(whole) / (median(sum) + median(context) + median(picture)));
    const double kb = 1024;
    std::printf("  peak memory: viewer process %.0f MB (%.0f bytes per triangle), its loader child %.0f MB "
                "(%.0f B/tri), the whole run's largest process %.0f MB\n",
                double(own) / kb, double(own) * kb / triangles, double(loader) / kb, double(loader) * kb / triangles,
                double(tree_rss) / kb);
    std::printf("  the viewer's steps, one run in-process (%.0f ms in all): loading (loader in a child, arrays "
                "down a pipe) %.0f ms, context %.0f ms of it, fit %.0f ms, ingestion %.0f ms, save_png %.0f ms\n\n",
                p.ms, steps[0], steps[2], steps[1], steps[3], steps[4]);
}

double read_bytes_ms(const std::string& file)
{
    const auto t0 = clock_type::now();
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
    }
    return ms_since(t0);
}

double read_file_ms(const std::string& file, unsigned flags)
{
    const auto t0 = clock_type::now();
    Assimp::Importer importer;
    if (!importer.ReadFile(file, flags))
        std::exit(1);
    importer.FreeScene();
    return ms_since(t0);
}

void loader_steps(const char* self, const std::string& file, const char* what, const std::string& tunables)
{
    struct Step {
        const char* name;
        unsigned flags;
        int rounds;
    };
    const Step steps[] = {
        {"no post-processing", 0, 3},
        {"aiProcess_Triangulate (what the viewer asks)", aiProcess_Triangulate, 3},
        {"  + aiProcess_PreTransformVertices", aiProcess_Triangulate | aiProcess_PreTransformVertices, 3},
        {"  + aiProcess_SortByPType", aiProcess_Triangulate | aiProcess_SortByPType, 3},
        {"  + aiProcess_JoinIdenticalVertices", aiProcess_Triangulate | aiProcess_JoinIdenticalVertices, 1},
    };
    std::vector<double> bytes;
    for (int i = 0; i < 3; ++i)
        bytes.push_back(read_bytes_ms(file));
    std::printf("%s: the loader's steps (ReadFile and FreeScene, in this process; medians)\n", what);
    std::printf("  reading the file's bytes only %.0f ms\n", median(bytes));
    double base = 0;
    for (const Step& s : steps) {
        std::vector<double> t;
        for (int i = 0; i < s.rounds; ++i)
            t.push_back(read_file_ms(file, s.flags));
        if (s.flags == aiProcess_Triangulate)
            base = median(t);
        std::printf("  %-46s %6.0f ms%s\n", s.name, median(t),
                    base > 0 && s.flags != aiProcess_Triangulate
                        ? ("  (" + std::to_string(median(t) / base).substr(0, 4) + " x)").c_str()
                        : "");
    }
    // This process has made and freed many scenes by now; a process that
    // has not (as the viewer at its start) forks faster and gets fresh
    // memory, so both are timed in new processes.
    std::vector<double> fresh, viewer;
    for (int i = 0; i < 3; ++i) {
        fresh.push_back(std::atof(run_child({self, "load", file, "readfile"}, tunables).out.c_str()));
        viewer.push_back(std::atof(run_child({self, "load", file, "viewer"}, tunables).out.c_str()));
    }
    std::printf("  in a new process with GLIBC_TUNABLES=%s: aiProcess_Triangulate %.0f ms, the viewer's Loader "
                "(the same in a child, arrays down a pipe) %.0f ms (%.2f x)\n\n",
                tunables.c_str(), median(fresh), median(viewer), median(viewer) / median(fresh));
}

// `bench_view load FILE readfile|viewer`: prints the milliseconds of
// ReadFile with the viewer's flags, or of the viewer's Loader.
int load(const std::string& file, const std::string& which)
{
    const auto t0 = clock_type::now();
    if (which == "readfile") {
        Assimp::Importer importer;
        if (!importer.ReadFile(file, aiProcess_Triangulate))
            return 1;
    } else {
        view::Mesh m;
        view::Loader loader;
        if (!loader.start(file).empty() || !loader.finish(m).empty())
            return 1;
    }
    std::printf("%f\n", ms_since(t0));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "parts") == 0)
        return parts(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "pipeline") == 0)
        return pipeline(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "load") == 0)
        return load(argv[2], argv[3]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_view VORN_VIEW\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-bench-view-XXXXXX";
    if (!mkdtemp(&dir[0]))
        return 1;
    const std::string ply = dir + "/grid.ply";
    const std::string obj = dir + "/grid.obj";
    const std::string png = dir + "/out.png";
    write_meshes(ply, obj);
    // vorn-view starts itself again with huge pages for malloc when a file is
    // big; the parts get the same setting. The second setting is the
    // program and its parts without them (vorn-view does not restart when
    // the setting is given).
    for (const char* tunables : {"glibc.malloc.hugetlb=1", "glibc.malloc.hugetlb=0"}) {
        whole_against_parts(argv[0], argv[1], ply, png, "Binary PLY", tunables);
        whole_against_parts(argv[0], argv[1], obj, png, "OBJ", tunables);
    }
    loader_steps(argv[0], ply, "Binary PLY", "glibc.malloc.hugetlb=1");
    loader_steps(argv[0], obj, "OBJ", "glibc.malloc.hugetlb=1");
    for (const std::string& f : {ply, obj, png})
        std::remove(f.c_str());
    rmdir(dir.c_str());
    return 0;
}
