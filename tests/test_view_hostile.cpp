// vorn-view against files and surroundings made to hurt it: FIFOs where
// files should be, models that name files outside their folder, headers and
// glTF offsets that claim more than the file holds, loaders that stall,
// pictures written to devices and pipes, signals while no window is open,
// and a scene too big for the memory left. Each case is a real process with
// no display server; the answer is a picture with status 0 or one line with
// status 1, never a hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// An OBJ of `n` points, big enough (tens of MB) that its load takes a while.
std::string many_points(int n)
{
    std::string s;
    s.reserve(std::size_t(n) * 24);
    char line[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "v %d.25 %d.5 %d.75\n", i % 1000, i / 1000 % 1000, i % 7);
        s += line;
    }
    return s;
}

// A bash script that starts vorn-view ("$0", its arguments after "$1"),
// waits for its loader's child and stops it (SIGSTOP: the load then never
// ends), then runs "$1" with $viewer and $loader set. It prints the viewer's
// messages, then "status N" as the shell sees it and "gone" or "left" for
// the child.
const std::string with_stopped_loader = vt::loader_functions() + R"(
set -m  # background jobs keep Control-C's default action
act=$1; shift
"$0" "$@" 2>&1 & viewer=$!
find_loader "$viewer" || { echo "no loader"; exit 1; }
kill -STOP "$loader"
eval "$act"
wait "$viewer"; echo "status $?"
loader_fate
)";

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

// A loader that never finishes, using no processor time (stopped here, as
// one waiting on a device would be), is ended by the time limit on the clock.
TEST_F(ViewHostile, AStalledLoaderIsEndedOnTheClock)
{
    const std::string file = dir + "/points.obj";
    write_file(file, many_points(1000000));
    const double start = vt::now();
    const vt::Outcome o = vt::run({"/bin/bash", "-c", with_stopped_loader, program(), ":", file, "-o",
                                   dir + "/points.png", "--timeout", "2"},
                                  no_display, 60);
    EXPECT_LT(vt::now() - start, 20);
    EXPECT_EQ(o.out, "vorn-view: " + file +
                         ": the loader did not finish within 2 s (a damaged file, or one that waits on a pipe or "
                         "device?)\nstatus 1\ngone\n");
}

// Control-C and `kill` while no window is open: one line, the process ends
// by the signal (so the shell reports 130 or 143), the loader with it.
TEST_F(ViewHostile, SignalsEndALoadWithoutAWindow)
{
    const std::string file = dir + "/points.obj";
    write_file(file, many_points(1000000));
    for (const char* sig : {"INT", "TERM"}) {
        const vt::Outcome o = vt::run({"/bin/bash", "-c", with_stopped_loader, program(),
                                       std::string("sleep 0.2; kill -") + sig + " $viewer", file, "-o",
                                       dir + "/points.png"},
                                      no_display, 30);
        const std::string status = std::string(sig) == "INT" ? "130" : "143";
        EXPECT_EQ(o.out, "vorn-view: " + file + ": interrupted\nstatus " + status + "\ngone\n") << sig;
        EXPECT_EQ(kind(dir + "/points.png"), 0U) << sig;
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
    EXPECT_EQ(to_full.err, "Couldn't save " + full_device + ": No space left on device\n");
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
        canvas_failed = o.err == "vorn-view: " + file + ": not enough memory to show it (2152806 vertices, 717602 triangles)\n";
        std::remove(png.c_str());
    }
    EXPECT_TRUE(canvas_failed) << "no limit made the canvas fail to store the scene";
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
