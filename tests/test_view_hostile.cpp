// vorn-view against files and surroundings made to hurt it: FIFOs where
// files should be, models that name files outside their folder, headers and
// glTF offsets that claim more than the file holds, loaders that stall,
// pictures written to devices and pipes or nowhere, signals while no window
// is open, a scene too big for the memory left, no memory for EGL, and an X
// server that goes away. Each case is a real process, with no display
// server but the one a case runs itself; the answer is a picture with
// status 0 or one line with status 1 (or the end by a signal sent), never
// a hang.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "gltf_check.h"
#include "point_files.h"
#include "process.h"
#include "view_program.h"

namespace {

const std::vector<std::pair<std::string, std::string>>& no_display = vt::no_display();
using vt::exists;
using vt::lines;
using vt::read_file;
using vt::view_run;
using vt::write_file;

std::string program() { return vt::view_program(); }

mode_t kind(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// One line "vorn-view: FILE: ..." holding `reason`, status 1, no picture.
void expect_refused(const vt::Outcome& o, const std::string& file, const std::string& reason,
                    const std::string& png, const std::string& what)
{
    EXPECT_FALSE(o.timed_out) << what;
    EXPECT_EQ(o.status, 1) << what << ": " << o.err;
    const std::vector<std::string> err = lines(o.err);
    ASSERT_EQ(err.size(), 1U) << what << ": " << o.err;
    EXPECT_EQ(err[0].compare(0, 13 + file.size(), "vorn-view: " + file + ": "), 0) << what << ": " << err[0];
    EXPECT_NE(err[0].find(reason), std::string::npos) << what << ": " << err[0];
    EXPECT_EQ(kind(png), 0U) << what << ": a picture was written";
}

// A triangle as a glTF 2.0 file whose buffer is `uri`; `patch` replaces the
// accessor's byteOffset, or the view's byteLength, to make it lie.
std::string triangle_gltf(const std::string& uri, const std::string& accessor_offset = "0",
                          const std::string& view_length = "36")
{
    return R"({"asset":{"version":"2.0"},"buffers":[{"uri":")" + uri +
           R"(","byteLength":36}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" + view_length +
           R"(}],"accessors":[{"bufferView":0,"byteOffset":)" + accessor_offset +
           R"(,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],)"
           R"("scenes":[{"nodes":[0]}],"scene":0})";
}

std::string triangle_bin()
{
    const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(xyz), sizeof xyz);
}

const char* const triangle_obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// A bash script that starts vorn-view ("$0", its arguments after "$1"),
// waits for its loader's child, then runs "$1" with $viewer and $loader set.
// It prints the viewer's messages, then "status N" as the shell sees it and
// "gone" or "left" for the child. Run with held_loader() in the
// environment, the child waits before it reads anything, however fast the
// file would load: the load never ends by itself.
const std::string with_loader = vt::loader_functions() + R"(
set -m  # background jobs keep Control-C's default action
act=$1; shift
"$0" "$@" 2>&1 & viewer=$!
find_loader "$viewer" || { echo "no loader"; exit 1; }
eval "$act"
wait "$viewer"; echo "status $?"
loader_fate
)";

// No display, and the loader's child held before it starts (never let go).
std::vector<std::pair<std::string, std::string>> held_loader(const vt::ReaderHold& hold)
{
    std::vector<std::pair<std::string, std::string>> env = no_display;
    env.push_back(hold.env());
    return env;
}

// vorn-view started beside the test, its standard error on a pipe, the
// environment as vt::run sets it with `env`.
struct Started {
    pid_t pid = -1;
    int err = -1;  // the read end
};

Started start(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env)
{
    Started s;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return s;
    s.pid = fork();
    if (s.pid == 0) {
        dup2(p[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        vt::set_environment(env);
        vt::preload_gl_driver();
        std::vector<std::string> copy = {program()};
        copy.insert(copy.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : copy)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(p[1]);
    s.err = p[0];
    return s;
}

// What comes on `fd` up to its end, or up to the first line end with
// `one_line`; whatever came when `timeout_s` runs out.
std::string read_from(int fd, double timeout_s, bool one_line = false)
{
    std::string text;
    const double deadline = vt::now() + timeout_s;
    for (;;) {
        const int left_ms = int((deadline - vt::now()) * 1000);
        pollfd p = {fd, POLLIN, 0};
        if (left_ms <= 0 || poll(&p, 1, left_ms) <= 0)
            return text;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return text;
        text += c;
        if (one_line && c == '\n')
            return text;
    }
}

// The raw wait status of `pid` once it ends; killed after `timeout_s`.
int wait_status(pid_t pid, double timeout_s)
{
    int status = 0;
    for (const double deadline = vt::now() + timeout_s; waitpid(pid, &status, WNOHANG) == 0;) {
        if (vt::now() > deadline)
            kill(pid, SIGKILL);
        usleep(5000);
    }
    return status;
}

// The names in a folder, but . and ..
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d)
        return names;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

// The name of the next file made in the folder that the inotify instance
// `watch` watches whose name starts with `prefix`; "" if none comes within
// `timeout_s`.
std::string next_made(int watch, const std::string& prefix, double timeout_s)
{
    const double deadline = vt::now() + timeout_s;
    for (;;) {
        const int left_ms = int((deadline - vt::now()) * 1000);
        pollfd p = {watch, POLLIN, 0};
        if (left_ms <= 0 || poll(&p, 1, left_ms) <= 0)
            return "";
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((e->mask & IN_CREATE) && e->len > 0 && std::strncmp(e->name, prefix.c_str(), prefix.size()) == 0)
                return e->name;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

class ViewHostile : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(program().empty()) << "VORN_VIEW is not set";
        dir = vt::scratch_dir("view-hostile");
        ASSERT_FALSE(dir.empty());
    }
    std::string dir;
};

// A FIFO blocks open() until a writer comes, with no processor time used:
// as the file itself, or named by one, it is refused at once.
TEST_F(ViewHostile, FifosAreRefusedAtOnce)
{
    ASSERT_EQ(mkfifo((dir + "/in.obj").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.mtl").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.bin").c_str(), 0600), 0);
    write_file(dir + "/mtl.obj", std::string("mtllib fifo.mtl\n") + triangle_obj);
    write_file(dir + "/buffer.gltf", triangle_gltf("fifo.bin"));
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"in.obj", "not a regular file"},
        {"mtl.obj", "fifo.mtl, which is not a regular file"},
        {"buffer.gltf", "fifo.bin, which is not a regular file"},
    };
    for (const auto& c : cases) {
        const std::string file = dir + "/" + c.file;
        expect_refused(view_run({file, "-o", file + ".png"}, 20), file, c.reason, file + ".png", c.file);
    }
}

// A model reads files in its own folder and below, links resolved, and
// nothing else. Run from the model's folder, as a server making pictures of
// uploaded files would: a path that the model names is then taken as it is.
TEST_F(ViewHostile, ModelsReadOnlyTheirOwnFolder)
{
    const std::string folder = dir + "/model";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/data").c_str(), 0700), 0);
    write_file(folder + "/data/tri.bin", triangle_bin());
    write_file(dir + "/secret.bin", triangle_bin());
    write_file(dir + "/secret.mtl", "newmtl a\nKd 1 0 0\n");
    ASSERT_EQ(symlink((dir + "/secret.bin").c_str(), (folder + "/escape.bin").c_str()), 0);
    write_file(folder + "/sub.gltf", triangle_gltf("data/tri.bin"));
    write_file(folder + "/absolute.gltf", triangle_gltf(dir + "/secret.bin"));
    write_file(folder + "/passwd.gltf", triangle_gltf("/etc/passwd"));
    std::string up;  // from any folder up to the root, and on
    for (int i = 0; i < 40; ++i)
        up += "../";
    write_file(folder + "/up.gltf", triangle_gltf(up + "etc/passwd"));
    write_file(folder + "/sibling.gltf", triangle_gltf("../secret.bin"));
    write_file(folder + "/link.gltf", triangle_gltf("escape.bin"));
    write_file(folder + "/shadow.obj", std::string("mtllib /etc/shadow\nusemtl a\n") + triangle_obj);
    write_file(folder + "/material.obj", "mtllib " + dir + "/secret.mtl\nusemtl a\n" + triangle_obj);
    const auto run_in_folder = [&](const std::string& name) {
        return vt::run({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" \"$2\" -o \"$2.png\" -q", program(), folder, name},
                       no_display, 30);
    };

    const vt::Outcome inside = run_in_folder("sub.gltf");
    EXPECT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(vt::load_png(folder + "/sub.gltf.png").width, 640);

    for (const char* name : {"absolute.gltf", "passwd.gltf", "up.gltf", "sibling.gltf", "link.gltf", "shadow.obj",
                             "material.obj"})
        expect_refused(run_in_folder(name), name, "outside the model's folder", folder + "/" + name + ".png", name);
}

// Headers whose counts the loader would set memory aside for, and glTF
// offsets that point outside the data: refused before the loader runs.
TEST_F(ViewHostile, ClaimsBeyondTheFileAreRefused)
{
    const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
    std::string cr = "ply\nformat ascii 1.0\nelement vertex 2147483647\n" + xyz + "end_header\n0 0 0\n";
    for (char& c : cr)
        if (c == '\n')
            c = '\r';
    std::string comments;
    while (comments.size() < 100000)
        comments += "comment a header past the first 64 KB\n";
    std::string endless = "ply\nformat ascii 1.0\n";
    while (endless.size() < (std::size_t(1) << 20) + 100)
        endless += "comment a header that goes on past a megabyte\n";
    endless += "element vertex 3\n" + xyz + "end_header\n0 0 0\n1 0 0\n0 1 0\n";
    const std::string view_past = triangle_gltf("tri.bin", "0", "360");
    write_file(dir + "/tri.bin", triangle_bin());

    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"cr.ply", cr, "the header claims 2147483647 elements of 'vertex'"},
        {"long.ply", "ply\nformat ascii 1.0\n" + comments + "element vertex 2147483647\n" + xyz + "end_header\n0 0 0\n",
         "the header claims 2147483647 elements of 'vertex'"},
        {"endless.ply", endless, "the header is longer than 1 MB"},
        {"point.ply", "ply\nformat ascii 1.0\nelement vertex 2147483647.0\n" + xyz + "end_header\n0 0 0\n",
         "the header claims 2147483647 elements of 'vertex'"},
        {"colour.off", "COFF\n2147483647 1 0\n0 0 0 1 1 1 1\n", "the header claims 2147483647 vertices"},
        {"normal.off", "NOFF\n2147483647 1 0\n0 0 0 0 0 1\n", "the header claims 2147483647 vertices"},
        {"point.off", "OFF\n2147483647.0 1 0\n0 0 0\n", "the header claims 2147483647 vertices"},
        {"bare.off", "# no keyword\n\n2147483647 1 0\n0 0 0\n", "the header claims 2147483647 vertices"},
        {"offset.gltf", triangle_gltf("tri.bin", "18446744073709551615"), "accessor 0: its count or byteOffset"},
        {"past.gltf", triangle_gltf("tri.bin", "30"), "accessor 0 reaches past the end of buffer view 0"},
        {"view.gltf", view_past, "accessor 0: buffer view 0 reaches past the end of buffer 0 (36 bytes)"},
    };
    for (const auto& c : cases) {
        const std::string file = dir + "/" + c.name;
        write_file(file, c.bytes);
        const double start = vt::now();
        const vt::Outcome o = view_run({file, "-o", file + ".png"});
        expect_refused(o, file, c.reason, file + ".png", c.name);
        EXPECT_LT(vt::now() - start, 5) << c.name << ": refused only after the loader ran";
    }
}

// A message is one line, whatever the file's name holds or the bytes of
// the file that it quotes (a mutant's flipped bit once made a vertical tab).
TEST_F(ViewHostile, MessagesStayOnOneLine)
{
    const std::string file = dir + "/two\nlines.ply";
    write_file(file, "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                     "property float z\nend_header\n1.0\v2.0 0 0\n");
    const vt::Outcome o = view_run({file, "-o", dir + "/two.png"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(lines(o.err).size(), 1U) << o.err;
    const std::string prefix = "vorn-view: " + dir + "/two?lines.ply: ";
    EXPECT_EQ(o.err.compare(0, prefix.size(), prefix), 0) << o.err;
    EXPECT_NE(o.err.find("'1.0?2.0'"), std::string::npos) << o.err;
}

// A loader that never finishes, using no processor time (held here, as one
// waiting on a device would be), is ended by the time limit on the clock.
TEST_F(ViewHostile, AStalledLoaderIsEndedOnTheClock)
{
    const std::string file = dir + "/points.obj";
    write_file(file, triangle_obj);
    const vt::ReaderHold hold(dir, 0);
    const double start = vt::now();
    const vt::Outcome o = vt::run({"/bin/bash", "-c", with_loader, program(), ":", file, "-o",
                                   dir + "/points.png", "--timeout", "2"},
                                  held_loader(hold), 60);
    EXPECT_LT(vt::now() - start, 20);
    EXPECT_EQ(o.out, "vorn-view: " + file +
                         ": the loader did not finish within 2 s (a damaged file, or one that waits on a pipe or "
                         "device?)\nstatus 1\ngone\n");
}

// Control-C, `kill` and a hang-up while no window is open: one line, the
// process ends by the signal (so the shell reports 130, 143 or 129), the
// loader with it.
TEST_F(ViewHostile, SignalsEndALoadWithoutAWindow)
{
    const std::string file = dir + "/points.obj";
    write_file(file, triangle_obj);
    const vt::ReaderHold hold(dir, 0);
    const struct {
        const char* sig;
        const char* status;
    } cases[] = {{"INT", "130"}, {"TERM", "143"}, {"HUP", "129"}};
    for (const auto& c : cases) {
        const std::string sig = c.sig;
        const vt::Outcome o = vt::run({"/bin/bash", "-c", with_loader, program(), "kill -" + sig + " $viewer",
                                       file, "-o", dir + "/points.png"},
                                      held_loader(hold), 30);
        EXPECT_EQ(o.out, "vorn-view: " + file + ": interrupted\nstatus " + c.status + "\ngone\n") << sig;
        EXPECT_EQ(kind(dir + "/points.png"), 0U) << sig;
    }
}

// The same signals while the picture is written: the one line, the end by
// the signal, and no temporary file left beside the picture. The program is
// stopped as soon as its temporary file appears, and signalled while it is
// held there. (A program that has renamed the file by the time it stops is
// let go, and started again.)
TEST_F(ViewHostile, SignalsWhileThePictureIsWrittenLeaveNoTemporary)
{
    const std::string model = dir + "/tri.obj";
    write_file(model, triangle_obj);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string folder = dir + "/" + std::to_string(sig);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
        bool held = false;
        for (int attempt = 0; attempt < 5 && !held; ++attempt) {
            const Started v = start({model, "-o", folder + "/picture.png", "-s", "3000x3000", "-q"}, no_display);
            ASSERT_GT(v.pid, 0);
            const std::string temporary = next_made(watch, ".png-", 60);
            kill(v.pid, SIGSTOP);
            int status = 0;
            waitpid(v.pid, &status, WUNTRACED);
            held = !temporary.empty() && WIFSTOPPED(status) && exists(folder + "/" + temporary);
            if (held) {
                kill(v.pid, sig);
                kill(v.pid, SIGCONT);
                status = wait_status(v.pid, 30);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
                EXPECT_EQ(read_from(v.err, 10), "vorn-view: " + model + ": interrupted\n");
                EXPECT_EQ(entries(folder), std::vector<std::string>()) << "a temporary file or a picture is left";
            } else {
                kill(v.pid, SIGCONT);
                wait_status(v.pid, 30);
                std::remove((folder + "/picture.png").c_str());
            }
            close(v.err);
        }
        close(watch);
        EXPECT_TRUE(held) << "the program was never held with its temporary file there";
    }
}

// The picture goes where the user sends it: into a FIFO or a device as they
// are, through a link to its target, to standard output with `-`; a name as
// long as the folder takes works.
TEST_F(ViewHostile, PicturesIntoDevicesPipesAndLinks)
{
    const std::string model = dir + "/tri.obj";
    write_file(model, triangle_obj);
    const auto render = [&](const std::string& out) { return view_run({model, "-o", out, "-q"}); };

    // A FIFO, read by a thread here.
    const std::string fifo = dir + "/pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string read_back;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        read_back = s.str();
    });
    const vt::Outcome through_fifo = render(fifo);
    reader.join();
    EXPECT_EQ(through_fifo.status, 0) << through_fifo.err;
    EXPECT_EQ(kind(fifo), mode_t(S_IFIFO));
    write_file(dir + "/from_fifo.png", read_back);
    EXPECT_EQ(vt::load_png(dir + "/from_fifo.png").width, 640);

    // Standard output.
    const vt::Outcome to_stdout = render("-");
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_TRUE(to_stdout.err.empty()) << to_stdout.err;
    write_file(dir + "/from_stdout.png", to_stdout.out);
    const vt::Frame picture = vt::load_png(dir + "/from_stdout.png");
    EXPECT_EQ(picture.width, 640);
    EXPECT_GT(vt::shades(picture, 1), 0) << "the picture is black";

    // Devices: the null and the full device, as nodes of this folder where
    // the file system allows them (as root), else the system's own.
    std::string null_device = dir + "/null";
    std::string full_device = dir + "/full";
    if (mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(full_device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        null_device = "/dev/null";
        full_device = "/dev/full";
    }
    const vt::Outcome to_null = render(null_device);
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    EXPECT_EQ(kind(null_device), mode_t(S_IFCHR));
    const vt::Outcome to_full = render(full_device);
    EXPECT_EQ(to_full.status, 1);
    EXPECT_EQ(to_full.err, "vorn-view: " + full_device + ": No space left on device\n");
    EXPECT_EQ(kind(full_device), mode_t(S_IFCHR));

    // Links: the file they name gets the picture, made if need be; the link
    // stays.
    write_file(dir + "/old.png", "not a picture");
    ASSERT_EQ(symlink("old.png", (dir + "/to_old.png").c_str()), 0);
    ASSERT_EQ(symlink("new.png", (dir + "/to_new.png").c_str()), 0);
    for (const char* link : {"to_old.png", "to_new.png"}) {
        const vt::Outcome o = render(dir + "/" + link);
        EXPECT_EQ(o.status, 0) << link << ": " << o.err;
        EXPECT_EQ(kind(dir + "/" + link), mode_t(S_IFLNK)) << link;
    }
    EXPECT_EQ(vt::load_png(dir + "/old.png").width, 640);
    EXPECT_EQ(vt::load_png(dir + "/new.png").width, 640);

    // The longest name a folder takes.
    const std::string longest = dir + "/" + std::string(251, 'n') + ".png";
    const vt::Outcome named = render(longest);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(vt::load_png(longest).width, 640);
}

// A picture that cannot be written: one line naming where it was to go, and
// the reason, status 1.
TEST_F(ViewHostile, PicturesThatCannotBeWrittenGiveOneLine)
{
    const std::string model = dir + "/tri.obj";
    write_file(model, triangle_obj);
    const std::string folder = dir + "/folder.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string long_name = dir + "/" + std::string(300, 'n') + ".png";
    const struct {
        std::string output;
        std::string line;
    } cases[] = {
        {dir + "/no/such/folder.png", "vorn-view: " + dir + "/no/such/folder.png: No such file or directory\n"},
        {folder, "vorn-view: " + folder + ": Is a directory\n"},
        {long_name, "vorn-view: " + long_name + ": File name too long\n"},
        {dir + "/no\nfolder/x.png", "vorn-view: " + dir + "/no?folder/x.png: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const std::string output = c.output;
        const vt::Outcome o = view_run({model, "-q", "-o", output});
        EXPECT_EQ(o.status, 1) << output;
        EXPECT_EQ(o.err, c.line);
    }
    // Standard output that takes nothing more.
    const vt::Outcome full = vt::run({"/bin/sh", "-c", "exec \"$0\" \"$1\" -q -o - >/dev/full", program(), model},
                                     no_display, 60);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "vorn-view: --output -: No space left on device\n");
}

// Under an address-space limit where the file loads but the canvas cannot
// store the scene, the program says so and fails; it never writes the empty
// scene's black picture with status 0. Which step runs out first depends on
// the limit: some limit between the two shows the canvas's failure.
TEST_F(ViewHostile, ASceneTheCanvasCannotStoreFails)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
    // A 600 x 600 grid: 717,602 triangles, 155 MB in the canvas, 15 MB of
    // OBJ (whose loader gives every triangle three vertices of its own).
    std::string obj;
    char line[64];
    const int n = 600;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "v %d %d 0\n", i, j);
            obj += line;
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, a + 1, a + n, a + 1, a + n + 1, a + n);
            obj += line;
        }
    const std::string file = dir + "/grid.obj";
    write_file(file, obj);
    const std::string png = dir + "/grid.png";
    bool canvas_failed = false;
    for (int limit_mb = 250; limit_mb <= 700 && !canvas_failed; limit_mb += 25) {
        const vt::Outcome o =
            vt::run({"/bin/sh", "-c", "ulimit -v $1 && exec \"$0\" \"$2\" -o \"$3\" -q", program(),
                     std::to_string(limit_mb * 1024), file, png},
                    no_display, 60);
        const std::vector<std::string> err = lines(o.err);
        if (o.status == 0) {
            EXPECT_GT(vt::shades(vt::load_png(png), 1), 0) << limit_mb << " MB: status 0 with a black picture";
            continue;
        }
        // Mesa 22.3's EGL can crash when it runs out of memory while the
        // offscreen canvas opens: that is no answer to check here.
        if (o.status == -1)
            continue;
        EXPECT_EQ(o.status, 1) << limit_mb << " MB: " << o.err;
        EXPECT_EQ(err.size(), 1U) << limit_mb << " MB: " << o.err;
        EXPECT_EQ(kind(png), 0U) << limit_mb << " MB: a picture was written";
        canvas_failed = o.err == "vorn-view: " + file + ": not enough memory to show it (360,000 vertices, 717,602 triangles)\n";
        std::remove(png.c_str());
    }
    EXPECT_TRUE(canvas_failed) << "no limit made the canvas fail to store the scene";
}

// An address-space limit that the program starts under but Mesa's EGL does
// not fit in: one line about the file, status 1. The limit is the least
// that `vorn-view --version` runs under (the libraries and SDL's start, as
// before any load), and 16 MB more; Mesa's software driver needs hundreds.
TEST_F(ViewHostile, NoMemoryForEglGivesOneLine)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
    const std::string model = dir + "/tri.obj";
    write_file(model, triangle_obj);
    const auto limited = [&](int mb, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v $1 && shift && exec \"$0\" \"$@\"", program(),
                                         std::to_string(mb * 1024)};
        argv.insert(argv.end(), args.begin(), args.end());
        return vt::run(argv, no_display, 60);
    };
    int starts = 16;
    while (starts <= 1024 && limited(starts, {"--version"}).status != 0)
        starts += 8;
    ASSERT_LE(starts, 1024) << "vorn-view --version runs under no limit up to 1 GB";
    const std::string png = dir + "/tri.png";
    const vt::Outcome o = limited(starts + 16, {model, "-o", png, "-q"});
    EXPECT_EQ(o.status, 1) << starts + 16 << " MB: " << o.err;
    const std::vector<std::string> err = lines(o.err);
    ASSERT_EQ(err.size(), 1U) << starts + 16 << " MB: " << o.err;
    const std::string prefix = "vorn-view: " + model + ": couldn't ";
    EXPECT_EQ(err[0].compare(0, prefix.size(), prefix), 0) << err[0];
    EXPECT_NE(err[0].find("EGL"), std::string::npos) << err[0];
    EXPECT_EQ(kind(png), 0U);
}

// The X server gone while the window is open (it crashed, or its session
// ended): one line about the file and status 1, where Xlib writes two of
// its own. The server is the test's own; the summary line says the window
// is open, and then the server is killed.
TEST_F(ViewHostile, ALostXServerGivesOneLine)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t server = fork();
    if (server == 0) {
        close(ready[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(ready[1]);
        // -noreset: without it, a server that has just started may reset
        // as a client comes, and refuse it.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-noreset", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    // Xvfb writes its display number once it takes clients.
    const std::string number = read_from(ready[0], 30, true);
    close(ready[0]);
    ASSERT_GT(number.size(), 1U) << "Xvfb did not start";
    const std::string display = ":" + number.substr(0, number.size() - 1);

    const std::string model = dir + "/tri.obj";
    write_file(model, triangle_obj);
    const Started v =
        start({model}, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    const std::string summary = read_from(v.err, 60, true);
    EXPECT_EQ(summary.compare(0, 31, "vorn-view: tri.obj: 3 vertices,"), 0) << summary;
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    const int status = wait_status(v.pid, 30);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(read_from(v.err, 10),
              "vorn-view: " + model + ": lost the connection to the X server at DISPLAY=" + display + "\n");
    close(v.err);
}

// Files cut short or rewritten by another process while vorn-view reads
// them, at a point the test holds the reader at: one line saying so and
// status 1, never a crash (a map read past a file's new end raises SIGBUS)
// nor a picture of bytes from two files.
TEST_F(ViewHostile, FilesThatChangeWhileReadGiveOneLine)
{
    const int n = 300000;
    // A binary PLY of points and the triangles of a strip over them.
    std::string ply = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n) +
                      "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                      std::to_string(n - 2) + "\nproperty list uchar int vertex_indices\nend_header\n";
    const std::size_t ply_header = ply.size();
    for (int i = 0; i < n; ++i) {
        const float xyz[3] = {float(i / 2), float(i % 2), 0};
        ply.append(reinterpret_cast<const char*>(xyz), sizeof xyz);
    }
    const std::size_t ply_faces = ply.size();
    for (int i = 0; i + 2 < n; ++i) {
        const int32_t v[3] = {i, i + 1, i + 2};
        ply += char(3);
        ply.append(reinterpret_cast<const char*>(v), sizeof v);
    }
    // A LAS of the same number of points (format 0, 22 bytes each).
    std::string las = vt::las_file(0, 2);
    const std::string record = las.substr(las.size() - 22);
    for (int i = 3; i < n; ++i)
        las += record;
    const auto count = uint32_t(n);
    std::memcpy(&las[107], &count, sizeof count);
    // An XYZ of as many lines.
    std::string xyz;
    for (int i = 0; i < n; ++i)
        xyz += std::to_string(i % 1000) + " " + std::to_string(i / 1000) + " 0.5\n";

    // What happens to the file while the reader is held.
    auto cut = [](const std::string& path, std::size_t size) {
        return [path, size] { EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0); };
    };
    auto overwrite = [](const std::string& path, std::size_t at, const std::string& bytes) {
        return [path, at, bytes] {
            const int fd = open(path.c_str(), O_WRONLY);
            EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size()));
            close(fd);
        };
    };
    struct Case {
        std::string what;
        std::string name;
        const std::string* bytes;
        std::size_t hold;  // bytes the reader has passed when the file changes
        std::function<void()> change;
    };
    const std::string ply_path = dir + "/changed.ply";
    const std::string las_path = dir + "/changed.las";
    const std::string xyz_path = dir + "/changed.xyz";
    const Case cases[] = {
        {"PLY cut short", ply_path, &ply, 0, cut(ply_path, ply_header + 1000)},
        {"PLY cut short among its faces", ply_path, &ply, ply_faces, cut(ply_path, ply_faces + 130)},
        // The walk over the faces has counted three corners a face; the
        // first face now claims 255.
        {"PLY faces grown after they were counted", ply_path, &ply, ply_faces,
         overwrite(ply_path, ply_faces, std::string(1, char(255)))},
        {"LAS cut short", las_path, &las, 0, cut(las_path, 300)},
        {"LAS rewritten", las_path, &las, 0, overwrite(las_path, 1000, std::string(5000, '\xff'))},
        {"XYZ cut short", xyz_path, &xyz, 0, cut(xyz_path, 100)},
        {"XYZ rewritten", xyz_path, &xyz, 0, overwrite(xyz_path, 50, "1 2 3 4 5 6 7 8 9 10\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(c.name, *c.bytes);
        const std::string png = dir + "/changed.png";
        const vt::ReaderHold hold(dir, c.hold);
        std::vector<std::pair<std::string, std::string>> env = no_display;
        env.push_back(hold.env());
        vt::Outcome o;
        std::thread viewer([&] { o = vt::run({program(), c.name, "-o", png}, env, 60); });
        const bool held = hold.at(c.change);
        viewer.join();
        ASSERT_TRUE(held) << "the reader did not stop where it was told: " << o.err;
        expect_refused(o, c.name, "the file changed while it was read", png, c.what);
    }
}

// The offset check refuses no real glTF file that is sound: of the glTF
// files in Debian's assimp-testmodels, only the two made with vertex
// arrays past their buffers.
TEST(GltfCheck, RealFiles)
{
    const std::string root = "/usr/share/assimp/models";
    std::vector<std::string> files;
    for (const char* folder : {"/glTF", "/glTF2"}) {
        const vt::Outcome found = vt::run({"find", root + folder, "-name", "*.gl[tb]*", "-type", "f"});
        for (const std::string& f : lines(found.out))
            files.push_back(f);
    }
    ASSERT_GT(files.size(), 40U) << "assimp-testmodels is missing";
    int refused = 0;
    for (const std::string& f : files) {
        const std::string why = view::check_gltf(f);
        if (f.find("IncorrectVertexArrays") != std::string::npos) {
            EXPECT_NE(why.find("reaches past the end of buffer"), std::string::npos) << f << ": " << why;
            ++refused;
        } else {
            EXPECT_EQ(why, "") << f;
        }
    }
    EXPECT_EQ(refused, 2);
}

}  // namespace
