// What vorn-view's own readers cost on big point clouds and meshes, against
// reading the file and copying the loaded arrays' bytes, measured in the
// same run. A plain program printing figures; needs no display.
//
// It writes into a scratch folder (files of several hundred MB, deleted at
// the end): a binary PLY point cloud (x, y, z floats, uchar colours, a float
// intensity: 19 bytes a point), a binary PLY mesh of 5M triangles, the same
// LAS cloud (point format 3), the same PCD cloud as binary and compressed
// binary data (x, y, z floats, rgb packed in an unsigned int, a float
// intensity: 20 bytes a point), an ASCII PLY and an XYZ text cloud, and a
// one-triangle PLY. Then for each file, medians of 3 with a warm page cache:
//
// 1. The reader (view::read_native, as vorn-view calls it) against the
//    baseline: `cat FILE > /dev/null` (a child process) plus a memcpy of the
//    loaded arrays' bytes (24 a point, plus 12 a triangle) into freshly
//    allocated memory. Goal: at most 1.5 x. Text: MB/s, goal 50.
// 2. `vorn-view FILE --output PNG --quiet`, start to written PNG, and its
//    peak memory less the same command's on the one-triangle file, in bytes
//    a point (goal 36; the canvas holds 28) or a triangle (goal 260; the
//    canvas holds 216). With a second program (an older vorn-view, or f3d
//    for a peer: a path ending in f3d is run as `f3d --output=PNG
//    --resolution=640,480 FILE`, on the display in DISPLAY), the same for it.
//
//   bench_clouds VORN_VIEW [OTHER_VORN_VIEW|F3D|-] [MILLIONS_OF_POINTS]
//   bench_clouds --write DIR MILLIONS_OF_POINTS     (only the big files)
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <liblzf/lzf.h>  // vorn_view_mesh links the library

#include "bench_common.h"
#include "readers.h"

using bench::clock_type;
using bench::median;
using bench::ms_since;

namespace {

// Writes a file in pieces through a buffer.
class Writer {
public:
    explicit Writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb"))
    {
        if (!f_) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    ~Writer() { std::fclose(f_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    template <class T>
    void put(T v)
    {
        std::fwrite(&v, sizeof v, 1, f_);
    }
    void text(const std::string& s) { std::fwrite(s.data(), 1, s.size(), f_); }

private:
    std::FILE* f_;
};

// A point of a wavy surface over a 100 x 100 square, and its colour.
struct Point {
    float x, y, z;
    unsigned char rgb[3];
    float intensity;
};

// Point i of a grid `side` points wide.
Point point(std::size_t i, std::size_t side)
{
    const float u = float(i % side) / float(side);
    const float v = float(i / side) / float(side);
    Point p{100 * u, 100 * v, 3 * std::sin(20 * u) * std::cos(15 * v), {}, 1000 * u * v};
    p.rgb[0] = (unsigned char)(255 * u);
    p.rgb[1] = (unsigned char)(255 * v);
    p.rgb[2] = 128;
    return p;
}

// The width of the grid that a cloud of n points fills row by row.
std::size_t cloud_side(std::size_t n)
{
    return std::size_t(std::sqrt(double(n))) + 1;
}

void write_cloud_ply(const std::string& path, std::size_t n)
{
    Writer w(path);
    w.text("ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n) +
           "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
           "property uchar blue\nproperty float intensity\nend_header\n");
    const std::size_t side = cloud_side(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = point(i, side);
        w.put(p.x);
        w.put(p.y);
        w.put(p.z);
        for (const unsigned char c : p.rgb)
            w.put(c);
        w.put(p.intensity);
    }
}

// The PLY cloud's points as PCD: binary, or compressed binary (each field's
// values together, then LZF).
void write_cloud_pcd(const std::string& path, std::size_t n, bool compressed)
{
    Writer w(path);
    w.text("# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z rgb intensity\nSIZE 4 4 4 4 4\n"
           "TYPE F F F U F\nCOUNT 1 1 1 1 1\nWIDTH " + std::to_string(n) + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " +
           std::to_string(n) + "\nDATA " + (compressed ? "binary_compressed" : "binary") + "\n");
    const std::size_t side = cloud_side(n);
    if (!compressed) {
        for (std::size_t i = 0; i < n; ++i) {
            const Point p = point(i, side);
            w.put(p.x);
            w.put(p.y);
            w.put(p.z);
            w.put(std::uint32_t(p.rgb[0]) << 16 | std::uint32_t(p.rgb[1]) << 8 | p.rgb[2]);
            w.put(p.intensity);
        }
        return;
    }
    std::vector<float> columns(5 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = point(i, side);
        const std::uint32_t rgb = std::uint32_t(p.rgb[0]) << 16 | std::uint32_t(p.rgb[1]) << 8 | p.rgb[2];
        columns[i] = p.x;
        columns[n + i] = p.y;
        columns[2 * n + i] = p.z;
        std::memcpy(&columns[3 * n + i], &rgb, 4);
        columns[4 * n + i] = p.intensity;
    }
    const std::size_t bytes = columns.size() * sizeof(float);
    std::vector<char> packed(bytes + bytes / 16 + 64);
    const unsigned size = lzf_compress(columns.data(), unsigned(bytes), packed.data(), unsigned(packed.size()));
    w.put(std::uint32_t(size));
    w.put(std::uint32_t(bytes));
    w.text(std::string(packed.data(), size));
}

// A grid of side x side vertices, two triangles a square.
void write_mesh_ply(const std::string& path, std::size_t side)
{
    const std::size_t n = side * side;
    const std::size_t faces = 2 * (side - 1) * (side - 1);
    Writer w(path);
    w.text("ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n) +
           "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
           "property uchar blue\nelement face " + std::to_string(faces) +
           "\nproperty list uchar int vertex_indices\nend_header\n");
    // The rows the faces assume: `side` vertices each.
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = point(i, side);
        w.put(p.x);
        w.put(p.y);
        w.put(p.z);
        for (const unsigned char c : p.rgb)
            w.put(c);
    }
    for (std::size_t r = 0; r + 1 < side; ++r)
        for (std::size_t c = 0; c + 1 < side; ++c) {
            const auto a = int32_t(r * side + c), b = a + 1, d = a + int32_t(side), e = d + 1;
            w.put((unsigned char)3);
            for (const int32_t t : {a, b, e})
                w.put(t);
            w.put((unsigned char)3);
            for (const int32_t t : {a, e, d})
                w.put(t);
        }
}

void write_las(const std::string& path, std::size_t n)
{
    const std::size_t header = 227, record = 34;
    std::vector<char> h(header, 0);
    std::memcpy(&h[0], "LASF", 4);
    h[24] = 1;
    h[25] = 2;
    auto set = [&h](std::size_t at, auto v) { std::memcpy(&h[at], &v, sizeof v); };
    set(94, uint16_t(header));
    set(96, uint32_t(header));
    set(104, uint8_t(3));
    set(105, uint16_t(record));
    set(107, uint32_t(n));
    const double offset[3] = {500000, 4000000, 0};
    for (std::size_t k = 0; k < 3; ++k) {
        set(131 + 8 * k, 0.001);
        set(155 + 8 * k, offset[k]);
    }
    const double bounds[6] = {500100, 500000, 4000100, 4000000, 3, -3};
    for (std::size_t k = 0; k < 6; ++k)
        set(179 + 8 * k, bounds[k]);
    Writer w(path);
    w.text(std::string(h.begin(), h.end()));
    const std::size_t side = cloud_side(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = point(i, side);
        char r[34] = {};
        const int32_t xyz[3] = {int32_t(p.x * 1000), int32_t(p.y * 1000), int32_t(p.z * 1000)};
        std::memcpy(r, xyz, 12);
        const auto intensity = uint16_t(p.intensity);
        std::memcpy(r + 12, &intensity, 2);
        const uint16_t rgb[3] = {uint16_t(p.rgb[0] << 8), uint16_t(p.rgb[1] << 8), uint16_t(p.rgb[2] << 8)};
        std::memcpy(r + 28, rgb, 6);
        w.text(std::string(r, sizeof r));
    }
}

void write_text(const std::string& path, std::size_t n, bool ply)
{
    Writer w(path);
    if (ply)
        w.text("ply\nformat ascii 1.0\nelement vertex " + std::to_string(n) +
               "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
               "property uchar blue\nend_header\n");
    char line[128];
    const std::size_t side = cloud_side(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = point(i, side);
        const int len = std::snprintf(line, sizeof line, "%.4f %.4f %.5f %d %d %d\n", double(p.x), double(p.y),
                                      double(p.z), p.rgb[0], p.rgb[1], p.rgb[2]);
        w.text(std::string(line, std::size_t(len)));
    }
}

double file_mb(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return double(st.st_size) / 1e6;
}

// cat FILE > /dev/null, in a child.
double cat_ms(const std::string& path)
{
    return bench::run_child({"/bin/sh", "-c", "cat '" + path + "' > /dev/null"}, "cat").ms;
}

// A memcpy of `bytes` into freshly allocated memory.
double memcpy_ms(const std::vector<char>& source)
{
    const auto t0 = clock_type::now();
    char* fresh = static_cast<char*>(std::malloc(source.size()));
    std::memcpy(fresh, source.data(), source.size());
    const double ms = ms_since(t0);
    volatile char keep = fresh[source.size() / 2];
    (void)keep;
    std::free(fresh);
    return ms;
}

double read_ms(const std::string& path, view::Format format, std::size_t& vertices, std::size_t& triangles)
{
    view::Mesh mesh;
    view::ReadOptions options;
    const auto t0 = clock_type::now();
    const std::string reason = view::read_native(path, format, options, mesh);
    const double ms = ms_since(t0);
    if (!reason.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
        std::exit(1);
    }
    vertices = mesh.vertices.size() / 3;
    triangles = mesh.triangles;
    return ms;
}

struct Viewed {
    double ms;
    double mb;
};

Viewed view_file(const std::string& program, const std::string& file, const std::string& png)
{
    std::vector<double> ms, rss;
    for (int i = 0; i < 3; ++i) {
        const bool f3d = program.size() >= 3 && program.compare(program.size() - 3, 3, "f3d") == 0;
        const std::vector<std::string> command =
            f3d ? std::vector<std::string>{program, "--output=" + png, "--resolution=640,480", file}
                : std::vector<std::string>{program, file, "--output", png, "--quiet"};
        const bench::Run r = bench::run_child(command, program + " " + file);
        ms.push_back(r.ms);
        rss.push_back(double(r.max_rss_kb) / 1024);
    }
    return {median(ms), median(rss)};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_clouds VORN_VIEW [OTHER_VORN_VIEW] [MILLIONS_OF_POINTS]\n");
        return 2;
    }
    if (std::string(argv[1]) == "--write" && argc == 4) {
        // Only the files, for runs by hand: bench_clouds --write DIR MILLIONS.
        const std::string dir = argv[2];
        const std::size_t n = std::size_t(std::atoi(argv[3])) * 1000000;
        write_cloud_ply(dir + "/cloud.ply", n);
        write_las(dir + "/cloud.las", n);
        write_mesh_ply(dir + "/mesh.ply", 1582);
        return 0;
    }
    const std::string viewer = argv[1];
    const std::string other = argc > 2 && std::string(argv[2]) != "-" ? argv[2] : "";
    const std::size_t millions = argc > 3 ? std::size_t(std::atoi(argv[3])) : 20;
    const std::size_t n = millions * 1000000;
    char scratch[] = "/tmp/bench_clouds.XXXXXX";
    if (!mkdtemp(scratch))
        return 1;
    const std::string dir = scratch;
    std::printf("writing files into %s\n", dir.c_str());
    std::fflush(stdout);
    const std::size_t side = 1582;  // 1582^2 = 2.5M vertices, 4.99M triangles
    struct File {
        std::string name;
        view::Format format;
        bool text;
    };
    const std::vector<File> files = {
        {"cloud.ply", view::Format::ply, false}, {"mesh.ply", view::Format::ply, false},
        {"cloud.las", view::Format::las, false}, {"cloud.pcd", view::Format::pcd, false},
        {"packed.pcd", view::Format::pcd, false}, {"ascii.ply", view::Format::ply, true},
        {"cloud.xyz", view::Format::xyz, true},
    };
    write_cloud_ply(dir + "/cloud.ply", n);
    write_mesh_ply(dir + "/mesh.ply", side);
    write_las(dir + "/cloud.las", n);
    write_cloud_pcd(dir + "/cloud.pcd", n, false);
    write_cloud_pcd(dir + "/packed.pcd", n, true);
    write_text(dir + "/ascii.ply", 2000000, true);
    write_text(dir + "/cloud.xyz", 2000000, false);
    {
        Writer w(dir + "/one.ply");
        w.text("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
               "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    }

    std::printf("\n1. Reading, warm page cache, medians of 3\n");
    std::printf("%-10s %9s %10s %10s %10s %10s %8s %9s\n", "file", "MB", "vertices", "triangles", "cat ms",
                "memcpy ms", "read ms", "ratio");
    for (const File& f : files) {
        const std::string path = dir + "/" + f.name;
        std::vector<double> cats, copies, reads;
        std::size_t vertices = 0, triangles = 0;
        read_ms(path, f.format, vertices, triangles);  // warms the page cache
        const std::vector<char> source(24 * vertices + 12 * triangles, 1);
        for (int i = 0; i < 3; ++i) {
            cats.push_back(cat_ms(path));
            copies.push_back(memcpy_ms(source));
            reads.push_back(read_ms(path, f.format, vertices, triangles));
        }
        const double base = median(cats) + median(copies);
        std::printf("%-10s %9.1f %10zu %10zu %10.1f %10.1f %8.1f %8.2fx", f.name.c_str(), file_mb(path), vertices,
                    triangles, median(cats), median(copies), median(reads), median(reads) / base);
        if (f.text)
            std::printf("  %.0f MB/s", file_mb(path) / (median(reads) / 1000));
        std::printf("\n");
        std::fflush(stdout);
    }

    std::printf("\n2. vorn-view --output, start to PNG, peak memory less the one-triangle file's\n");
    std::vector<std::string> programs = {viewer};
    if (!other.empty())
        programs.push_back(other);
    for (const std::string& program : programs) {
        const Viewed one = view_file(program, dir + "/one.ply", dir + "/one.png");
        std::printf("%s (one triangle: %.0f ms, %.0f MB)\n", program.c_str(), one.ms, one.mb);
        // Another program may not read LAS or text clouds.
        const std::vector<std::string> names =
            program == viewer ? std::vector<std::string>{"cloud.ply", "mesh.ply", "cloud.las", "cloud.pcd", "packed.pcd",
                                                         "cloud.xyz"}
                              : std::vector<std::string>{"cloud.ply", "mesh.ply"};
        for (const std::string& name : names) {
            const std::string path = dir + "/" + name;
            std::size_t vertices = 0, triangles = 0;
            read_ms(path, view::native_format(path), vertices, triangles);
            const Viewed v = view_file(program, path, dir + "/out.png");
            const double bytes = (v.mb - one.mb) * 1024 * 1024;
            if (triangles > 0)
                std::printf("  %-10s %8.0f ms %8.0f MB  %6.1f bytes a triangle\n", name.c_str(), v.ms, v.mb,
                            bytes / double(triangles));
            else
                std::printf("  %-10s %8.0f ms %8.0f MB  %6.1f bytes a point\n", name.c_str(), v.ms, v.mb,
                            bytes / double(vertices));
            std::fflush(stdout);
        }
    }
    for (const char* name : {"cloud.ply", "mesh.ply", "cloud.las", "cloud.pcd", "packed.pcd", "ascii.ply", "cloud.xyz",
                             "one.ply", "one.png", "out.png"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return 0;
}
