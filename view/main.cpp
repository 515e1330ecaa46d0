// vorn-view: shows a mesh file in the canvas's viewer, or renders it to a PNG
// with no window at all.
//
//   vorn-view [options] FILE
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "OpenGL_lib.h"
#include "mesh.h"

using namespace vorn;

namespace {

const char* const program = "vorn-view";

struct Options {
    std::string file;
    std::string output;             // empty: a window
    int width = 640;
    int height = 480;
    std::vector<float> turn{0, 0};  // degrees about the viewer's x and y axes
    view::Forced forced = view::Forced::none;
    bool quiet = false;
    std::size_t budget = 500000;    // elements a frame while the model moves; 0: all
};

// A file this big opens its window while it loads, the load's progress in
// the title; smaller ones load in a moment.
const off_t big_file = off_t(8) << 20;

// "WxH" with both sizes from 1 to 16384; returns false for anything else.
bool parse_size(const std::string& text, int& width, int& height)
{
    const std::size_t x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == text.size() ||
        text.find_first_not_of("0123456789x") != std::string::npos || text.find('x', x + 1) != std::string::npos)
        return false;
    const std::string w = text.substr(0, x);
    const std::string h = text.substr(x + 1);
    if (w.size() > 5 || h.size() > 5)
        return false;
    width = std::stoi(w);
    height = std::stoi(h);
    return width >= 1 && width <= 16384 && height >= 1 && height <= 16384;
}

// The file's name without its folder.
std::string base_name(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the command line into `o`. Returns -1 to go on, else the exit status
// (after --help, --version or an error, which CLI11 has printed).
int parse_options(int argc, char** argv, Options& o)
{
    std::string size = "640x480";
    bool points = false;
    bool wireframe = false;
    CLI::App app("Shows a mesh file (OBJ, PLY, STL, OFF, glTF and whatever else Open Asset Import "
                 "reads) in a window, centred and scaled to fill it; drag to turn it, close the "
                 "window to quit. With --output, writes one frame as a PNG instead, with no window "
                 "and no display server.",
                 program);
    app.set_version_flag("--version", std::string(program) + " " VORN_VERSION);
    app.add_option("FILE", o.file, "The mesh file")->required()->type_name("");
    app.add_option("-o,--output", o.output, "Write one frame to this PNG file instead of opening a window")
        ->type_name("PNG");
    app.add_option("-s,--size", size, "Window or picture size in pixels")
        ->type_name("WxH")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](const std::string& text) {
                int w = 0;
                int h = 0;
                return parse_size(text, w, h) ? std::string() : "expects WxH, each 1 to 16384, not '" + text + "'";
            },
            ""));
    app.add_option("-t,--turn", o.turn,
                   "With --output: turn the model X degrees about the viewer's x axis, then Y degrees about "
                   "its y axis (a drag to the right turns it about y, half a degree per pixel)")
        ->type_name("X,Y")
        ->delimiter(',')
        ->expected(2);
    auto* points_flag = app.add_flag("--points", points, "Draw every vertex as a point");
    app.add_flag("--wireframe", wireframe, "Draw triangles as edges, hidden edges removed")->excludes(points_flag);
    app.add_flag("-q,--quiet", o.quiet, "No summary line");
    app.add_option("-b,--budget", o.budget,
                   "While the model moves, draw at most N points, lines or triangles a frame (taken evenly "
                   "from the whole model, drawn bigger), then the full picture once it stops; 0 draws every "
                   "frame in full")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](const std::string& text) {
                return !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos
                           ? std::string()
                           : "expects a count of elements, 0 or more, not '" + text + "'";
            },
            ""));
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string(program) + ": " + e.what() + "\nRun with --help for more information.\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    parse_size(size, o.width, o.height);
    o.forced = points ? view::Forced::points : wireframe ? view::Forced::wireframe : view::Forced::none;
    return -1;
}

// Loading progress on a terminal: one line, rewritten in place.
class ProgressLine {
public:
    explicit ProgressLine(std::string name) : name_(std::move(name)) {}

    void show(float share)
    {
        const int percent = int(share * 100);
        if (percent == shown_)
            return;
        shown_ = percent;
        std::fprintf(stderr, "\r%s: loading %s: %3d%%", program, name_.c_str(), percent);
        std::fflush(stderr);
    }

    // Clears the line, if one was written.
    void done() const
    {
        if (shown_ >= 0)
            std::fprintf(stderr, "\r\033[K");
    }

private:
    std::string name_;
    int shown_ = -1;
};

// A big mesh spends most of its time, from the loader to the canvas's
// buffers and the GL driver's, in the kernel's first touch of fresh memory;
// with huge pages that is several times cheaper (a 1M-triangle OBJ: 2.5 s
// to 1.0 s from start to picture, the same peak memory). glibc's malloc asks
// for them only when told so at start-up, so for a big file the program
// starts itself again with that setting (the loader's child inherits it).
// Where that cannot be done, it goes on as it is.
void restart_with_huge_pages(const std::string& file, char** argv)
{
#if defined(__GLIBC__)
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || st.st_size < big_file)
        return;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::string old = tunables ? tunables : "";
    if (old.find("glibc.malloc.hugetlb") != std::string::npos)
        return;
    const std::string huge = "glibc.malloc.hugetlb=1";
    setenv("GLIBC_TUNABLES", old.empty() ? huge.c_str() : (old + ":" + huge).c_str(), 1);
    std::fflush(nullptr);
    execv("/proc/self/exe", argv);
    // Still here: go on without.
    if (old.empty())
        unsetenv("GLIBC_TUNABLES");
    else
        setenv("GLIBC_TUNABLES", old.c_str(), 1);
#else
    (void)file;
    (void)argv;
#endif
}

// What was loaded, in a line.
std::string summary(const view::Mesh& mesh)
{
    std::string what = std::to_string(mesh.vertices.size() / 3) + " vertices";
    if (mesh.mode == DRAW_LINES)
        return what + ", " + std::to_string(mesh.lines) + " lines";
    if (mesh.mode == DRAW_POINTS)
        return what + " as points";
    return what + ", " + std::to_string(mesh.triangles) + " triangles";
}

int run(const Options& o)
{
    const std::string name = base_name(o.file);
    const char* file = o.file.c_str();

    // Load and fit. For a picture, the offscreen canvas opens while the
    // loader's child reads the file: the GL driver's start (about 0.1 s
    // with Mesa) and the load run side by side.
    ProgressLine line(name);
    const bool tty = isatty(2) != 0;
    struct stat st {};
    const bool early_window = o.output.empty() && stat(file, &st) == 0 && st.st_size >= big_file;
    int title_percent = -1;
    const view::Progress progress = [&](float share) {
        if (tty)
            line.show(share);
        const int percent = int(share * 100);
        if (early_window && percent != title_percent) {
            title_percent = percent;
            glout.title((std::string(program) + ": " + name + " (loading " + std::to_string(percent) + "%)").c_str());
        }
    };
    view::Mesh mesh;
    view::Loader loader;
    std::string reason = loader.start(o.file, o.forced);
    if (reason.empty() && !o.output.empty())
        glout.open_offscreen(o.width, o.height);
    if (reason.empty() && early_window) {
        progress(0);
        glout.open(o.width, o.height);
        glout.refresh();  // black, not whatever the window held
    }
    if (reason.empty())
        reason = loader.finish(mesh, progress);
    line.done();
    if (!reason.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", program, file, reason.c_str());
        return 1;
    }
    const view::Sphere sphere = view::fit_to_view(mesh.vertices, o.width, o.height);
    if (sphere.used == 0) {
        std::fprintf(stderr, "%s: %s: no vertex has finite coordinates\n", program, file);
        return 1;
    }
    if (sphere.skipped > 0)
        std::fprintf(stderr, "%s: %s: %zu vertices with coordinates that are not finite, left out of the fit\n",
                     program, file, sphere.skipped);
    if (!o.quiet)
        std::fprintf(stderr, "%s: %s: %s, loaded in %.2f s\n", program, name.c_str(), summary(mesh).c_str(),
                     loader.seconds());

    // Show, or render.
    if (o.output.empty()) {
        glout.title((std::string(program) + ": " + name).c_str());
        if (!early_window)
            glout.open(o.width, o.height);
    }
    glout.setVertices(std::move(mesh.vertices), std::move(mesh.colors), std::move(mesh.indices), mesh.mode);
    if (o.output.empty()) {
        glout.budget(o.budget);
        glout.show();
        return 0;
    }
    // The frame that show() draws once the first input has arrived: the
    // scene 6 units away, lit.
    glout.translate_abs(0, 0, -6);
    glout.rotate_abs_OC(o.turn[0], o.turn[1], 0);
    glout.lighting(true);
    return glout.save_png(o.output) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        Options options;
        const int status = parse_options(argc, argv, options);
        if (status >= 0)
            return status;
        restart_with_huge_pages(options.file, argv);
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}
