// How long one refresh() takes in DRAW_TRIANGLES, against the bare GL calls
// that draw the same arrays with the same state.
//
// The scene is a wavy height field of about 100,000 or 1,000,000 triangles
// (224 x 224 and 707 x 707 squares, two triangles each), seen at an angle in
// a 640 x 480 window, lit by light 1 with back faces culled: the state that
// setVertices(..., DRAW_TRIANGLES) and lighting(true) leave.
//
//   Library   glout.refresh()
//   Bare      glClear, one glDrawArrays of vertex, colour and normal arrays
//             built by the same expansion (detail::expand_triangles) into
//             arrays of this program, SDL_GL_SwapBuffers
//
// Every frame ends with glFinish() before the clock stops, so the renderer's
// work is counted, and is timed in wall-clock time (Mesa's llvmpipe draws on
// threads of its own). The machine may be busy with other work, so the two
// kinds are measured in pairs, one frame of each in alternating order, and
// compared pair by pair: each iteration is one pair. Counters: the median
// library and bare frame (ms) and the median ratio library / bare over the
// pairs, in wall-clock and in process CPU time; three repetitions, whose
// medians are printed at the end.
// Needs a display: run under Xvfb with LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_opengl.h>

#include "OpenGL_lib.h"
#include "canvas_detail.h"

using namespace vorn;

namespace {

struct Mesh {
    std::vector<float> xyz;
    std::vector<float> rgb;
    std::vector<unsigned> idx;
};

// A wavy 3 x 3 height field of side x side squares, two triangles each,
// coloured by position.
Mesh height_field(int side)
{
    Mesh m;
    const int n = side + 1;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const float x = -1.5f + 3.0f * c / side, y = -1.5f + 3.0f * r / side;
            m.xyz.insert(m.xyz.end(), {x, y, 0.2f * std::sin(3 * x) * std::cos(2 * y)});
            m.rgb.insert(m.rgb.end(), {0.3f + 0.2f * x, 0.3f + 0.2f * y, 0.5f});
        }
    for (unsigned r = 0; r < unsigned(side); ++r)
        for (unsigned c = 0; c < unsigned(side); ++c) {
            const unsigned a = r * n + c, b = a + 1, d = a + n, e = d + 1;
            m.idx.insert(m.idx.end(), {a, b, e, a, e, d});
        }
    return m;
}

// The arrays the bare frame draws.
struct Arrays {
    std::vector<float> vertices, colors, normals;
};

struct Scene {
    Mesh mesh;
    Arrays arrays;
};

const Scene& scene(int side)
{
    static std::map<int, Scene> scenes;
    auto found = scenes.find(side);
    if (found == scenes.end()) {
        Scene& s = scenes[side];
        s.mesh = height_field(side);
        detail::expand_triangles(s.mesh.xyz, s.mesh.rgb, s.mesh.idx, s.arrays.vertices,
                                 s.arrays.colors, s.arrays.normals);
        return s;
    }
    return found->second;
}

// Hands the canvas the scene of this size unless it holds it already, and
// switches lighting on (culling is on in this mode).
void load(int side)
{
    static int loaded = 0;
    if (loaded != side) {
        const Mesh& m = scene(side).mesh;
        glout.setVertices(m.xyz, m.rgb, m.idx, DRAW_TRIANGLES);
        glout.lighting(true);
        loaded = side;
    }
}

void library_frame(const Arrays&)
{
    glout.refresh();
    glFinish();
}

void bare_frame(const Arrays& a)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, a.vertices.data());
    glColorPointer(3, GL_FLOAT, 0, a.colors.data());
    glNormalPointer(GL_FLOAT, 0, a.normals.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(a.vertices.size() / 3));
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    SDL_GL_SwapBuffers();
    glFinish();
}

// Milliseconds a frame takes: wall-clock time, and CPU time of the whole
// process (this thread and the renderer's), which other load on the machine
// disturbs far less.
struct Cost {
    double wall, cpu;
};

double process_cpu_ms()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Cost cost(void (*frame)(const Arrays&), const Arrays& a)
{
    const double cpu0 = process_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    frame(a);
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), process_cpu_ms() - cpu0};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One iteration is a pair of frames, one of each kind, in alternating
// order: the two frames of a pair see the same load from elsewhere on the
// machine. Counters: the median library and bare frame in wall-clock
// milliseconds and the median over the pairs of library frame / bare frame,
// then the same ratio in process CPU time.
void LibraryVsBare(benchmark::State& state)
{
    const int side = int(state.range(0));
    load(side);
    const Arrays& a = scene(side).arrays;
    if (!glIsEnabled(GL_LIGHTING) || !glIsEnabled(GL_CULL_FACE)) {
        state.SkipWithError("lighting or culling is off");
        return;
    }
    library_frame(a);  // not timed: the renderer settles on this scene
    bare_frame(a);

    std::vector<double> library, bare, ratio, cpu_ratio;
    bool library_first = true;
    for (auto _ : state) {
        Cost l, b;
        if (library_first) {
            l = cost(library_frame, a);
            b = cost(bare_frame, a);
        } else {
            b = cost(bare_frame, a);
            l = cost(library_frame, a);
        }
        library_first = !library_first;
        library.push_back(l.wall);
        bare.push_back(b.wall);
        ratio.push_back(l.wall / b.wall);
        cpu_ratio.push_back(l.cpu / b.cpu);
        state.SetIterationTime((l.wall + b.wall) / 1000);
    }
    state.counters["library_ms"] = median(library);
    state.counters["bare_ms"] = median(bare);
    state.counters["ratio"] = median(ratio);
    state.counters["cpu_ratio"] = median(cpu_ratio);
    state.SetLabel(std::to_string(2 * side * side) + " triangles");
}

// Pairs per repetition: a few seconds each.
BENCHMARK(LibraryVsBare)->Arg(224)->Iterations(60)->Repetitions(3)->UseManualTime()
    ->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryVsBare)->Arg(707)->Iterations(16)->Repetitions(3)->UseManualTime()
    ->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The console report, then per scene size the medians over the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate &&
                r.aggregate_name == "median")
                medians_.push_back(r);
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Run& r : medians_) {
            auto counter = [&](const char* name) {
                const auto found = r.counters.find(name);
                return found == r.counters.end() ? 0.0 : double(found->second);
            };
            std::printf("%s: library %.2f ms, bare %.2f ms, ratio %.3f (target <= 1.05), "
                        "in process CPU time %.3f\n",
                        r.report_label.c_str(), counter("library_ms"), counter("bare_ms"),
                        counter("ratio"), counter("cpu_ratio"));
        }
    }

private:
    std::vector<Run> medians_;
};

}  // namespace

int main(int argc, char** argv)
{
    glout.open(640, 480);
    // The scene six units in front of the viewer, as show() places it,
    // tipped back and turned so that the light falls on it at many angles.
    glout.translate_abs(0, 0, -6);
    glout.rotate_abs_OC(-40, 25, 0);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
