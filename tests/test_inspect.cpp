// vorn-view's look at one vertex again (inspect.h), over small files written
// here and loaded first by the program's own readers, as a click in the
// window will: binary and ASCII PLY with extra properties, LAS point formats
// 1, 3 and 6 at survey coordinates, XYZ with named columns and comment
// lines; then vertices past the end, files rewritten or cut short since they
// were loaded, and formats the readers do not keep values of.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "frame.h"
#include "inspect.h"
#include "look.h"
#include "mapped_file.h"
#include "picks.h"
#include "readers.h"

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

template <class T>
void put(std::string& s, T value, bool big = false)
{
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof b);
    if (big)
        std::reverse(b, b + sizeof b);
    s.append(b, sizeof b);
}

std::string folder()
{
    static const std::string dir = vt::scratch_dir("inspect");
    return dir;
}

std::string write(const std::string& name, const std::string& bytes)
{
    std::string path = folder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// The file loaded as vorn-view loads it.
view::Mesh load(const std::string& path)
{
    view::Mesh mesh;
    const std::string reason = view::read_native(path, view::native_format(path), view::ReadOptions(), mesh);
    EXPECT_EQ(reason, "") << path;
    return mesh;
}

// Vertex i of `path`, with the loaded mesh's position and origin.
std::string inspect(const std::string& path, const view::Mesh& mesh, std::size_t i, view::VertexValues& out)
{
    const float far[3] = {1e30f, 1e30f, 1e30f};
    const float* loaded = 3 * i < mesh.vertices.size() ? &mesh.vertices[3 * i] : far;
    return view::read_vertex(path, i, loaded, mesh.origin, out);
}

// ---------------------------------------------------------------------------
// The fixtures: three points each, with the values each format keeps.

// PLY: x, y, z floats, then a uchar, a float and a double.
const double ply_xyz[3][3] = {{0.5, -1.25, 3}, {2.75, 4, -0.125}, {-3.5, 0.0625, 7}};
const int ply_quality[3] = {200, 0, 255};
const float ply_confidence[3] = {0.1f, 0.2f, 0.3f};
const double ply_time[3] = {1234.5, 1234.75, 1235};
const Values ply_values[3] = {{{"quality", "200"}, {"confidence", "0.1"}, {"time", "1234.5"}},
                              {{"quality", "0"}, {"confidence", "0.2"}, {"time", "1234.75"}},
                              {{"quality", "255"}, {"confidence", "0.3"}, {"time", "1235"}}};

// Binary with an element of a fixed size before the vertices (little-endian)
// or one with a list (big-endian), and faces after them.
std::string ply_binary(bool big, float moved = 0)
{
    std::string s = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") + " 1.0\n";
    s += big ? "element note 2\nproperty list uchar int ids\n" : "element camera 2\nproperty float f\nproperty double d\n";
    s += "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nproperty uchar quality\n"
         "property float confidence\nproperty double time\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    for (int k = 0; k < 2; ++k) {
        if (big) {
            put(s, std::uint8_t(k + 1), big);
            for (int j = 0; j <= k; ++j)
                put(s, std::int32_t(j), big);
        } else {
            put(s, 1.5f);
            put(s, 2.5);
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            put(s, float(ply_xyz[i][k]) + moved, big);
        put(s, std::uint8_t(ply_quality[i]), big);
        put(s, ply_confidence[i], big);
        put(s, ply_time[i], big);
    }
    put(s, std::uint8_t(3), big);
    for (int j = 0; j < 3; ++j)
        put(s, std::int32_t(j), big);
    return s;
}

// ASCII, with an element before the vertices, a blank line among them and
// CR LF line ends.
std::string ply_ascii()
{
    return "ply\r\nformat ascii 1.0\r\ncomment made here\r\nelement camera 2\r\nproperty float f\r\n"
           "element vertex 3\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\n"
           "property uchar quality\r\nproperty float confidence\r\nproperty double time\r\n"
           "property list uchar int ids\r\n"
           "element face 1\r\nproperty list uchar int vertex_indices\r\nend_header\r\n"
           "1.5\r\n2.5\r\n"
           "0.5 -1.25 3 200 0.1 1234.5 2 7 8\r\n"
           "\r\n"
           "2.75 4 -0.125 0 0.2 1234.75\r\n"
           "-3.5 0.0625 7 255 0.3 1235 0\r\n"
           "3 0 1 2\r\n";
}

// LAS: survey coordinates far from zero, scale 0.001.
struct LasPoint {
    double xyz[3];
    int intensity, ret, returns, classification, angle, user, source;
    double gps;
    int rgb[3];
    bool withheld;
};
const LasPoint las_points[3] = {
    {{512345.678, 4100000.123, 87.654}, 812, 1, 2, 2, -12, 7, 4321, 1234.5, {65535, 0, 32768}, false},
    {{512346.789, 4100001.234, 90.001}, 65535, 2, 2, 6, 5, 0, 65535, 300000000, {1, 2, 3}, true},
    {{512300.001, 4099999.999, -1.5}, 0, 1, 1, 31, 0, 255, 0, 0.001, {0, 0, 0}, false}};

std::string las_file(unsigned format)
{
    const bool extended = format >= 6;
    const std::size_t header = extended ? 375 : 227;
    const std::size_t record = format == 1 ? 28 : format == 3 ? 34 : 30;
    std::string h(header, '\0');
    std::memcpy(h.data(), "LASF", 4);
    h[24] = 1;
    h[25] = char(extended ? 4 : 2);
    auto set = [&h](std::size_t at, auto v) { std::memcpy(&h[at], &v, sizeof v); };
    set(94, std::uint16_t(header));
    set(96, std::uint32_t(header));
    set(104, std::uint8_t(format));
    set(105, std::uint16_t(record));
    set(107, std::uint32_t(extended ? 0 : 3));
    if (extended)
        set(247, std::uint64_t(3));
    const double offset[3] = {500000, 4000000, 0};
    for (std::size_t k = 0; k < 3; ++k) {
        set(131 + 8 * k, 0.001);
        set(155 + 8 * k, offset[k]);
    }
    const double bounds[6] = {512347, 512300, 4100002, 4099999, 91, -2};
    for (std::size_t k = 0; k < 6; ++k)
        set(179 + 8 * k, bounds[k]);
    std::string s = h;
    for (const LasPoint& p : las_points) {
        std::string r(record, '\0');
        auto rec = [&r](std::size_t at, auto v) { std::memcpy(&r[at], &v, sizeof v); };
        for (std::size_t k = 0; k < 3; ++k)
            rec(4 * k, std::int32_t(std::lround((p.xyz[k] - offset[k]) * 1000)));
        rec(12, std::uint16_t(p.intensity));
        if (extended) {
            r[14] = char(p.ret | (p.returns << 4));
            r[15] = char(p.withheld ? 4 : 0);
            r[16] = char(p.classification);
            r[17] = char(p.user);
            rec(18, std::int16_t(p.angle * 1000 / 6));
            rec(20, std::uint16_t(p.source));
            rec(22, p.gps);
        } else {
            r[14] = char(p.ret | (p.returns << 3));
            r[15] = char(p.classification | (p.withheld ? 0x80 : 0));
            r[16] = char(p.angle);
            r[17] = char(p.user);
            rec(18, std::uint16_t(p.source));
            rec(20, p.gps);
            if (format == 3)
                for (std::size_t k = 0; k < 3; ++k)
                    rec(28 + 2 * k, std::uint16_t(p.rgb[k]));
        }
        s += r;
    }
    return s;
}

std::string text(int v)
{
    return std::to_string(v);
}

Values las_values(unsigned format, const LasPoint& p)
{
    const std::string gps = p.gps == 1234.5 ? "1234.5" : p.gps == 0.001 ? "0.001" : "300000000";
    const std::string withheld = p.withheld ? "1" : "0";
    // 5 degrees is stored as 833 steps of 0.006 in format 6.
    const std::string angle6 = p.angle == 5 ? "4.998" : text(p.angle);
    Values v;
    if (format >= 6) {
        v = {{"intensity", text(p.intensity)}, {"return", text(p.ret)}, {"returns", text(p.returns)},
             {"synthetic", "0"}, {"key_point", "0"}, {"withheld", withheld}, {"overlap", "0"},
             {"scanner_channel", "0"}, {"scan_direction", "0"}, {"edge_of_flight_line", "0"},
             {"classification", text(p.classification)}, {"user_data", text(p.user)}, {"scan_angle", angle6},
             {"point_source_id", text(p.source)}, {"gps_time", gps}};
        return v;
    }
    v = {{"intensity", text(p.intensity)}, {"return", text(p.ret)}, {"returns", text(p.returns)},
         {"scan_direction", "0"}, {"edge_of_flight_line", "0"}, {"classification", text(p.classification)},
         {"synthetic", "0"}, {"key_point", "0"}, {"withheld", withheld}, {"scan_angle", text(p.angle)},
         {"user_data", text(p.user)}, {"point_source_id", text(p.source)}, {"gps_time", gps}};
    if (format == 3)
        v.insert(v.end(), {{"red", text(p.rgb[0])}, {"green", text(p.rgb[1])}, {"blue", text(p.rgb[2])}});
    return v;
}

// XYZ: a line naming the columns, comment and blank lines among the points.
std::string xyz_named()
{
    return "X,Y,Z,Intensity,Classification\n"
           "# survey points\n"
           "512345.678,4100000.123,87.654,812,2\n"
           "\n"
           "512346.789,4100001.234,90.001,65535,6\n"
           "// more\n"
           "512300.001,4099999.999,-1.5,0,31.5\n";
}
const double xyz_xyz[3][3] = {
    {512345.678, 4100000.123, 87.654}, {512346.789, 4100001.234, 90.001}, {512300.001, 4099999.999, -1.5}};
const Values xyz_values[3] = {{{"intensity", "812"}, {"classification", "2"}},
                              {{"intensity", "65535"}, {"classification", "6"}},
                              {{"intensity", "0"}, {"classification", "31.5"}}};

// The .pts layout: a count first, then x y z intensity r g b; lines ended by
// CR alone, a comment among them.
std::string pts()
{
    return "3\r1 2 3 -7 10 20 30\r#\r4.5 5 6 0 0 0 0\r7 8 1e-7 2048 255 255 255";
}
const double pts_xyz[3][3] = {{1, 2, 3}, {4.5, 5, 6}, {7, 8, 1e-7}};
const Values pts_values[3] = {
    {{"intensity", "-7"}, {"r", "10"}, {"g", "20"}, {"b", "30"}},
    {{"intensity", "0"}, {"r", "0"}, {"g", "0"}, {"b", "0"}},
    {{"intensity", "2048"}, {"r", "255"}, {"g", "255"}, {"b", "255"}}};

// Every digit of the text after `from` one up (9 to 0): each number another.
std::string digits_moved(std::string s, std::size_t from)
{
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] >= '0' && s[i] <= '9')
            s[i] = char('0' + (s[i] - '0' + 1) % 10);
    return s;
}

// The first and last of LAS's three records swapped.
std::string records_swapped(std::string s, std::size_t record)
{
    const auto first = long(s.size() - 3 * record);
    const auto size = long(record);
    std::swap_ranges(s.begin() + first, s.begin() + first + size, s.begin() + first + 2 * size);
    return s;
}

struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    const double (*xyz)[3];  // null: LAS's
    std::vector<Values> values;
    std::size_t last;    // where the last vertex's record or line starts
    std::string moved;   // the same layout, other points
};

std::vector<Case> cases()
{
    const std::vector<Values> ply(std::begin(ply_values), std::end(ply_values));
    const std::string le = ply_binary(false);
    const std::string be = ply_binary(true);
    const std::string ascii = ply_ascii();
    const std::string named = xyz_named();
    const std::string cr = pts();
    std::string ascii_moved = ascii;
    ascii_moved.replace(ascii.find("0.5 -1.25 3"), 11, "0.5 -1.25 4");
    ascii_moved.replace(ascii.find("-3.5 0.0625 7"), 13, "-3.5 0.0625 8");
    const std::size_t face = 13;
    const std::size_t vertex = 25;
    std::vector<Case> out = {
        {"binary little-endian PLY", "le.ply", le, ply_xyz, ply, le.size() - face - vertex, ply_binary(false, 1)},
        {"binary big-endian PLY", "be.ply", be, ply_xyz, ply, be.size() - face - vertex, ply_binary(true, 1)},
        {"ASCII PLY", "ascii.ply", ascii, ply_xyz, ply, ascii.find("-3.5 0.0625"), ascii_moved},
        {"XYZ with named columns", "named.csv", named, xyz_xyz, {std::begin(xyz_values), std::end(xyz_values)},
         named.find("512300.001"), digits_moved(named, 0)},
        {"PTS with CR line ends", "cr.pts", cr, pts_xyz, {std::begin(pts_values), std::end(pts_values)},
         cr.find("7 8 1e-7"), digits_moved(cr, 0)},
    };
    for (unsigned format : {1U, 3U, 6U}) {
        std::vector<Values> v;
        for (const LasPoint& p : las_points)
            v.push_back(las_values(format, p));
        const std::string las = las_file(format);
        const std::size_t record = format == 1 ? 28 : format == 3 ? 34 : 30;
        out.push_back({format == 1 ? "LAS format 1" : format == 3 ? "LAS format 3" : "LAS 1.4 format 6",
                       "format" + std::to_string(format) + ".las", las, nullptr, v, las.size() - record,
                       records_swapped(las, record)});
    }
    return out;
}

double expected(const Case& c, std::size_t i, std::size_t k)
{
    return c.xyz ? c.xyz[i][k] : las_points[i].xyz[k];
}

// ---------------------------------------------------------------------------

TEST(Inspect, EveryVertexReadsBackAsTheFileHoldsIt)
{
    ASSERT_NE(folder(), "");
    for (const Case& c : cases()) {
        const std::string path = write(c.file, c.bytes);
        const view::Mesh mesh = load(path);
        ASSERT_EQ(mesh.vertices.size(), 9U) << c.name;
        for (std::size_t i = 0; i < 3; ++i) {
            view::VertexValues out;
            ASSERT_EQ(inspect(path, mesh, i, out), "") << c.name << " vertex " << i;
            // Survey coordinates to far better than the millimetre: from the
            // file, not from the loaded floats (512345.678 as a float is
            // 512345.6875).
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(out.position[k], expected(c, i, k), 1e-7) << c.name << " vertex " << i << " axis " << k;
            EXPECT_EQ(out.values, c.values[i]) << c.name << " vertex " << i;
        }
        view::VertexValues out;
        const std::string past = inspect(path, mesh, 3, out);
        EXPECT_EQ(past.rfind("no vertex 3 (the file holds ", 0), 0U) << c.name << ": " << past;
        EXPECT_TRUE(out.values.empty()) << c.name;
    }
}

TEST(Inspect, SkippedColumnsAreNoValues)
{
    ASSERT_NE(folder(), "");
    const std::string path = write("columns.xyz", "# made here\n1 2 3 99 7\n\n4 5 6 98 8\n");
    view::xyz_columns() = {"x", "y", "z", "-", "intensity"};
    const view::Mesh mesh = load(path);
    view::VertexValues out;
    const std::string reason = inspect(path, mesh, 1, out);
    view::xyz_columns().clear();
    ASSERT_EQ(reason, "");
    EXPECT_EQ(out.position[0], 4);
    EXPECT_EQ(out.position[2], 6);
    EXPECT_EQ(out.values, (Values{{"intensity", "8"}}));
}

// A file rewritten since it was loaded: the same layout, the points moved.
// The answer says so rather than give another point's values.
TEST(Inspect, AFileRewrittenSinceLoadingSaysSo)
{
    ASSERT_NE(folder(), "");
    for (const Case& c : cases()) {
        const std::string path = write("changed-" + c.file, c.bytes);
        const view::Mesh mesh = load(path);
        ASSERT_EQ(mesh.vertices.size(), 9U) << c.name;
        write("changed-" + c.file, c.moved);
        for (std::size_t i : {std::size_t(0), std::size_t(2)}) {
            view::VertexValues out;
            EXPECT_EQ(inspect(path, mesh, i, out), view::file_changed) << c.name << " vertex " << i;
            EXPECT_TRUE(out.values.empty()) << c.name;
        }
    }
}

// Cut short since it was loaded: a reason of one line, never a read past
// the end.
TEST(Inspect, AFileCutShortGivesAReason)
{
    ASSERT_NE(folder(), "");
    for (const Case& c : cases()) {
        const std::string path = write("short-" + c.file, c.bytes);
        const view::Mesh mesh = load(path);
        ASSERT_EQ(mesh.vertices.size(), 9U) << c.name;
        for (std::size_t cut : {c.last + 5, c.last, c.last / 2, std::size_t(20)}) {
            ASSERT_EQ(truncate(path.c_str(), off_t(cut)), 0);
            view::VertexValues out;
            const std::string reason = inspect(path, mesh, 2, out);
            EXPECT_NE(reason, "") << c.name << " cut to " << cut;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << c.name;
            EXPECT_TRUE(out.values.empty()) << c.name;
        }
    }
}

// PCD: the holes of an organised cloud (NaN points) are not numbered, as
// the reader leaves them out; the position is the file's with VIEWPOINT's
// translation applied; rgb comes back as r, g and b, a field of COUNT 2 as
// its first element.
TEST(Inspect, PcdPointsAreNumberedWithoutTheirHoles)
{
    ASSERT_NE(folder(), "");
    const float nan = std::nanf("");
    const float xyz[4][3] = {{0.5f, 1, 2}, {nan, nan, nan}, {-1.25f, 3, 0}, {4, 0.125f, -2}};
    const std::string header = "# .PCD v0.7\nVERSION 0.7\nFIELDS x y z rgb intensity hist\nSIZE 4 4 4 4 4 2\n"
                               "TYPE F F F U F U\nCOUNT 1 1 1 1 1 2\nWIDTH 2\nHEIGHT 2\n"
                               "VIEWPOINT 0.5 2 -1 1 0 0 0\nPOINTS 4\n";
    std::string binary = header + "DATA binary\n";
    std::string ascii = header + "DATA ascii\n";
    for (std::uint32_t i = 0; i < 4; ++i) {
        for (const float v : xyz[i])
            put(binary, v);
        put(binary, std::uint32_t(0x102030 * (i + 1)));
        put(binary, 0.25f * float(i));
        put(binary, std::uint16_t(7 * i));
        put(binary, std::uint16_t(999));
        char line[160];
        std::snprintf(line, sizeof line, "%g %g %g %u %g %u 999\n", double(xyz[i][0]), double(xyz[i][1]),
                      double(xyz[i][2]), 0x102030 * (i + 1), 0.25 * i, 7 * i);
        ascii += line;
    }
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"organised.pcd", binary}, {"organised-ascii.pcd", ascii}}) {
        const std::string path = write(name, bytes);
        const view::Mesh mesh = load(path);
        ASSERT_EQ(mesh.vertices.size(), 9U) << name;
        const std::size_t in_file[3] = {0, 2, 3};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t f = in_file[i];
            view::VertexValues out;
            ASSERT_EQ(inspect(path, mesh, i, out), "") << name << " vertex " << i;
            EXPECT_EQ(out.position[0], double(xyz[f][0]) + 0.5) << name << " vertex " << i;
            EXPECT_EQ(out.position[1], double(xyz[f][1]) + 2) << name << " vertex " << i;
            EXPECT_EQ(out.position[2], double(xyz[f][2]) - 1) << name << " vertex " << i;
            const unsigned c = 0x102030 * unsigned(f + 1);
            const Values want = {{"r", std::to_string((c >> 16) & 0xff)}, {"g", std::to_string((c >> 8) & 0xff)},
                                 {"b", std::to_string(c & 0xff)}, {"intensity", view::number_text(0.25 * double(f))},
                                 {"hist", std::to_string(7 * f)}};
            EXPECT_EQ(out.values, want) << name << " vertex " << i;
        }
        view::VertexValues out;
        EXPECT_EQ(inspect(path, mesh, 3, out), "no vertex 3 (the file holds 3 points)") << name;
    }
}

TEST(Inspect, OtherFormatsKeepNoValues)
{
    ASSERT_NE(folder(), "");
    const std::string path = write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const float loaded[3] = {0, 0, 0};
    const double origin[3] = {0, 0, 0};
    view::VertexValues out;
    EXPECT_EQ(view::read_vertex(path, 0, loaded, origin, out), "no values kept for this format");
}

TEST(Inspect, NumbersAndTheLineTail)
{
    struct Number {
        double v;
        bool single;
        const char* text;
    };
    const Number numbers[] = {
        {812, false, "812"},
        {1e6, false, "1000000"},           // whole: digits, not 1e+06
        {300000000, true, "300000000"},
        {-0.125, false, "-0.125"},
        {0.1, false, "0.1"},
        {double(0.1f), true, "0.1"},       // a float's shortest text
        {double(0.1f), false, "0.10000000149011612"},
        {1e300, false, "1e+300"},
        {1e-7, false, "1e-07"},
        {NAN, false, "nan"},
        {-HUGE_VAL, false, "-inf"},
    };
    for (const Number& n : numbers)
        EXPECT_EQ(view::number_text(n.v, n.single), n.text) << n.text;
    view::VertexValues v;
    EXPECT_EQ(view::format_values(v), "");
    v.values = {{"intensity", "812"}, {"return", "1"}, {"gps_time", "1234.5"}};
    EXPECT_EQ(view::format_values(v), "intensity 812, return 1, gps_time 1234.5");
}

// A file's coordinates to the canvas's, as the program placed them (moved
// to a shared origin, turned up, fitted), and back: for every up axis the
// way back lands where the file had the point.
TEST(Inspect, PlacementGoesBackToTheFilesCoordinates)
{
    const view::Up ups[] = {{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 1}, {2, -1}};
    for (const view::Up& up : ups) {
        SCOPED_TRACE("up " + std::to_string(up.axis) + (up.sign < 0 ? "-" : "+"));
        view::Placement file;
        const double own[3] = {500000, 4000000, 100};
        const double shared[3] = {499990, 4000020, 90};
        std::copy(own, own + 3, file.own_origin);
        std::copy(shared, shared + 3, file.origin);
        file.up = up;
        file.centre[0] = 3;
        file.centre[1] = -2;
        file.centre[2] = 7;
        file.scale = 0.25;
        const float made[3] = {1.5f, -2.25f, 3.125f};  // the point, less the file's own origin
        float canvas[3];
        view::to_canvas(file, made, canvas);
        const double on_canvas[3] = {canvas[0], canvas[1], canvas[2]};
        double back[3];
        view::to_file(file, on_canvas, back);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back[k], own[k] + made[k], 1e-5) << "axis " << k;
    }
}

}  // namespace
