// How fast setVertices takes in a big scene in DRAW_TRIANGLES, against a
// plain copy (memcpy) of the same number of output bytes: 216 per input
// triangle, 18 floats in each of the three buffers.
//
// The mesh is a height field over a 708 x 708 grid: 501,264 vertices and
// 999,698 triangles, listed row by row as a real mesh lists them; "random"
// is the same triangles in random order.
//
//   FirstIngestion   the first scene a program hands over, into buffers that
//                    have never held data, against a copy into freshly
//                    allocated memory. Each iteration is a fresh child
//                    process (this program, started with --first-ingestion),
//                    which times one ingestion and one copy; peak_mb is the
//                    highest peak resident memory of a child right after its
//                    ingestion. Goal: x_copy < 1.0.
//   SecondIngestion  a scene of the same size replacing one, so that the
//                    canvas's buffers are reused, against a copy into memory
//                    that was written before. Goal: x_copy <= 2.5.
//   SmoothIngestion  SecondIngestion with smooth(true): a smooth scene
//                    replacing a smooth one, against a flat scene replacing
//                    a flat one, one pair after the other in each iteration
//                    (x_flat). x_flat_switched is a smooth scene replacing a
//                    flat one, which takes smooth shading's working storage
//                    afresh. FirstIngestion's smooth:1 lines are the first
//                    ingestion with it. Goal: at most 1.5 times the time
//                    without.
//
// Each iteration times the ingestion and its copy one after the other (in
// alternating order), so that both see the same load on the machine. The
// reported time is the ingestion's; the counters give the copy's time per
// iteration and the ratio of the two totals. The arrays are moved in: the
// timing covers the expansion and the release of the moved-in arrays, while
// the input copies are made outside the timed region. Needs a display, since
// setVertices switches GL state.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "OpenGL_lib.h"

using namespace vorn;

namespace {

const int side = 708;

struct Mesh {
    std::vector<float> xyz;
    std::vector<float> rgb;
    std::vector<unsigned> idx;
    std::size_t triangles() const { return idx.size() / 3; }
    std::size_t output_bytes() const { return triangles() * 216; }
};

// Gentle hills over the unit square; each grid square makes two triangles.
Mesh grid_mesh()
{
    Mesh m;
    const std::size_t n = std::size_t(side) * side;
    m.xyz.reserve(3 * n);
    m.rgb.reserve(3 * n);
    m.idx.reserve(6 * std::size_t(side - 1) * (side - 1));
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const float x = float(c) / (side - 1), y = float(r) / (side - 1);
            m.xyz.insert(m.xyz.end(), {x, y, 0.05f * std::sin(20 * x) * std::cos(15 * y)});
            m.rgb.insert(m.rgb.end(), {x, y, 1 - x});
        }
    }
    for (unsigned r = 0; r + 1 < unsigned(side); ++r) {
        for (unsigned c = 0; c + 1 < unsigned(side); ++c) {
            const unsigned a = r * side + c, b = a + 1, d = a + side, e = d + 1;
            m.idx.insert(m.idx.end(), {a, b, e, a, e, d});
        }
    }
    return m;
}

// The same triangles (corners in their order) in random order.
Mesh shuffled(const Mesh& in)
{
    Mesh m = in;
    std::vector<unsigned> order(in.triangles());
    for (unsigned t = 0; t < order.size(); ++t)
        order[t] = t;
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    for (std::size_t t = 0; t < order.size(); ++t)
        std::copy_n(&in.idx[3 * std::size_t(order[t])], 3, &m.idx[3 * t]);
    return m;
}

const Mesh& mesh(bool random_order)
{
    static const Mesh grid = grid_mesh();
    static const Mesh random = shuffled(grid);
    return random_order ? random : grid;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Hands a copy of m to the canvas, moving it in; returns the seconds the call took.
double ingest(const Mesh& m)
{
    Mesh in = m;
    const auto t0 = std::chrono::steady_clock::now();
    glout.setVertices(std::move(in.xyz), std::move(in.rgb), std::move(in.idx), DRAW_TRIANGLES);
    return seconds_since(t0);
}

const char* order_name(bool random_order) { return random_order ? "random" : "mesh"; }

// Copies `from` into newly allocated memory; returns the seconds taken. The allocation is timed with the copy, as the ingestion's
// reservation is.
double copy_to_fresh_memory(const std::vector<char>& from)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<char[]> to(new char[from.size()]);
    std::memcpy(to.get(), from.data(), from.size());
    benchmark::DoNotOptimize(to.get());
    benchmark::ClobberMemory();
    return seconds_since(t0);
}

// The process's peak resident memory so far, in MB.
double peak_mb()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::strtod(line + 6, nullptr);
    std::fclose(f);
    return kb / 1024;
}

// The child's side of FirstIngestion: a new process, whose canvas has never
// held a scene. Prints the seconds of the first ingestion and of the copy,
// and the process's peak memory right after the ingestion (the copy's
// memory, taken first in every other child, is freed before).
int first_ingestion_child(bool random_order, bool copy_first, bool smooth)
{
    glout.open(64, 64);
    glout.smooth(smooth);
    const Mesh& m = mesh(random_order);
    const std::vector<char> from(m.output_bytes(), 1);
    double ingestion = 0, copy = 0;
    if (copy_first)
        copy = copy_to_fresh_memory(from);
    ingestion = ingest(m);
    const double peak = peak_mb();
    if (!copy_first)
        copy = copy_to_fresh_memory(from);
    std::printf("%.9f %.9f %.1f\n", ingestion, copy, peak);
    return 0;
}

std::string self_path;

// Reports the copy's time per iteration and the ingestion's multiple of it.
void report(benchmark::State& state, bool random_order, double ingestion, double copy)
{
    state.SetLabel(order_name(random_order));
    const int64_t bytes = int64_t(mesh(random_order).output_bytes());
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    if (state.iterations() > 0 && copy > 0) {
        state.counters["copy_ms"] = 1e3 * copy / double(state.iterations());
        state.counters["x_copy"] = ingestion / copy;
    }
}

void FirstIngestion(benchmark::State& state)
{
    const bool random_order = state.range(0) != 0;
    const std::string command = self_path + " --first-ingestion " + order_name(random_order) +
                                (state.range(1) != 0 ? " smooth" : " flat");
    double ingestion = 0, copy = 0, peak = 0;
    bool copy_first = false;
    for (auto _ : state) {
        FILE* child = popen((command + (copy_first ? " copy-first" : " copy-last")).c_str(), "r");
        double s = -1, c = -1, p = 0;
        const bool read = child && std::fscanf(child, "%lf %lf %lf", &s, &c, &p) == 3;
        if (!child || pclose(child) != 0 || !read || s < 0 || c < 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(s);
        ingestion += s;
        copy += c;
        peak = std::max(peak, p);
        copy_first = !copy_first;
    }
    report(state, random_order, ingestion, copy);
    state.counters["peak_mb"] = peak;
}

void SecondIngestion(benchmark::State& state)
{
    const bool random_order = state.range(0) != 0;
    const Mesh& m = mesh(random_order);
    const std::vector<char> from(m.output_bytes(), 1);
    std::vector<char> to(m.output_bytes(), 0);
    ingest(m);  // the first scene: the buffers reach their size
    const auto copy_to_written_memory = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
        return seconds_since(t0);
    };
    double ingestion = 0, copy = 0;
    bool copy_first = false;
    for (auto _ : state) {
        if (copy_first)
            copy += copy_to_written_memory();
        const double s = ingest(m);
        if (!copy_first)
            copy += copy_to_written_memory();
        state.SetIterationTime(s);
        ingestion += s;
        copy_first = !copy_first;
    }
    report(state, random_order, ingestion, copy);
}

BENCHMARK(FirstIngestion)->ArgNames({"random", "smooth"})->Args({0, 0})->Args({0, 1})
    ->Args({1, 0})->Args({1, 1})->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(SecondIngestion)->ArgName("random")->Arg(0)->Arg(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void SmoothIngestion(benchmark::State& state)
{
    const bool random_order = state.range(0) != 0;
    const Mesh& m = mesh(random_order);
    glout.smooth(false);
    ingest(m);  // the first scene: the buffers reach their size
    // A scene replacing one drawn the same way (smooth after smooth, flat
    // after flat); the first of each pair replaces one drawn the other way.
    double smooth = 0, flat = 0, switched = 0;
    bool flat_first = false;
    const auto flat_pair = [&] {
        glout.smooth(false);
        ingest(m);
        flat += ingest(m);
    };
    for (auto _ : state) {
        if (flat_first)
            flat_pair();
        glout.smooth(true);
        switched += ingest(m);
        const double s = ingest(m);
        if (!flat_first)
            flat_pair();
        state.SetIterationTime(s);
        smooth += s;
        flat_first = !flat_first;
    }
    glout.smooth(false);
    state.SetLabel(order_name(random_order));
    if (state.iterations() > 0 && flat > 0) {
        state.counters["flat_ms"] = 1e3 * flat / double(state.iterations());
        state.counters["x_flat"] = smooth / flat;
        state.counters["x_flat_switched"] = switched / flat;
    }
}

BENCHMARK(SmoothIngestion)->ArgName("random")->Arg(0)->Arg(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--first-ingestion")
        return first_ingestion_child(std::string(argv[2]) == "random",
                                     std::string(argv[4]) == "copy-first",
                                     std::string(argv[3]) == "smooth");

    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    self_path = n > 0 ? std::string(path, std::size_t(n)) : std::string(argv[0]);

    glout.open(64, 64);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
