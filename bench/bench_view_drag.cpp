// vorn-view in a real window, driven by real X input (xdotool), timed on
// what the X server shows:
// - first picture: from the start until the window shows the model;
// - drag step: a left press, then one 30-pixel motion to the right; from
//   the motion until the window changes;
// - settled: from the motion until the window shows exactly the picture
//   `vorn-view FILE --output PNG --turn 0,15` writes (the same turn), or
//   "never" within 60 s.
//
//   bench_view_drag VORN_VIEW FILE [BUDGET...]
//
// One line per budget (default: vorn-view's own, then 0). Run it on an X
// server of its own, with no window manager: `xvfb-run -a -s "-screen 0
// 1024x768x24" bench_view_drag ...`.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

Display* display()
{
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

// The window's pixels, 0xRRGGBB each; empty if it cannot be read.
std::vector<unsigned> grab(unsigned long window)
{
    std::vector<unsigned> out;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(display(), window, &wa))
        return out;
    XImage* img = XGetImage(display(), window, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
    if (!img)
        return out;
    out.resize(std::size_t(wa.width) * std::size_t(wa.height));
    for (int y = 0; y < wa.height; ++y)
        for (int x = 0; x < wa.width; ++x)
            out[std::size_t(y) * std::size_t(wa.width) + std::size_t(x)] = unsigned(XGetPixel(img, x, y)) & 0xffffffu;
    XDestroyImage(img);
    return out;
}

std::vector<unsigned> load_png(const std::string& path)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::vector<unsigned> out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return out;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        out.push_back(unsigned(rgb[i]) << 16 | unsigned(rgb[i + 1]) << 8 | rgb[i + 2]);
    return out;
}

int run(const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        std::vector<std::string> copy = argv;
        for (auto& a : copy)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string output_of(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

std::size_t lit(const std::vector<unsigned>& f)
{
    std::size_t n = 0;
    for (unsigned p : f)
        n += p != 0;
    return n;
}

void measure(const std::string& view, const std::string& file, const std::string& budget,
             const std::vector<unsigned>& reference)
{
    run({"xdotool", "mousemove", "1000", "700"});
    const clock_type::time_point t0 = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(view.c_str(), view.c_str(), file.c_str(), "--budget", budget.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    unsigned long window = 0;
    while (window == 0 && seconds_since(t0) < 120) {
        const std::string w = output_of("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
        if (!w.empty())
            window = std::stoul(w);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<unsigned> f;
    while (window != 0 && seconds_since(t0) < 300 && lit(f = grab(window)) < 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double first = seconds_since(t0);

    // The press, and whatever it draws, first; then the motion.
    const std::string w = std::to_string(window);
    run({"xdotool", "mousemove", "--window", w, "300", "240", "mousedown", "1"});
    std::vector<unsigned> before = grab(window);
    for (clock_type::time_point still = clock_type::now(); seconds_since(still) < 2;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<unsigned> now = grab(window);
        if (now != before) {
            before = now;
            still = clock_type::now();
        }
    }
    const clock_type::time_point t1 = clock_type::now();
    run({"xdotool", "mousemove", "--window", w, "330", "240"});
    while (grab(window) == before && seconds_since(t1) < 120)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double step = seconds_since(t1);
    double settled = -1;
    while (seconds_since(t1) < 60) {
        if (grab(window) == reference) {
            settled = seconds_since(t1);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run({"xdotool", "mouseup", "1"});
    std::printf("budget %-8s first picture %6.2f s   drag step %6.3f s   settled %s\n", budget.c_str(), first, step,
                settled < 0 ? "never" : (std::to_string(settled).substr(0, 5) + " s").c_str());
    std::fflush(stdout);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || !display()) {
        std::fprintf(stderr, "usage: bench_view_drag VORN_VIEW FILE [BUDGET...] (on an X server)\n");
        return 2;
    }
    const std::string view = argv[1], file = argv[2];
    const std::string png = "/tmp/bench_view_drag_" + std::to_string(getpid()) + ".png";
    if (run({view, file, "-q", "--output", png, "--turn", "0,15"}) != 0) {
        std::fprintf(stderr, "vorn-view --output failed\n");
        return 1;
    }
    const std::vector<unsigned> reference = load_png(png);
    std::remove(png.c_str());
    std::vector<std::string> budgets;
    for (int i = 3; i < argc; ++i)
        budgets.push_back(argv[i]);
    if (budgets.empty())
        budgets = {"500000", "0"};
    for (const std::string& b : budgets)
        measure(view, file, b, reference);
    return 0;
}
