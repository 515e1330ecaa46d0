// Pictures: save_png in a window on Xvfb against the frame the window shows,
// the same scenes drawn by an offscreen canvas in a process that has no
// display server at all, and what save_png does when it cannot write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <SDL_opengl.h>

#include "OpenGL_lib.h"
#include "frame.h"
#include "process.h"
#include "scenes.h"
#include "silent_display.h"
#include "xwin.h"

using vorn::glout;

namespace {

const std::string child = PICTURE_CHILD;

// A child with no display server to reach: no X, no Wayland.
const std::vector<std::pair<std::string, std::string>> no_display = {{"DISPLAY", ""},
                                                                     {"WAYLAND_DISPLAY", ""}};

std::set<std::string> entries(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The largest difference of any channel of any pixel; -1 if the sizes differ.
int max_difference(const vt::Frame& a, const vt::Frame& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

class Picture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { glout.open(vt::picture_width, vt::picture_height); }
};

// Runs first, on the freshly opened window: the scenes' views build on each
// other from there, in this process as in the offscreen child.
TEST_F(Picture, WindowAndOffscreenDrawTheSamePixels)
{
    const std::string offscreen = vt::scratch_dir("offscreen");
    const std::string device = vt::scratch_dir("offscreen-device");
    const std::string window = vt::scratch_dir("window");
    const vt::Outcome o = vt::run({child, "scenes", offscreen}, no_display, 60);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The same again through EGL's device platform instead of Mesa's
    // surfaceless one.
    auto device_env = no_display;
    device_env.emplace_back("VORN_EGL_PLATFORM", "device");
    const vt::Outcome d = vt::run({child, "scenes", device}, device_env, 60);
    ASSERT_EQ(d.status, 0) << d.err;

    for (int k = 0; k < vt::picture_scene_count; ++k) {
        const std::string name = vt::picture_scene_name(k);
        vt::set_picture_scene(k);
        glout.refresh();
        const vt::Frame shown = vt::last_frame();
        const int swaps = vt::swap_count();
        // One pixel per point; edges or faces elsewhere.
        ASSERT_GT(vt::count_lit(shown), k < 2 ? 15 : 200) << name << ": nothing drawn";

        const std::string saved = window + "/" + name + ".png";
        ASSERT_TRUE(glout.save_png(saved)) << name;
        EXPECT_EQ(vt::swap_count(), swaps) << name << ": save_png must not show a frame";
        std::string why;
        const vt::Frame png = vt::load_png(saved, &why);
        ASSERT_FALSE(png.empty()) << saved << ": " << why;
        EXPECT_EQ(max_difference(png, shown), 0)
            << name << ": save_png differs from the frame shown; see " << saved << " and "
            << vt::keep(shown, "picture-shown-" + name);

        for (const std::string& dir : {offscreen, device}) {
            const std::string path = dir + "/" + name + ".png";
            const vt::Frame off = vt::load_png(path, &why);
            ASSERT_FALSE(off.empty()) << path << ": " << why;
            // Only the depth buffers may differ (32 bits here, 24 on SDL 2).
            EXPECT_LE(max_difference(off, shown), 1) << name << ": compare " << path << " with "
                                                     << vt::keep(shown, "picture-shown-" + name);
        }
    }
}

TEST_F(Picture, SavePngLeavesTheWindowAndTheStateAlone)
{
    const std::string dir = vt::scratch_dir("state");
    vt::set_picture_scene(4);
    glout.refresh();
    vt::x_sync();
    const vt::Frame before = vt::grab_window(vt::canvas_window());
    ASSERT_GT(vt::count_lit(before), 500);

    // A different scene, not shown: save_png draws it, the window keeps
    // showing the one before.
    vt::set_picture_scene(6);
    GLfloat matrix[16], matrix_after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    GLint alignment = 0, read_buffer = 0, alignment_after = 0, read_buffer_after = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    const bool lit = glIsEnabled(GL_LIGHTING);

    ASSERT_TRUE(glout.save_png(dir + "/unshown.png"));
    vt::x_sync();
    const vt::Frame after = vt::grab_window(vt::canvas_window());
    EXPECT_EQ(max_difference(before, after), 0)
        << "the window changed: " << vt::keep(after, "picture-window-after-save");
    const vt::Frame png = vt::load_png(dir + "/unshown.png");
    EXPECT_GT(max_difference(png, before), 16) << "save_png drew the old scene";

    glGetFloatv(GL_MODELVIEW_MATRIX, matrix_after);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment_after);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer_after);
    EXPECT_TRUE(std::equal(matrix, matrix + 16, matrix_after));
    EXPECT_EQ(alignment_after, alignment);
    EXPECT_EQ(read_buffer_after, read_buffer);
    EXPECT_EQ(bool(glIsEnabled(GL_LIGHTING)), lit);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // And the frame refresh shows next is the one save_png wrote.
    glout.refresh();
    EXPECT_EQ(max_difference(png, vt::last_frame()), 0);
}

TEST_F(Picture, SavePngThatCannotWriteSaysWhyAndLeavesNoFile)
{
    const std::string dir = vt::scratch_dir("fail");
    {
        std::ofstream(dir + "/plain-file") << "x";
    }
    mkdir((dir + "/folder").c_str(), 0755);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir + "/no/such/folder/x.png", "No such file or directory"},
        {dir + "/folder", "Is a directory"},
        {dir + "/plain-file/x.png", "Not a directory"},
        // Read-only for everyone, root included.
        {"/proc/vorn-test.png", ""},
    };
    vt::set_picture_scene(3);
    for (const Case& c : cases) {
        const auto listed = entries(dir);
        testing::internal::CaptureStderr();
        const bool saved = glout.save_png(c.path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(saved) << c.path;
        const std::string start = "Couldn't save " + c.path + ": ";
        EXPECT_EQ(err.compare(0, start.size(), start), 0) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        if (!c.reason.empty())
            EXPECT_EQ(err, start + c.reason + "\n");
        else
            EXPECT_GT(err.size(), start.size() + 1) << err;
        EXPECT_EQ(entries(dir), listed) << c.path << ": a file was left behind";
    }
    struct stat st;
    ASSERT_EQ(stat((dir + "/folder").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(exists("/proc/vorn-test.png"));

    // The canvas goes on: a frame shows and a good path is written.
    glout.refresh();
    const vt::Frame shown = vt::last_frame();
    ASSERT_TRUE(glout.save_png(dir + "/good.png"));
    EXPECT_EQ(max_difference(vt::load_png(dir + "/good.png"), shown), 0);
    EXPECT_EQ(entries(dir), (std::set<std::string>{"plain-file", "folder", "good.png"}));
}

// A full disk, in a child that mounts a tiny filesystem of its own (needs
// root and mount namespaces; skipped where they are missing).
TEST(PictureDisk, FullDiskLeavesNoPartialFile)
{
    const std::string dir = vt::scratch_dir("full");
    const std::string script =
        "mount -t tmpfs -o size=4k tmpfs \"$1\" || exit 77; "
        "head -c 4096 /dev/zero > \"$1/filler\" 2>/dev/null; "
        "\"$2\" save \"$1/picture.png\"; echo \"status $?\"; ls -A \"$1\"";
    const vt::Outcome o =
        vt::run({"unshare", "-m", "sh", "-c", script, "sh", dir, child}, no_display, 60);
    if (o.status == 77 || o.status == 127 || o.status == 1)
        GTEST_SKIP() << "no private tmpfs here: " << o.err;
    EXPECT_EQ(o.out, "failed\nfailed\nstatus 0\nfiller\n");
    EXPECT_EQ(o.err, "Couldn't save " + dir + "/picture.png: No space left on device\n"
                     "Couldn't save " + dir + "/after.png: No space left on device\n");
}

// Offscreen canvases in processes that have no display server, and the
// limits of mixing windows with offscreen drawing.
TEST(PictureProcess, HeadlessProgramsAndTheirLimits)
{
    const std::string dir = vt::scratch_dir("headless");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool display;  // the test's Xvfb is reachable
        int status;
        std::string out;
        std::string err;  // whole message, or its start when `starts`
        bool starts;
    };
    const std::string ended = "read ended type 0 time>0 0\n";
    const std::string tick = "read open type 3 time>0 1\n";
    const Case cases[] = {
        {"show returns offscreen", {"show"}, false, 0, "shown\n" + ended + ended, "", false},
        {"ticks come offscreen while a timer runs", {"timer"}, false, 0,
         tick + tick + tick + ended, "", false},
        {"a window needs a display server", {"open"}, false, 1, "",
         "Couldn't set video mode: ", true},
        {"offscreen, then a window", {"offscreen-window"}, false, 1, "offscreen\n",
         "Couldn't open a window: this canvas is offscreen\n", false},
        {"a window, then offscreen", {"window-offscreen"}, true, 1, "opened\n",
         "Couldn't open an offscreen canvas: this canvas has a window\n", false},
        {"offscreen again, smaller", {"resize", dir + "/small.png"}, false, 0, "saved\n", "",
         false},
        // GL draws at most 16384 columns on llvmpipe.
        {"offscreen, wider than GL draws", {"offscreen", "20000", "10"}, false, 1, "",
         "Couldn't open a 20000 x 10 offscreen canvas: got ", true},
        {"offscreen, no size", {"offscreen", "0", "10"}, false, 1, "",
         "Couldn't open a 0 x 10 offscreen canvas: width and height must be positive\n", false},
        {"save_png before open", {"unopened", dir + "/none.png"}, false, 0, "failed\n",
         "Couldn't save " + dir + "/none.png: open the canvas first\n", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {child};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const vt::Outcome o = vt::run(argv, c.display ? decltype(no_display){} : no_display, 30);
        EXPECT_FALSE(o.timed_out) << c.what;
        EXPECT_EQ(o.status, c.status) << c.what << ": " << o.err;
        // Nothing on standard output but the child's own lines: no terminal
        // codes from a console video driver.
        EXPECT_EQ(o.out, c.out) << c.what;
        if (c.starts) {
            EXPECT_EQ(o.err.compare(0, c.err.size(), c.err), 0) << c.what << ": " << o.err;
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << c.what << ": " << o.err;
            EXPECT_GT(o.err.size(), c.err.size() + 1) << c.what << ": " << o.err;
        } else {
            EXPECT_EQ(o.err, c.err) << c.what;
        }
    }
    EXPECT_FALSE(exists(dir + "/none.png"));
    // The second open_offscreen resized the buffer and kept the GL state:
    // lighting (switched on at the first size) still shades the triangles.
    const vt::Frame small = vt::load_png(dir + "/small.png");
    ASSERT_EQ(small.width, 32);
    ASSERT_EQ(small.height, 16);
    std::set<int> shades;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            if (vt::count_lit(small, x, y, x + 1, y + 1))
                shades.insert(small.at(x, y).r * 65536 + small.at(x, y).g * 256 + small.at(x, y).b);
    EXPECT_GT(shades.size(), 3u);
}

// A program that only draws offscreen needs no display server, whatever
// DISPLAY says: with DISPLAY naming one that never answers, it saves its
// pictures, shows, and reads a timer's ticks just as with no DISPLAY, says
// nothing on standard error, and never connects to the display.
TEST(PictureProcess, OffscreenProgramsNeverConnectToTheDisplayServer)
{
    const std::string dir = vt::scratch_dir("offscreen-no-x");
    ASSERT_FALSE(dir.empty());
    const std::string ended = "read ended type 0 time>0 0\n";
    const std::string tick = "read open type 3 time>0 1\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"save", dir + "/scene.png"}, "saved\nsaved\n"},
        {{"show"}, "shown\n" + ended + ended},
        {{"timer"}, tick + tick + tick + ended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        vt::SilentDisplay x;
        ASSERT_TRUE(x.listening());
        std::vector<std::string> argv = {child};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const vt::Outcome o = vt::run(argv, {{"DISPLAY", x.name()}, {"WAYLAND_DISPLAY", ""}}, 60);
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(x.connections(), 0) << "the program connected to DISPLAY=" << x.name();
    }
    EXPECT_FALSE(vt::load_png(dir + "/scene.png").empty());
}

}  // namespace
