// vorn-view's window end to end, on an X server of the test's own: the title,
// the first frame (lit), the window of a big file in the background colour
// while it loads, a real drag with xdotool that turns the model exactly as
// `--turn` does in a picture, and closing the window as a window manager
// does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame.h"
#include "process.h"
#include "view_program.h"
#include "xwin.h"

namespace {

using vt::Frame;
using vt::input;
using vt::now;

const double patience_s = 10;

// vorn-view, xdotool and the screenshots all use an Xvfb of this program's own.
::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(patience_s));

std::string program() { return vt::view_program(); }

// vorn-view in a window, as a child process.
class Viewer {
public:
    // `env`: settings added to the program's environment; its standard
    // error (the summary line) goes to `err`, or nowhere; `option` and
    // `value`, if given, follow the file.
    explicit Viewer(const std::string& file, const std::vector<std::pair<std::string, std::string>>& env = {},
                    const std::string& err = "/dev/null", const std::string& option = "",
                    const std::string& value = "")
    {
        pid_ = fork();
        if (pid_ == 0) {
            vt::preload_gl_driver();
            vt::set_environment(env);
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            if (option.empty())
                execl(program().c_str(), program().c_str(), file.c_str(), static_cast<char*>(nullptr));
            else
                execl(program().c_str(), program().c_str(), file.c_str(), option.c_str(), value.c_str(),
                      static_cast<char*>(nullptr));
            _exit(127);
        }
        for (const double end = now() + patience_s; !window_ && now() < end && running();) {
            const vt::Outcome o = vt::run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)});
            if (o.status == 0 && !o.out.empty())
                window_ = std::stoul(o.out);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~Viewer()
    {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    unsigned long window() const { return window_; }

    std::vector<std::string> at(int x, int y) const
    {
        return {"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)};
    }

    // Screenshots until `good` holds; the last one either way.
    Frame wait_for(const std::string& name, const std::function<bool(const Frame&)>& good)
    {
        Frame f;
        for (const double end = now() + patience_s; now() < end;) {
            f = vt::grab_window(window_);
            if (!f.empty() && good(f))
                return f;
            if (!running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the window did not show " << name << "; last screenshot: " << vt::keep(f, name);
        return f;
    }

    // Closes the window as a window manager does; the exit status, -1 if
    // the program did not end in time or ended by a signal.
    int close()
    {
        vt::close_window(window_);
        return wait_for_exit();
    }

    // The exit status once the program ends by itself; -1 as for close().
    int wait_for_exit()
    {
        for (const double end = now() + patience_s; now() < end;) {
            if (!running())
                return status_;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    // Reaps the program once it has ended; its exit status is then in
    // status_ (-1 if a signal ended it).
    bool running() { return vt::still_running(pid_, status_); }

    pid_t pid_ = -1;
    int status_ = -1;
    unsigned long window_ = 0;
};

TEST(ViewWindow, TitleFirstFrameDragAndClose)
{
    ASSERT_FALSE(program().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-window");
    const std::string file = dir + "/step.obj";
    // A square pyramid with a spur on one side: no quarter turn maps it onto
    // itself.
    std::ofstream(file) << "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nv 0 2 0\nv 1.5 0 0\n"
                           "f 1 3 2\nf 1 4 3\nf 1 2 5\nf 2 6 5\nf 6 3 5\nf 3 4 5\nf 4 1 5\nf 2 3 6\n";

    // The pictures the window must show: lit and unturned, and turned 90
    // degrees about the viewer's vertical axis, drawn offscreen with no
    // display server, with the window's axes cross.
    const std::vector<std::pair<std::string, std::string>> no_display = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    for (const char* turn : {"0,0", "0,90"}) {
        const vt::Outcome o =
            vt::run({program(), file, "-q", "--axes", "-o", dir + "/turn" + turn + ".png", "--turn", turn}, no_display);
        ASSERT_EQ(o.status, 0) << o.err;
    }
    const Frame unturned = vt::load_png(dir + "/turn0,0.png");
    const Frame turned = vt::load_png(dir + "/turn0,90.png");
    ASSERT_GT(vt::differing(unturned, turned, 2), 1000) << "the turn changes nothing";

    // The first frame is not redrawn by a motion over the window.
    input({"mousemove", "1023", "767"});
    Viewer viewer(file);
    ASSERT_NE(viewer.window(), 0U) << "vorn-view's window did not appear";

    EXPECT_EQ(vt::wm_name(viewer.window()), "vorn-view: step.obj");
    EXPECT_EQ(vt::net_wm_name(viewer.window()), "vorn-view: step.obj");

    // The first frame, before any input: lit, the picture `--output`
    // writes. Nothing is drawn but that frame until input comes.
    const Frame first = viewer.wait_for("first_frame", [](const Frame& f) { return vt::count_lit(f) > 1000; });
    EXPECT_LT(vt::differing(first, unturned, 2), 100)
        << vt::keep(first, "first_frame") << " vs " << vt::keep(unturned, "first_frame_output");

    // Input over the window keeps it so.
    input(viewer.at(630, 470));
    viewer.wait_for("lit", [&](const Frame& f) { return vt::differing(f, unturned, 2) < 100; });

    // A left drag of 180 pixels to the right turns it 90 degrees about the
    // viewer's vertical axis: the picture of `--turn 0,90`.
    std::vector<std::string> drag = viewer.at(100, 400);
    drag.insert(drag.end(), {"mousedown", "1"});
    const std::vector<std::string> to = viewer.at(280, 400);
    drag.insert(drag.end(), to.begin(), to.end());
    drag.insert(drag.end(), {"mouseup", "1"});
    input(drag);
    viewer.wait_for("dragged", [&](const Frame& f) { return vt::differing(f, turned, 2) < 100; });

    EXPECT_EQ(viewer.close(), 0) << "vorn-view did not end with status 0 when its window was closed";
}

// A big file (8 MB and more) opens its window while it loads, the load in
// its title, then the file's name; the window shows the background colour
// asked for meanwhile. The reader is held while the test looks
// (so that the load cannot end first, however fast the machine); a file cut
// short meanwhile ends the program with one line, as without a window.
TEST(ViewWindow, BigFileShowsItsLoadInTheTitle)
{
    ASSERT_FALSE(program().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-window-big");
    const std::string file = dir + "/scan.ply";
    const int side = 1000, n = side * 600;
    std::string ply = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n) +
                      "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
                      "property uchar green\nproperty uchar blue\nend_header\n";
    const std::size_t header = ply.size();
    {
        // 600,000 points on a plane, grey: a 9 MB binary PLY.
        std::vector<char> record(15, char(200));
        for (int i = 0; i < n; ++i) {
            const float xyz[3] = {float(i % side), float(i / side), 0};
            std::memcpy(record.data(), xyz, sizeof xyz);
            ply.append(record.data(), record.size());
        }
    }
    vt::write_file(file, ply);

    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short while read" : "read whole");
        if (cut)
            vt::write_file(file, ply);
        input({"mousemove", "1023", "767"});
        const vt::ReaderHold hold(dir, 0);
        const std::string err = dir + "/err.txt";
        Viewer viewer(file, {hold.env()}, err, "--background", "10,120,200");
        ASSERT_NE(viewer.window(), 0U) << "vorn-view's window did not appear";
        std::string loading;
        const bool held = hold.at([&] {
            loading = vt::wm_name(viewer.window());
            // Painted once the window is open, and then not again until
            // the load ends.
            viewer.wait_for("loading_window", [](const Frame& f) {
                return f.width == 640 && vt::count(f, {10, 120, 200}, 0) == f.width * f.height;
            });
            if (cut) {
                EXPECT_EQ(truncate(file.c_str(), off_t(header + 100000)), 0);
            }
        });
        ASSERT_TRUE(held) << "the reader did not stop where it was told";
        EXPECT_EQ(loading.rfind("vorn-view: scan.ply (loading ", 0), 0U) << loading;
        if (cut) {
            EXPECT_EQ(viewer.wait_for_exit(), 1);
            EXPECT_EQ(vt::read_file(err), "vorn-view: " + file + ": the file changed while it was read\n");
            continue;
        }
        std::string title = loading;
        for (const double end = now() + patience_s; title != "vorn-view: scan.ply" && now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            title = vt::wm_name(viewer.window());
        }
        EXPECT_EQ(title, "vorn-view: scan.ply");
        EXPECT_EQ(viewer.close(), 0);
    }
}

}  // namespace
