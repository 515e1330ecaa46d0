// vorn-view: shows a mesh file in the canvas's viewer, or renders it to a PNG
// with no window at all. Several files are shown together, in the
// coordinates they share.
//
//   vorn-view [options] FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "OpenGL_lib.h"
#include "look.h"
#include "colormap.h"
#include "fit.h"
#include "loader.h"
#include "legend.h"
#include "mesh.h"
#include "picks.h"
#include "xyz.h"

using namespace vorn;

namespace {

const char* const program = "vorn-view";

// Smooth shading keeps an edge where faces meet at more than this angle.
const double crease_degrees = 60;

struct Options {
    std::vector<std::string> files;
    std::string file;               // the first of them
    std::string output;             // empty: a window
    int width = 640;
    int height = 480;
    std::vector<float> turn{0, 0};  // degrees about the viewer's x and y axes
    std::vector<float> view;        // --view: a modelview matrix, or empty
    view::Forced forced = view::Forced::none;
    bool quiet = false;
    double timeout = 0;             // seconds on the clock for the load; 0: the loader's default
    bool flat = false;              // face normals instead of smooth shading
    float point_size = 0;           // 0: from the cloud's points per pixel
    float background[3] = {0.2f, 0.2f, 0.2f};
    std::string up;                 // empty: the file's, else +y
    std::string color_by;           // empty: the file's colours
    std::string colormap = "viridis";
    std::size_t budget = 500000;    // elements a frame while the model moves; 0: all
    bool legend = true;             // --no-legend: no colour bar with --color-by
    bool axes = false;              // --axes: the axes cross in an --output picture (the window has it anyway)
    float edl = -1;                 // --edl: eye-dome lighting's strength; -1: on for clouds, off for meshes
    bool pick = false;              // --pick: print what the picture shows at pick_x, pick_y
    int pick_x = 0;
    int pick_y = 0;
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

// Numbers separated by commas, every one of them finite, into `out`;
// false for anything else.
bool parse_numbers(const std::string& text, std::vector<float>& out)
{
    out.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const float value = std::strtof(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !std::isfinite(value) || std::isspace((unsigned char)item[0]))
            return false;
        out.push_back(value);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Whether the 4 x 4 matrix has an inverse (Gaussian elimination in doubles).
bool invertible(const std::vector<float>& m)
{
    double a[4][4];
    for (int i = 0; i < 16; ++i)
        a[i % 4][i / 4] = m[i];
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (a[pivot][c] == 0)
            return false;
        std::swap(a[pivot], a[c]);
        for (int r = c + 1; r < 4; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 4; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    return true;
}

// The view as a --view argument: the 16 numbers of the modelview matrix in
// GL's column-major order, each with the 9 digits that give the same float
// back.
std::string view_argument()
{
    float m[16];
    glout.get_view(m);
    std::string text = "--view=";
    for (int i = 0; i < 16; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.9g", i ? "," : "", double(m[i]));
        text += number;
    }
    return text;
}

const char* const keys_help =
    "Keys in the window:\n"
    "  r          back to the first view, fitted to the window's shape\n"
    "  f          the whole model fitted to the window's shape, seen from where it is seen now\n"
    "             (r also goes back to the first view's direction)\n"
    "  1, 2, 3    the front, the right side, the top, fitted to the window's shape;\n"
    "             with Shift the back, the left side, the bottom; F1, F2, F3 do the same\n"
    "  1 to 9     with several files: show or hide the first nine files (in the order given);\n"
    "             the views are then on F1, F2, F3 only\n"
    "  c          print the current view on standard output, as --size and --view arguments\n"
    "  x          clear the mark of the last pick\n"
    "  a          the axes cross in the corner on and off\n"
    "  e          eye-dome lighting on and off\n"
    "  s          save the window's picture as vorn-view-NAME-N.png in the current folder\n"
    "  +, -       points one pixel bigger or smaller (1 to 255); other models do not change\n"
    "  l          lighting on and off\n"
    "  w          solid or wireframe\n"
    "  h          this list, on standard error\n"
    "  q, Escape  quit\n"
    "Mouse: a left click prints what is under the pointer (the file, the point, segment or\n"
    "triangle and its number, where it is in the file's coordinates, the point's values, and\n"
    "the distance from the last pick) and marks it; left drag turns the model, middle drag\n"
    "rolls it, right drag pans, left and right drag together look around, the wheel brings\n"
    "it nearer or takes it away. The window\n"
    "can be resized: the model keeps its place and fills the new shape as it filled the old.\n";

// The text with every control character (a line end, a tab, an escape)
// as '?': a file's name or a reason quoting the file's bytes stays on its
// one line, and nothing reaches the terminal as a command.
std::string printable(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
    return text;
}

// The file's name without its folder.
std::string base_name(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A check of an option's value: "expects WHAT, not 'VALUE'" where `ok`
// refuses it.
CLI::Validator expects(bool (*ok)(const std::string&), const std::string& what)
{
    return {[ok, what](const std::string& text) {
                return ok(text) ? std::string() : "expects " + what + ", not '" + text + "'";
            },
            ""};
}

bool valid_size(const std::string& text)
{
    int w = 0;
    int h = 0;
    return parse_size(text, w, h);
}

// "X,Y": a pixel's column and row, each 0 to 16383; false for anything else.
bool parse_pixel(const std::string& text, int& x, int& y)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == text.size() || comma > 5 ||
        text.size() - comma - 1 > 5 || text.find_first_not_of("0123456789,") != std::string::npos ||
        text.find(',', comma + 1) != std::string::npos)
        return false;
    x = std::stoi(text.substr(0, comma));
    y = std::stoi(text.substr(comma + 1));
    return x < 16384 && y < 16384;
}

bool valid_pixel(const std::string& text)
{
    int x = 0;
    int y = 0;
    return parse_pixel(text, x, y);
}

bool valid_turn(const std::string& text)
{
    std::vector<float> xy;
    return parse_numbers(text, xy) && xy.size() == 2;
}

bool valid_seconds(const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && v > 0 && v < 1e9;
}

bool valid_colour(const std::string& text)
{
    float rgb[3];
    return view::parse_colour(text, rgb);
}

bool valid_up(const std::string& text)
{
    view::Up up;
    return view::parse_up(text, up);
}

bool valid_count(const std::string& text)
{
    return !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos;
}

// What is wrong with a --view value, or "".
std::string view_error(const std::string& text)
{
    std::vector<float> m;
    if (!parse_numbers(text, m) || m.size() != 16)
        return "expects 16 numbers separated by commas, as the c key prints them, not '" + text + "'";
    return invertible(m) ? std::string() : "the matrix '" + text + "' has no inverse";
}

// What is wrong with a --columns value, or "".
std::string columns_error(const std::string& text)
{
    std::vector<std::string> names;
    const std::string reason = view::parse_columns(text, names);
    return reason.empty() ? reason : reason + " in '" + text + "'";
}

const char* const exit_statuses =
    "Exit status: 0 once the model is shown or its picture written, 1 when the file cannot be shown or "
    "the picture cannot be written, 2 for a wrong command line.\n";

// Reads the command line into `o`. Returns -1 to go on, else the exit status
// (after --help, --version or an error, which CLI11 has printed): 0 after
// --help and --version, 2 for a wrong command line.
int parse_options(int argc, char** argv, Options& o)
{
    std::string size = "640x480";
    bool points = false;
    bool wireframe = false;
    CLI::App app("Shows a mesh file (OBJ, PLY, STL, OFF, glTF and whatever else Open Asset Import "
                 "reads) or a point cloud (PLY, LAS, XYZ text) in a window, centred and scaled to fill it; "
                 "drag to turn it, q or closing the window quits. With --output, writes one frame as a PNG "
                 "instead, with no window "
                 "and no display server.",
                 program);
    app.set_version_flag("--version", std::string(program) + " " VORN_VERSION);
    app.add_option("FILE", o.files,
                   "The mesh or point-cloud file; several are shown together, in the coordinates they share "
                   "(LAS files with one survey offset), with one fit over all of them")
        ->required()
        ->type_name("");
    app.add_option("-o,--output", o.output,
                   "Write one frame to this PNG file instead of opening a window; - for standard output. "
                   "A device or FIFO already there is written into, a symbolic link followed")
        ->type_name("PNG");
    app.add_option("-s,--size", size, "Window or picture size in pixels")
        ->type_name("WxH")
        ->capture_default_str()
        ->check(expects(valid_size, "WxH, each 1 to 16384"));
    std::string turn;
    std::string view;
    app.add_option("-t,--turn", turn,
                   "Turn the model X degrees about the viewer's x axis, then Y degrees about its y axis "
                   "(a drag to the right turns it about y, half a degree per pixel)")
        ->type_name("X,Y")
        ->check(expects(valid_turn, "two angles in degrees, X,Y as in 15,-30"));
    app.add_option("--view", view,
                   "Start from this view, as the c key prints it in the window (the 16 numbers of the "
                   "modelview matrix); --turn then turns it further")
        ->type_name("M0,...,M15")
        ->check(CLI::Validator(view_error, ""));
    auto* points_flag = app.add_flag("--points", points, "Draw every vertex as a point");
    app.add_flag("--wireframe", wireframe, "Draw triangles as edges, hidden edges removed")->excludes(points_flag);
    app.add_flag("-q,--quiet", o.quiet, "No summary line");
    app.add_option("--timeout", o.timeout,
                   "Give up loading after this many seconds (default: 10 plus 2 per MB of file; the loader "
                   "also stops after 3 s plus 1 s per MB of processor time)")
        ->type_name("SECONDS")
        ->check(expects(valid_seconds, "a positive number of seconds"));
    app.footer(std::string(keys_help) + exit_statuses);
    app.add_flag("--flat", o.flat, "Light each triangle by its face normal (facets show) instead of smooth shading");
    app.add_option("--point-size", o.point_size,
                   "Size of points in pixels, 1 to 255 (by default from the cloud's points per pixel of the window)")
        ->type_name("N")
        ->check(CLI::Range(1.0f, 255.0f).description(""));
    std::string background = "51,51,51";
    app.add_option("--background", background, "Background colour, 0 to 255 each, or as #rrggbb")
        ->type_name("R,G,B")
        ->capture_default_str()
        ->check(expects(valid_colour, "R,G,B (0 to 255 each) or #rrggbb"));
    app.add_option("--up", o.up,
                   "The model's axis that points up in the picture (by default the one the file states, else "
                   "its format's: z for STL, 3MF, AMF, Blender and SMD; -z for 3DS, whose y Open Asset Import turns to -z; else y)")
        ->type_name("x|y|z|-x|-y|-z")
        ->check(expects(valid_up, "x, y, z, -x, -y or -z"));
    app.add_option("-c,--color-by", o.color_by,
                   "Colour the vertices by this value: x, y, z, or a property of the file (any PLY vertex "
                   "property; LAS intensity, classification, return, returns, gps_time, user_data, "
                   "point_source_id; an XYZ column); the 0.1% at either end are left out of the range")
        ->type_name("NAME");
    std::string columns;
    app.add_option("--columns", columns,
                   "Name the columns of an XYZ text file, in place of its first line or the guess from their "
                   "count (x y z intensity r g b for seven): x, y and z once each; r, g and b (0 to 255) for "
                   "colours; i or intensity, nx, ny, nz or any other name for --color-by; - to skip a column")
        ->type_name("NAME,...")
        ->check(CLI::Validator(columns_error, ""));
    app.add_option("--colormap", o.colormap, "The colour map for --color-by")
        ->type_name("viridis|turbo|gray")
        ->capture_default_str()
        ->check(CLI::IsMember({"viridis", "turbo", "gray"}));
    app.add_option("-b,--budget", o.budget,
                   "While the model moves, draw at most N points, lines or triangles a frame (taken evenly "
                   "from the whole model, drawn bigger), then the full picture once it stops; 0 draws every "
                   "frame in full")
        ->type_name("N")
        ->capture_default_str()
        ->check(expects(valid_count, "a count of elements, 0 or more"));
    app.add_flag("!--no-legend", o.legend, "With --color-by, no colour bar naming the value and its range");
    app.add_flag("--axes", o.axes, "With --output, draw the axes cross of the window's corner in the picture too");
    app.add_option("--edl", o.edl,
                   "Eye-dome lighting, which shows a cloud's relief without normals or colours: its strength, "
                   "0 (off) to 10 (by default 1 for point clouds, 0 for meshes)")
        ->type_name("STRENGTH")
        ->check(CLI::Range(0.0f, 10.0f).description(""));
    std::string pick;
    app.add_option("--pick", pick,
                   "With --output: print what the picture shows at this pixel (from its left and top edges) "
                   "on standard output, as a click in the window prints it")
        ->type_name("X,Y")
        ->check(expects(valid_pixel, "X,Y: a pixel's column and row, from 0"));
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string(program) + ": " + e.what() + "\nRun with --help for more information.\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 gives each kind of error a status of its own (105 to 109
        // and more): a wrong command line is 2, as for other tools.
        return app.exit(e) == 0 ? 0 : 2;
    }
    if (o.output == "-" && isatty(1)) {
        std::fprintf(stderr, "%s: --output -: standard output is a terminal; send the picture to a file or a pipe\n",
                     program);
        return 2;
    }
    if (!pick.empty() && (o.output.empty() || o.output == "-")) {
        std::fprintf(stderr, "%s: --pick: %s\n", program,
                     o.output.empty() ? "it needs --output (in the window, click instead)"
                                      : "the line goes to standard output, where --output - sends the picture");
        return 2;
    }
    o.pick = !pick.empty() && parse_pixel(pick, o.pick_x, o.pick_y);
    o.file = o.files.front();
    parse_size(size, o.width, o.height);
    if (!turn.empty())
        parse_numbers(turn, o.turn);
    if (!view.empty())
        parse_numbers(view, o.view);
    view::parse_colour(background, o.background);
    if (!columns.empty())
        view::parse_columns(columns, view::xyz_columns());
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
void restart_with_huge_pages(const std::vector<std::string>& files, char** argv)
{
#if defined(__GLIBC__)
    // Any big file among them.
    if (std::none_of(files.begin(), files.end(), [](const std::string& file) {
            struct stat st {};
            return stat(file.c_str(), &st) == 0 && st.st_size >= big_file;
        }))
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
    (void)files;
    (void)argv;
#endif
}

// Control-C, `kill` and a hang-up while no window is open (loading, or
// drawing a picture): one line, then the process ends by the signal, as a
// shell expects (status 130, 143 or 129); the loader's child ends with it,
// and a picture half written leaves no temporary file. With the window
// open, the canvas takes SIGINT and SIGTERM over: they close the window;
// a hang-up still ends the program with its line.
char interrupted[512];
std::size_t interrupted_length = 0;
pid_t interrupted_process = 0;  // this one: the loader's child starts with its handlers

void on_interrupt(int sig)
{
    if (getpid() == interrupted_process) {
        const char* temporary = GLcanvas::png_temporary();
        if (temporary)
            unlink(temporary);
        if (write(2, interrupted, interrupted_length) < 0) {
            // nothing more to say
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Installs on_interrupt() for SIGINT, SIGTERM and SIGHUP where they have
// their default action (a program started with them ignored keeps that),
// or puts back `saved` for the two the window takes over.
const int interrupts[] = {SIGINT, SIGTERM, SIGHUP};
const int window_takes = 2;
struct sigaction saved_actions[3];

// The file the line names: the one loading now.
void interrupted_file(const std::string& file)
{
    interrupted_length = std::size_t(std::snprintf(interrupted, sizeof interrupted, "%s: %s: interrupted\n", program,
                                                   file.c_str()));
    interrupted_length = std::min(interrupted_length, sizeof interrupted - 1);
}

void catch_interrupts(const std::string& file)
{
    interrupted_file(file);
    interrupted_process = getpid();
    for (int i = 0; i < 3; ++i) {
        sigaction(interrupts[i], nullptr, &saved_actions[i]);
        if (saved_actions[i].sa_handler == SIG_DFL) {
            struct sigaction a {};
            a.sa_handler = on_interrupt;
            sigemptyset(&a.sa_mask);
            sigaction(interrupts[i], &a, nullptr);
        }
    }
}

void release_interrupts()
{
    for (int i = 0; i < window_takes; ++i)
        sigaction(interrupts[i], &saved_actions[i], nullptr);
}

// The canvas's failures that end the process (no EGL for the picture, no
// X server, or the server lost with the window open) as the program's one
// line about the file: "vorn-view: FILE: couldn't ...". Said without
// taking memory: the failure may be for want of it.
std::string fatal_file;

void say_fatal(const char* line)
{
    char reason[1024];
    std::snprintf(reason, sizeof reason, "%s", line);
    for (char* c = reason; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            *c = '?';
    if (std::isupper((unsigned char)reason[0]) && std::islower((unsigned char)reason[1]))
        reason[0] = char(std::tolower((unsigned char)reason[0]));
    std::fprintf(stderr, "%s: %s: %s\n", program, fatal_file.c_str(), reason);
}

// The model straight ahead, unturned, at the distance that fits it to a
// width x height window.
void look_from_front(int width, int height)
{
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, float(-view::fit_distance(width, height)), 1};
    glout.set_view(m);
}

// Sets up the first view for a width x height window or picture: the model
// straight ahead, fitted to that shape, or --view, moved nearer or farther
// as the shape asks against --size's; --turn then turns it. The window,
// its r key and --output make the same calls, so they come to the same
// matrix.
void start_view(const Options& o, int width, int height)
{
    if (o.view.empty()) {
        look_from_front(width, height);
    } else {
        float m[16];
        std::copy(o.view.begin(), o.view.end(), m);
        const double farther = view::fit_distance(width, height) / view::fit_distance(o.width, o.height);
        for (int i = 12; i < 15; ++i)
            m[i] = float(m[i] * farther);
        glout.set_view(m);
    }
    if (o.turn[0] != 0 || o.turn[1] != 0)
        glout.rotate_abs_OC(o.turn[0], o.turn[1], 0);
}

// Writes the window's picture (its size, its view) to vorn-view-NAME-N.png
// in the current folder, N the first number with no file of that name; its
// name on standard output, or one line on standard error.
void save_window(const std::string& name)
{
    const std::size_t dot = name.find_last_of('.');
    const std::string stem =
        std::string(program) + "-" + (dot == 0 || dot == std::string::npos ? name : name.substr(0, dot));
    for (int n = 1;; ++n) {
        const std::string path = stem + "-" + std::to_string(n) + ".png";
        // Taken here, empty, so that no other program's file of that name
        // is replaced; save_png() then writes over it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST && n < 100000)
            continue;
        std::string reason;
        if (fd < 0) {
            reason = std::strerror(errno);
        } else {
            close(fd);
            if (glout.save_png(path, reason)) {
                std::printf("%s\n", path.c_str());
                std::fflush(stdout);
                return;
            }
            unlink(path.c_str());
        }
        std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), printable(reason).c_str());
        return;
    }
}

// What pictures explain besides the model: the range --color-by painted,
// for its bar, and whether the model is a cloud (eye-dome lighting by
// default).
struct Explained {
    bool coloured = false;
    std::string name;
    view::Range range;
    bool cloud = false;
};

// The colour bar of --color-by, unless --no-legend, fitted to a picture of
// width x height; nothing else is overlaid.
void put_legend(const Options& o, const Explained& e, int width, int height)
{
    glout.clear_overlays();
    if (!e.coloured || !o.legend)
        return;
    view::Colormap map = view::Colormap::viridis;
    view::parse_colormap(o.colormap, map);
    const view::Legend l = view::make_legend(e.name, e.range, map, width, height, o.background,
                                             [](const std::string& text, int size) { return glout.text_width(text, size); });
    glout.overlay_image(l.x, l.y, l.width, l.height, l.rgb);
    for (const view::LegendText& t : l.labels)
        glout.label(t.x, t.y, t.text, l.text_rgb[0], l.text_rgb[1], l.text_rgb[2], l.text_size);
}

// What the viewer's keys work on.
struct Keys {
    const Options& options;
    std::string name;  // the file's, for the pictures s saves
    float point_size;  // as the points are drawn now
    bool shift = false;
    int width, height;  // the size the view was last fitted to
    // With several files, each file's object (the digit keys show and
    // hide the first nine) and whether it is shown; empty for one file.
    std::vector<std::string> objects;
    std::vector<bool> shown;
    // How each file's coordinates became the canvas's, for what a click
    // prints; and where the last click picked.
    const std::vector<view::Placement>& files;
    view::LastPick last;
    bool axes = true;         // the axes cross, which `a` turns on and off
    float edl_strength = 0;   // eye-dome lighting as `e` turns it on
    bool edl = false;
};

// The object that marks the last pick: a cross in the plane facing the
// viewer as it was picked, its arms from 5 to 14 pixels out, so that it
// neither hides the element picked nor hides behind a big point.
const char* const pick_mark = "vorn-view: pick";

void mark(const double at[3])
{
    float m[16];
    glout.get_view(m);
    const double depth = -(m[2] * at[0] + m[6] * at[1] + m[10] * at[2] + m[14]);
    const double pi = 3.14159265358979323846;
    const double per_pixel =
        std::fabs(depth) * 2 * std::tan(double(vorn::field_of_view) * pi / 360) / std::max(1, glout.height());
    const double right[3] = {m[0], m[4], m[8]};  // the viewer's axes, in the scene's coordinates
    const double up[3] = {m[1], m[5], m[9]};
    std::vector<float> xyz;
    for (const double* axis : {right, up}) {
        for (const double side : {-1.0, 1.0}) {
            for (const double out : {5.0, 14.0}) {
                for (int k = 0; k < 3; ++k)
                    xyz.push_back(float(at[k] + side * out * per_pixel * axis[k]));
            }
        }
    }
    std::vector<float> yellow;
    for (std::size_t i = 0; i < xyz.size() / 3; ++i)
        yellow.insert(yellow.end(), {1.0f, 0.85f, 0.0f});
    glout.set_object(pick_mark, std::move(xyz), std::move(yellow), {0, 1, 2, 3, 4, 5, 6, 7}, DRAW_LINES);
}

// The placement of the file whose scene or object a pick hit.
const view::Placement& file_of(const vorn::picked& p, const std::vector<std::string>& objects,
                               const std::vector<view::Placement>& files)
{
    const auto it = std::find(objects.begin(), objects.end(), p.object);
    return it == objects.end() ? files.front() : files[std::size_t(it - objects.begin())];
}

// A click: its line on standard output, and the mark moved there.
void on_click(const event& ev, Keys& keys)
{
    vorn::picked p = *ev.pick;
    if (p.hit && p.object == pick_mark) {
        // The mark itself: what it stands on.
        glout.show_object(pick_mark, false);
        p = glout.pick(ev.pos_x, ev.pos_y);
        glout.show_object(pick_mark, true);
    }
    const std::string line = view::pick_line(file_of(p, keys.objects, keys.files), p, ev.pos_x, ev.pos_y, keys.last);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (p.hit)
        mark(p.point);
    else
        glout.remove_object(pick_mark);
}

// A resize to width x height: the view moves nearer or farther by the ratio
// of the fitting distances, so the model keeps its place and fills the new
// shape as it filled the old.
void fit_resize(Keys& keys, int width, int height)
{
    const double farther = view::fit_distance(width, height) / view::fit_distance(keys.width, keys.height);
    keys.width = width;
    keys.height = height;
    if (farther == 1)
        return;
    float m[16];
    glout.get_view(m);
    for (int i = 12; i < 15; ++i)
        m[i] = float(m[i] * farther);
    glout.set_view(m);
}

// The views along the axes, as --turn would give them: key 1, 2, 3 (F1,
// F2, F3), and with Shift the opposite side.
struct AxisView {
    float turn[2];
    float opposite[2];
};
const AxisView axis_views[] = {
    {{0, 0}, {0, 180}},   // front (+z towards the viewer), back
    {{0, -90}, {0, 90}},  // right side (+x), left side
    {{90, 0}, {-90, 0}},  // top (+y), bottom
};

// The view along axis_views[which], fitted to the window.
void axis_view(const Keys& keys, std::size_t which, int width, int height)
{
    look_from_front(width, height);
    const AxisView& a = axis_views[which];
    const float* turn = keys.shift ? a.opposite : a.turn;
    if (turn[0] != 0 || turn[1] != 0)
        glout.rotate_abs_OC(turn[0], turn[1], 0);
}

// The key symbols, beyond key_symbol's, that the keys below use.
const int key_shift_right = 303;
const int key_shift_left = 304;
const int key_equals = '=';  // + on most keyboards, with Shift
const int key_plus = '+';
const int key_minus = '-';
const int key_pad_minus = 269;
const int key_pad_plus = 270;

// The viewer's keys beyond the canvas's own (l, w and the mouse).
handled on_key(const event& ev, Keys& keys)
{
    if (ev.keycode == key_shift_left || ev.keycode == key_shift_right || ev.keycode == -key_shift_left ||
        ev.keycode == -key_shift_right) {
        keys.shift = ev.keycode > 0;
        return handled::pass;
    }
    const int width = glout.width();
    const int height = glout.height();
    switch (ev.keycode) {
    case key_q:
    case key_escape:
        return handled::quit;
    case key_r:
        start_view(keys.options, width, height);
        return handled::used;
    case key_f: {
        // The turn kept, the model's centre straight ahead at the fitting
        // distance.
        float m[16];
        glout.get_view(m);
        m[12] = 0;
        m[13] = 0;
        m[14] = float(-view::fit_distance(width, height));
        glout.set_view(m);
        return handled::used;
    }
    case key_f1:
    case key_f2:
    case key_f3:
        axis_view(keys, std::size_t(ev.keycode - key_f1), width, height);
        return handled::used;
    case key_c:
        std::printf("--size %dx%d %s\n", width, height, view_argument().c_str());
        std::fflush(stdout);
        return handled::used;
    case key_s:
        save_window(keys.name);
        return handled::used;
    case key_x:
        glout.remove_object(pick_mark);
        return handled::used;
    case key_a:
        keys.axes = !keys.axes;
        glout.axes(keys.axes);
        return handled::used;
    case key_e:
        keys.edl = !keys.edl;
        glout.eye_dome(keys.edl ? keys.edl_strength : 0);
        return handled::used;
    case key_equals:
    case key_plus:
    case key_pad_plus:
        keys.point_size = std::min(255.0f, std::floor(keys.point_size) + 1);
        glout.point_size(keys.point_size);
        return handled::used;
    case key_minus:
    case key_pad_minus:
        keys.point_size = std::max(1.0f, std::ceil(keys.point_size) - 1);
        glout.point_size(keys.point_size);
        return handled::used;
    case key_h:
        std::fputs(keys_help, stderr);
        return handled::used;
    default:
        if (ev.keycode < key_1 || ev.keycode > key_9)
            return handled::pass;
        // Several files: a digit shows or hides its file.
        if (!keys.objects.empty()) {
            const auto file = std::size_t(ev.keycode - key_1);
            if (file >= keys.objects.size())
                return handled::pass;
            keys.shown[file] = !keys.shown[file];
            glout.show_object(keys.objects[file], keys.shown[file]);
            return handled::used;
        }
        // One file: 1, 2 and 3 are the views along the axes.
        if (ev.keycode > key_3)
            return handled::pass;
        axis_view(keys, std::size_t(ev.keycode - key_1), width, height);
        return handled::used;
    }
}

// A count with its thousands set apart by commas, "34,835", whatever the
// locale.
std::string grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

// "1 triangle", "69,666 triangles".
std::string counted(std::size_t n, const char* one, const char* many)
{
    return grouped(n) + " " + (n == 1 ? one : many);
}

// What was loaded, in a line: the file's vertices (not the loader's copies
// of them for each corner) and what is drawn of them.
std::string summary(const view::Mesh& mesh)
{
    const std::size_t vertices = mesh.file_vertices > 0 ? mesh.file_vertices : mesh.vertices.size() / 3;
    if (mesh.mode == DRAW_POINTS)
        return counted(vertices, "point", "points");
    const std::string what = counted(vertices, "vertex", "vertices");
    if (mesh.mode == DRAW_LINES)
        return what + ", " + counted(mesh.lines, "line", "lines");
    return what + ", " + counted(mesh.triangles, "triangle", "triangles");
}

// What --color-by did, for the summary line.
std::string coloured_by(const std::string& name, const view::Range& range, const std::string& map, bool points)
{
    char by[512];
    const int digits = view::range_digits(range.low, range.high);
    if (range.constant)
        std::snprintf(by, sizeof by, ", %s is %.*g at every %s", name.c_str(), digits, range.low,
                      points ? "point" : "vertex");
    else
        std::snprintf(by, sizeof by, ", coloured by %s from %.*g to %.*g (%s)", name.c_str(), digits, range.low,
                      digits, range.high, map.c_str());
    return by;
}

// The file's format and the offset taken off its coordinates, for the
// summary line.
std::string format_and_offset(const view::Mesh& mesh)
{
    std::string more = mesh.format.empty() ? "" : ", " + mesh.format;
    if (mesh.origin[0] != 0 || mesh.origin[1] != 0 || mesh.origin[2] != 0) {
        char offset[160];
        std::snprintf(offset, sizeof offset, ", a survey offset of (%.15g, %.15g, %.15g) taken off the coordinates",
                      mesh.origin[0], mesh.origin[1], mesh.origin[2]);
        more += offset;
    }
    return more;
}

// Colours by value where asked, and says in `more` what the summary line
// adds to the counts. "" or the reason it cannot.
std::string colour_and_describe(view::Mesh& mesh, const Options& o, std::string& more, view::Range& range)
{
    more = format_and_offset(mesh);
    std::string reason;
    if (!o.color_by.empty()) {
        view::Colormap map = view::Colormap::viridis;
        view::parse_colormap(o.colormap, map);
        reason = view::color_by(mesh, o.color_by, map, range);
        more += coloured_by(printable(o.color_by), range, o.colormap, mesh.mode == DRAW_POINTS);
    }
    // The point size vorn-view chose, as store() chooses it.
    if (mesh.mode == DRAW_POINTS && !(o.point_size > 0))
        more += ", points " +
                std::to_string(int(view::default_point_size(mesh.vertices.size() / 3, o.width, o.height))) + " px";
    return reason;
}

// Notes how a file's coordinates became the canvas's (picks.h).
void placed(view::Placement& where, const double own_origin[3], const double origin[3], const view::Up& up,
            const view::Sphere& sphere)
{
    if (own_origin != where.own_origin)
        std::copy(own_origin, own_origin + 3, where.own_origin);
    std::copy(origin, origin + 3, where.origin);
    where.up = up;
    std::copy(sphere.centre, sphere.centre + 3, where.centre);
    where.scale = sphere.radius > 0 ? view::view_radius(1, 1) / sphere.radius : 1;
}

// Turns the model's up axis up and fits it to the view; false, with the
// line said, when no vertex can be placed.
bool place(view::Mesh& mesh, const Options& o, const char* file, view::Placement& where)
{
    view::Up up;
    if (!view::parse_up(o.up, up) && mesh.up_axis >= 0)
        up = {mesh.up_axis, mesh.up_sign};
    view::turn_up(mesh.vertices, up);
    // Fitted for a window as wide as tall; the view fits the window's shape.
    const view::Sphere sphere = view::fit_to_view(mesh.vertices, 1, 1);
    placed(where, mesh.origin, mesh.origin, up, sphere);
    if (sphere.used == 0) {
        std::fprintf(stderr, "%s: %s: no vertex has finite coordinates\n", program, file);
        return false;
    }
    if (sphere.skipped > 0)
        std::fprintf(stderr, "%s: %s: %zu vertices with coordinates that are not finite, left out of the fit\n",
                     program, file, sphere.skipped);
    return true;
}

// Runs `call` with standard error sent to /dev/null: the canvas's own line
// about a scene it cannot store gives way to the program's.
template <class Call>
void without_stderr(const Call& call)
{
    std::fflush(stderr);
    const int err = dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (err >= 0 && null >= 0)
        dup2(null, 2);
    call();
    if (err >= 0 && null >= 0)
        dup2(err, 2);
    for (const int fd : {err, null})
        if (fd >= 0)
            close(fd);
}

// Opens the canvas while the (first) file loads: offscreen for --output,
// and the window at once where it shows the loading, in the background
// asked for (not black, nor whatever the window held), its title saying
// how far the load is.
void open_canvas(const Options& o, bool early_window, const view::Progress& progress)
{
    if (!o.output.empty())
        glout.open_offscreen(o.width, o.height);
    if (early_window) {
        progress(0);
        glout.resizable(true);
        glout.open(o.width, o.height);
        glout.background(o.background[0], o.background[1], o.background[2]);
        glout.refresh();
    }
}

// Smooth shading for a mesh unless --flat: its triangles' corners joined
// where they share a position within the crease angle, and the canvas's
// smooth() set for the mesh about to be stored.
void shade(view::Mesh& mesh, const Options& o)
{
    const bool smooth = !o.flat && mesh.mode == DRAW_TRIANGLES;
    if (smooth) {
        try {
            view::share_vertices(mesh, crease_degrees);
        } catch (const std::bad_alloc&) {
            // Without the memory to join them, triangles keep the vertices
            // the loader gave them: where it gave each its own, faceted.
        }
    }
    glout.smooth(smooth);
}

// Hands the mesh to the canvas with the look asked for. A scene the canvas
// cannot store leaves it empty, and the canvas says so in a line of its
// own; the user gets one line, naming the file, and false.
bool store(view::Mesh& mesh, const Options& o, const char* file, const std::string& what)
{
    const bool something = !mesh.vertices.empty();
    shade(mesh, o);
    glout.background(o.background[0], o.background[1], o.background[2]);
    glout.point_size(o.point_size > 0 ? o.point_size
                                      : view::default_point_size(mesh.vertices.size() / 3, o.width, o.height));
    without_stderr([&mesh] {
        glout.setVertices(std::move(mesh.vertices), std::move(mesh.colors), std::move(mesh.indices), mesh.mode);
    });
    if (something && glout.scene_size() == 0) {
        std::fprintf(stderr, "%s: %s: not enough memory to show it (%s)\n", program, file, what.c_str());
        return false;
    }
    return true;
}

// One file of several as an object of the canvas, `name`, with the look
// asked for; as store().
bool store_object(view::Mesh& mesh, const std::string& name, const Options& o, const char* file,
                  const std::string& what)
{
    const bool something = !mesh.vertices.empty();
    shade(mesh, o);
    bool stored = false;
    without_stderr([&] {
        stored = glout.set_object(name, std::move(mesh.vertices), std::move(mesh.colors), std::move(mesh.indices),
                                  mesh.mode);
    });
    if (something && (!stored || glout.object_size(name) == 0)) {
        std::fprintf(stderr, "%s: %s: not enough memory to show it (%s)\n", program, file, what.c_str());
        return false;
    }
    return true;
}

// The viewer in the window, or the picture; the exit status. With several
// files, `objects` names each file's object and `point_size` is the size
// their points were given; with one, both are empty and 0.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the window's handler and the picture, side by side
int show_or_render(const Options& o, const std::vector<view::Placement>& files, const Explained& explained,
                   const std::vector<std::string>& objects = {}, float point_size = 0)
{
    // Eye-dome lighting: as asked, else on for clouds.
    const float edl = o.edl >= 0 ? o.edl : explained.cloud ? 1.0f : 0.0f;
    glout.eye_dome(edl);
    put_legend(o, explained, o.width, o.height);
    if (o.output.empty()) {
        glout.budget(o.budget);
        Keys keys{o,
                  base_name(printable(o.file)),
                  point_size > 0    ? point_size
                  : o.point_size > 0 ? o.point_size
                                     : view::default_point_size(glout.scene_size(), o.width, o.height),
                  false,
                  o.width,
                  o.height,
                  objects,
                  std::vector<bool>(objects.size(), true),
                  files,
                  {},
                  true,
                  edl > 0 ? edl : 1.0f,
                  edl > 0};
        glout.axes(true);
        glout.show([&](const event& ev) {
            if (ev.type == ev_start) {
                start_view(o, o.width, o.height);
                // show() lights the scene after its first frame; lit from
                // here, the first frame is lit too, the picture --output
                // writes.
                glout.lighting(true);
                return handled::pass;
            }
            if (ev.type == ev_resize) {
                fit_resize(keys, ev.pos_x, ev.pos_y);
                put_legend(o, explained, ev.pos_x, ev.pos_y);
                return handled::used;
            }
            if (ev.type == ev_click) {
                on_click(ev, keys);
                return handled::used;
            }
            return ev.type == ev_key ? on_key(ev, keys) : handled::pass;
        });
        return 0;
    }
    // The frame that show() draws first: the first view, lit.
    glout.axes(o.axes);
    glout.translate_abs(0, 0, -vorn::home_distance);
    start_view(o, o.width, o.height);
    glout.lighting(true);
    // A picture that cannot be written: one line about the file it goes to.
    std::string reason;
    if (o.output == "-" ? glout.save_png(stdout, reason) : glout.save_png(o.output, reason)) {
        if (o.pick) {
            const vorn::picked p = glout.pick(o.pick_x, o.pick_y);
            view::LastPick none;
            std::printf("%s\n", view::pick_line(file_of(p, objects, files), p, o.pick_x, o.pick_y, none).c_str());
        }
        return 0;
    }
    std::fprintf(stderr, "%s: %s: %s\n", program, o.output == "-" ? "--output -" : printable(o.output).c_str(),
                 printable(reason).c_str());
    return 1;
}

// The title of a window showing several files: their names, joined by ", ",
// cut with "…" beyond 60 bytes (at the start of a character).
std::string files_title(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    const std::size_t most = 60;
    if (text.size() <= most)
        return text;
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return text.substr(0, cut) + "\u2026";
}

// Moves the mesh's vertices from its own origin to `origin` (both taken
// off the file's coordinates), in double: a mesh that had none, or a file
// that chose its own, joins the others' frame.
void move_to(view::Mesh& mesh, const double origin[3])
{
    const double by[3] = {mesh.origin[0] - origin[0], mesh.origin[1] - origin[1], mesh.origin[2] - origin[2]};
    std::copy(origin, origin + 3, mesh.origin);
    if (by[0] == 0 && by[1] == 0 && by[2] == 0)
        return;
    const std::size_t n = mesh.vertices.size() / 3;
    float* v = mesh.vertices.data();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            v[3 * i + k] = float(double(v[3 * i + k]) + by[k]);
}

// Several files in one picture: each loaded in turn, as one file is (its
// progress on the terminal, or in the title of a window opened early),
// all in one frame (LAS files read with the origin one file holding all
// their points would take, the others moved to it), --color-by over one
// range, one fit over all of them; each file is an object of the canvas,
// in its own mode and colours. A file that cannot be shown is the one line
// and status 1, and nothing is shown.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the steps of run(), for each file in turn
int run_several(const Options& o)
{
    const std::size_t count = o.files.size();
    std::vector<std::string> shown;
    std::vector<std::string> names;
    bool big = false;
    for (const std::string& path : o.files) {
        shown.push_back(printable(path));
        names.push_back(base_name(shown.back()));
        struct stat st {};
        big = big || (stat(path.c_str(), &st) == 0 && st.st_size >= big_file);
    }
    const bool early_window = o.output.empty() && big;
    double origin[3] = {0, 0, 0};
    bool common = view::shared_las_origin(o.files, origin);
    const bool tty = isatty(2) != 0;
    catch_interrupts(shown[0]);
    glout.on_fatal(say_fatal);
    std::vector<view::Mesh> meshes(count);
    std::vector<double> seconds(count, 0);
    bool canvas = false;
    for (std::size_t i = 0; i < count; ++i) {
        interrupted_file(shown[i]);
        fatal_file = shown[i];
        ProgressLine line(names[i]);
        int title_percent = -1;
        const std::string& name = names[i];
        const view::Progress progress = [&](float share) {
            if (tty)
                line.show(share);
            const int percent = int(share * 100);
            if (early_window && percent != title_percent) {
                title_percent = percent;
                glout.title((std::string(program) + ": " + name + " (loading " + std::to_string(percent) + "%)").c_str());
            }
        };
        view::Loader loader;
        loader.time_limit(o.timeout);
        if (common)
            loader.origin(origin);
        loader.grey_later();
        std::string reason = loader.start(o.files[i], o.forced, o.color_by);
        if (reason.empty() && !canvas) {
            // The canvas opens while the first file is read, as for one.
            canvas = true;
            open_canvas(o, early_window, progress);
        }
        if (reason.empty())
            reason = loader.finish(meshes[i], progress);
        line.done();
        if (!reason.empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", program, shown[i].c_str(), printable(reason).c_str());
            return 1;
        }
        seconds[i] = loader.seconds();
        // Without LAS bounds to go by, the first file that takes an
        // origin off gives it to those read after it.
        const double* at = meshes[i].origin;
        if (!common && (at[0] != 0 || at[1] != 0 || at[2] != 0)) {
            common = true;
            std::copy(at, at + 3, origin);
        }
    }
    fatal_file = shown[0];
    std::vector<view::Placement> files(count);
    for (std::size_t i = 0; i < count; ++i) {
        files[i].path = o.files[i];
        files[i].shown = shown[i];
        std::copy(meshes[i].origin, meshes[i].origin + 3, files[i].own_origin);
    }
    for (view::Mesh& mesh : meshes)
        move_to(mesh, origin);
    // LAS intensities in grey over one range, as for one file holding them.
    std::vector<float> greys;
    for (const view::Mesh& mesh : meshes)
        greys.insert(greys.end(), mesh.grey.begin(), mesh.grey.end());
    const view::Range grey_range = view::robust_range(greys);
    greys = std::vector<float>();
    for (view::Mesh& mesh : meshes) {
        if (!mesh.grey.empty())
            view::paint(mesh.grey, grey_range, view::Colormap::gray, mesh.colors);
        mesh.grey = std::vector<float>();
    }

    // --color-by: one range over every file that has the value; the others
    // keep their own colours. None has it: the first file's line.
    std::vector<std::string> uncoloured(count);
    view::Range range;
    if (!o.color_by.empty()) {
        view::Colormap map = view::Colormap::viridis;
        view::parse_colormap(o.colormap, map);
        std::vector<view::Mesh*> all(count);
        std::transform(meshes.begin(), meshes.end(), all.begin(), [](view::Mesh& mesh) { return &mesh; });
        range = view::color_by(all, o.color_by, map, uncoloured);
        if (std::all_of(uncoloured.begin(), uncoloured.end(), [](const std::string& r) { return !r.empty(); })) {
            std::fprintf(stderr, "%s: %s: %s\n", program, shown[0].c_str(), printable(uncoloured[0]).c_str());
            return 1;
        }
    }
    // One point size for all the points, from their count together, as one
    // file holding them gets.
    const std::size_t points =
        std::accumulate(meshes.begin(), meshes.end(), std::size_t(0), [](std::size_t n, const view::Mesh& mesh) {
            return mesh.mode == DRAW_POINTS ? n + mesh.vertices.size() / 3 : n;
        });
    const float point_size =
        o.point_size > 0 ? o.point_size : view::default_point_size(points, o.width, o.height);
    std::vector<std::string> more(count);
    for (std::size_t i = 0; i < count; ++i) {
        const view::Mesh& mesh = meshes[i];
        more[i] = format_and_offset(mesh);
        if (!o.color_by.empty())
            more[i] += uncoloured[i].empty()
                           ? coloured_by(printable(o.color_by), range, o.colormap, mesh.mode == DRAW_POINTS)
                           : ", no " + printable(o.color_by) + ": own colours";
        if (mesh.mode == DRAW_POINTS && !(o.point_size > 0))
            more[i] += ", points " + std::to_string(int(point_size)) + " px";
    }

    // One up axis for all (they share their coordinates): --up, else the
    // first file's that states one; then one fit.
    view::Up up;
    if (!view::parse_up(o.up, up)) {
        const auto stated = std::find_if(meshes.begin(), meshes.end(),
                                         [](const view::Mesh& mesh) { return mesh.up_axis >= 0; });
        if (stated != meshes.end())
            up = {stated->up_axis, stated->up_sign};
    }
    std::vector<std::vector<float>*> parts;
    for (view::Mesh& mesh : meshes) {
        view::turn_up(mesh.vertices, up);
        parts.push_back(&mesh.vertices);
    }
    std::vector<view::Sphere> each;
    const view::Sphere sphere = view::fit_to_view(parts, 1, 1, &each);
    for (view::Placement& file : files)
        placed(file, file.own_origin, origin, up, sphere);
    for (std::size_t i = 0; i < count; ++i) {
        if (each[i].used == 0) {
            std::fprintf(stderr, "%s: %s: no vertex has finite coordinates\n", program, shown[i].c_str());
            return 1;
        }
        if (each[i].skipped > 0)
            std::fprintf(stderr, "%s: %s: %zu vertices with coordinates that are not finite, left out of the fit\n",
                         program, shown[i].c_str(), each[i].skipped);
    }

    if (o.output.empty()) {
        glout.title(std::string(program) + ": " + files_title(names));
        release_interrupts();
        glout.resizable(true);
        if (!early_window)
            glout.open(o.width, o.height);
    }
    glout.background(o.background[0], o.background[1], o.background[2]);
    glout.point_size(point_size);
    std::vector<std::string> objects;
    for (std::size_t i = 0; i < count; ++i) {
        // Named by place and file, so that a file given twice is two objects.
        objects.push_back(std::to_string(i + 1) + ": " + shown[i]);
        const std::string what = summary(meshes[i]);
        if (!store_object(meshes[i], objects.back(), o, shown[i].c_str(), what))
            return 1;
        meshes[i] = view::Mesh();
        if (!o.quiet)
            std::fprintf(stderr, "%s: %s: %s, loaded in %.2f s%s\n", program, names[i].c_str(), what.c_str(),
                         seconds[i], more[i].c_str());
    }
    Explained explained;
    explained.coloured = !o.color_by.empty();
    explained.name = printable(o.color_by);
    explained.range = range;
    explained.cloud = points > 0;
    return show_or_render(o, files, explained, objects, point_size);
}

int run(const Options& o)
{
    if (o.files.size() > 1)
        return run_several(o);
    // Messages are one line each, whatever bytes the file's name holds.
    const std::string shown = printable(o.file);
    const std::string name = base_name(shown);
    const char* file = shown.c_str();

    // Load. For a picture, the offscreen canvas opens while the file is
    // read: the GL driver's start (about 0.1 s with Mesa) and the load run
    // side by side. A big file's window opens at once, titled with the
    // load's progress.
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
    catch_interrupts(shown);
    fatal_file = shown;
    glout.on_fatal(say_fatal);
    view::Mesh mesh;
    view::Loader loader;
    loader.time_limit(o.timeout);
    std::string reason = loader.start(o.file, o.forced, o.color_by);
    if (reason.empty()) {
        open_canvas(o, early_window, progress);
        reason = loader.finish(mesh, progress);
    }
    line.done();
    std::string more;
    view::Range range;
    if (reason.empty())
        reason = colour_and_describe(mesh, o, more, range);
    if (!reason.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", program, file, printable(reason).c_str());
        return 1;
    }
    std::vector<view::Placement> files(1);
    files[0].path = o.file;
    files[0].shown = shown;
    if (!place(mesh, o, file, files[0]))
        return 1;

    if (o.output.empty()) {
        glout.title((std::string(program) + ": " + name).c_str());
        release_interrupts();
        glout.resizable(true);
        if (!early_window)
            glout.open(o.width, o.height);
    }
    const std::string what = summary(mesh);
    const DrawMode stored_mode = mesh.mode;
    if (!store(mesh, o, file, what))
        return 1;
    if (!o.quiet)
        std::fprintf(stderr, "%s: %s: %s, loaded in %.2f s%s\n", program, name.c_str(), what.c_str(),
                     loader.seconds(), more.c_str());
    Explained explained;
    explained.coloured = !o.color_by.empty();
    explained.name = printable(o.color_by);
    explained.range = range;
    explained.cloud = stored_mode == DRAW_POINTS;
    return show_or_render(o, files, explained);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        Options options;
        const int status = parse_options(argc, argv, options);
        if (status >= 0)
            return status;
        restart_with_huge_pages(options.files, argv);
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}
