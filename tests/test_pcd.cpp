// vorn-view's PCD reader: small files made here in every DATA kind and field
// layout, read as plain functions; bad files; and vorn-view's pictures of
// PCD files, made here and by PCL's own tools (tests/data/pcd), pixel for
// pixel against the PLY of the same points.
#include <gtest/gtest.h>

#include <lzf.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame.h"
#include "pcd.h"
#include "process.h"
#include "view_program.h"

namespace {

using view::Mesh;
using view::ReadOptions;

struct Read {
    std::string reason;
    Mesh mesh;
};

// Reads `bytes` from a buffer of exactly their size.
Read read(const std::string& bytes, const std::string& color_by = "")
{
    std::vector<char> exact(bytes.begin(), bytes.end());
    Read r;
    ReadOptions options;
    options.color_by = color_by;
    r.reason = view::read_pcd(exact.data(), exact.size(), options, r.mesh);
    return r;
}

// Four points of a unit square, red, green, blue and white, intensity 10 to
// 40; the points of the pictures too.
struct Point {
    double x, y, z;
    unsigned r, g, b;
    double intensity;
};
const std::vector<Point> square = {
    {0, 0, 0, 255, 0, 0, 10}, {1, 0, 0, 0, 255, 0, 20}, {1, 1, 0, 0, 0, 255, 30}, {0, 1, 0, 255, 255, 255, 40}};

struct Field {
    std::string name;
    char type;
    int size;
    int count;
};

// A field's element k of point i: the point's coordinates, colour packed as
// PCL packs it, intensity; label i; anything else 100 i + k.
double element(const Field& f, const Point& p, std::size_t i, int k)
{
    if (f.name == "x" || f.name == "y" || f.name == "z")
        return f.name == "x" ? p.x : f.name == "y" ? p.y : p.z;
    if (f.name == "rgb" || f.name == "rgba")
        return double((f.name == "rgba" ? 0xffU << 24 : 0U) | p.r << 16 | p.g << 8 | p.b);
    if (f.name == "intensity")
        return p.intensity;
    if (f.name == "label")
        return double(i);
    return double(100 * i + std::size_t(k));
}

void append(std::string& out, const Field& f, double v)
{
    char b[8];
    const bool packed = f.name == "rgb" || f.name == "rgba";
    if (packed) {  // the colour's bits, whatever the type
        const auto u = std::uint32_t(v);
        std::memcpy(b, &u, 4);
    } else if (f.type == 'F' && f.size == 4) {
        const auto x = float(v);
        std::memcpy(b, &x, 4);
    } else if (f.type == 'F') {
        std::memcpy(b, &v, 8);
    } else if (f.type == 'I') {
        const auto x = std::int64_t(v);
        std::memcpy(b, &x, 8);  // little-endian: the low bytes first
    } else {
        const auto x = std::uint64_t(v);
        std::memcpy(b, &x, 8);
    }
    out.append(b, std::size_t(f.size));
}

enum class Kind { ascii, binary, compressed };

// A PCD file of `points` with these fields. `header` replaces the lines
// between FIELDS... and DATA (WIDTH, HEIGHT, VIEWPOINT, POINTS) when given.
std::string pcd(const std::vector<Field>& fields, Kind kind, const std::vector<Point>& points,
                const std::string& header = "", bool float_text_rgb = false)
{
    std::string s = "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS";
    for (const Field& f : fields)
        s += " " + f.name;
    s += "\nSIZE";
    for (const Field& f : fields)
        s += " " + std::to_string(f.size);
    s += "\nTYPE";
    for (const Field& f : fields)
        s += std::string(" ") + f.type;
    s += "\nCOUNT";
    for (const Field& f : fields)
        s += " " + std::to_string(f.count);
    s += "\n";
    s += header.empty() ? "WIDTH " + std::to_string(points.size()) + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " +
                              std::to_string(points.size()) + "\n"
                        : header;
    s += std::string("DATA ") + (kind == Kind::ascii ? "ascii" : kind == Kind::binary ? "binary" : "binary_compressed") +
         "\n";
    if (kind == Kind::ascii) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            std::string line;
            for (const Field& f : fields)
                for (int k = 0; k < f.count; ++k) {
                    const double v = element(f, points[i], i, k);
                    char b[64];
                    if ((f.name == "rgb" || f.name == "rgba") && f.type == 'F' && float_text_rgb) {
                        float bits = 0;
                        const auto u = std::uint32_t(v);
                        std::memcpy(&bits, &u, 4);
                        std::snprintf(b, sizeof b, "%.9g", double(bits));
                    } else {
                        std::snprintf(b, sizeof b, "%.17g", v);
                    }
                    line += (line.empty() ? "" : " ") + std::string(b);
                }
            s += line + "\n";
        }
        return s;
    }
    std::string data;
    if (kind == Kind::binary) {
        for (std::size_t i = 0; i < points.size(); ++i)
            for (const Field& f : fields)
                for (int k = 0; k < f.count; ++k)
                    append(data, f, element(f, points[i], i, k));
        return s + data;
    }
    // Compressed: each field's values together, then LZF.
    for (const Field& f : fields)
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int k = 0; k < f.count; ++k)
                append(data, f, element(f, points[i], i, k));
    std::string packed(data.size() * 2 + 16, '\0');
    const unsigned n = lzf_compress(data.data(), unsigned(data.size()), &packed[0], unsigned(packed.size()));
    const std::uint32_t sizes[2] = {n, std::uint32_t(data.size())};
    s.append(reinterpret_cast<const char*>(sizes), 8);
    return s + packed.substr(0, n);
}

const std::vector<Field> xyz_rgb = {{"x", 'F', 4, 1}, {"y", 'F', 4, 1}, {"z", 'F', 4, 1}, {"rgb", 'F', 4, 1}};

// The points of `want` within `tolerance` (0: as floats exactly).
void expect_square(const Read& r, const std::string& name, bool coloured = true, const std::vector<Point>& want = square,
                   double tolerance = 0)
{
    ASSERT_EQ(r.reason, "") << name;
    ASSERT_EQ(r.mesh.vertices.size(), 3 * want.size()) << name;
    ASSERT_EQ(r.mesh.colors.size(), 3 * want.size()) << name;
    EXPECT_EQ(r.mesh.mode, vorn::DRAW_POINTS) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Point& p = want[i];
        const float* v = &r.mesh.vertices[3 * i];
        const double xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            if (tolerance > 0)
                EXPECT_NEAR(v[k], xyz[k], tolerance) << name << " point " << i;
            else
                EXPECT_FLOAT_EQ(v[k], float(xyz[k])) << name << " point " << i;
        }
        const float* c = &r.mesh.colors[3 * i];
        if (coloured) {
            EXPECT_FLOAT_EQ(c[0], float(p.r) / 255) << name << " point " << i;
            EXPECT_FLOAT_EQ(c[1], float(p.g) / 255) << name << " point " << i;
            EXPECT_FLOAT_EQ(c[2], float(p.b) / 255) << name << " point " << i;
        } else {
            EXPECT_FLOAT_EQ(c[0], view::default_grey) << name << " point " << i;
        }
    }
}

TEST(Pcd, EveryKindAndLayoutReadsTheSameSquare)
{
    struct Case {
        const char* name;
        std::vector<Field> fields;
        Kind kind;
        std::string color_by;       // and the values it gives, point by point
        std::vector<float> values;
        std::string header;         // in place of WIDTH ... POINTS
        bool float_text_rgb = false;
    };
    const std::vector<float> intensities = {10, 20, 30, 40};
    const std::vector<Case> cases = {
        {"ascii", xyz_rgb, Kind::ascii, "", {}, ""},
        {"ascii, rgb as float text", xyz_rgb, Kind::ascii, "", {}, "", true},
        {"binary", xyz_rgb, Kind::binary, "", {}, ""},
        {"compressed", xyz_rgb, Kind::compressed, "", {}, ""},
        // Doubles, rgba in an unsigned int, intensity to colour by.
        {"binary, F 8, rgba U 4",
         {{"x", 'F', 8, 1}, {"y", 'F', 8, 1}, {"z", 'F', 8, 1}, {"rgba", 'U', 4, 1}, {"intensity", 'F', 4, 1}},
         Kind::binary, "intensity", intensities, ""},
        // Integer coordinates of every size and sign.
        {"binary, integers",
         {{"label", 'U', 4, 1}, {"x", 'I', 1, 1}, {"y", 'U', 2, 1}, {"z", 'I', 8, 1}, {"rgb", 'U', 4, 1}},
         Kind::binary, "label", {0, 1, 2, 3}, ""},
        {"ascii, integers", {{"x", 'U', 8, 1}, {"y", 'I', 2, 1}, {"z", 'I', 4, 1}, {"rgb", 'U', 4, 1}}, Kind::ascii,
         "", {}, ""},
        // COUNT above 1 before and after the coordinates, and PCL's padding
        // "_": skipped; colour by such a field takes its first element.
        {"compressed, COUNT 3 and padding",
         {{"hist", 'F', 4, 3}, {"x", 'F', 4, 1}, {"_", 'U', 1, 3}, {"y", 'F', 4, 1}, {"z", 'F', 4, 1},
          {"normal_x", 'F', 4, 2}, {"rgb", 'F', 4, 1}},
         Kind::compressed, "hist", {0, 100, 200, 300}, ""},
        {"binary, COUNT 3", {{"hist", 'I', 2, 3}, {"x", 'F', 4, 1}, {"y", 'F', 4, 1}, {"z", 'F', 4, 1}, {"rgb", 'F', 4, 1}},
         Kind::binary, "hist", {0, 100, 200, 300}, ""},
        {"ascii, COUNT 3", {{"x", 'F', 4, 1}, {"hist", 'U', 1, 3}, {"y", 'F', 4, 1}, {"z", 'F', 4, 1}, {"rgb", 'U', 4, 1}},
         Kind::ascii, "hist", {0, 100, 200, 300}, ""},
        // The older headers: no VIEWPOINT, no WIDTH and HEIGHT (0.5), or no
        // POINTS.
        {"no WIDTH, HEIGHT, VIEWPOINT", xyz_rgb, Kind::ascii, "", {}, "POINTS 4\n"},
        {"no POINTS", xyz_rgb, Kind::binary, "", {}, "WIDTH 2\nHEIGHT 2\n"},
    };
    for (const Case& c : cases) {
        const Read r = read(pcd(c.fields, c.kind, square, c.header, c.float_text_rgb), c.color_by);
        expect_square(r, c.name);
        EXPECT_EQ(r.mesh.format, c.kind == Kind::ascii    ? "ASCII PCD"
                                 : c.kind == Kind::binary ? "binary PCD"
                                                          : "compressed binary PCD")
            << c.name;
        EXPECT_EQ(r.mesh.value_name, c.color_by) << c.name;
        EXPECT_EQ(r.mesh.values, c.values) << c.name;
    }
    // The names --color-by takes: every field but x, y, z, the colour and
    // the padding.
    const Read named = read(pcd(cases[7].fields, Kind::compressed, square));
    EXPECT_EQ(named.mesh.properties, (std::vector<std::string>{"hist", "normal_x"}));
    // No colour: grey.
    const Read grey = read(pcd({{"x", 'F', 4, 1}, {"y", 'F', 4, 1}, {"z", 'F', 4, 1}}, Kind::binary, square));
    expect_square(grey, "no colour", false);
}

// A compressed cloud big enough that the reader lets go of the unpacked
// copy's pages behind it many times over (fields of several sizes and
// counts, so that each field's bytes end part way through a page): every
// point, colour and value as from the same cloud in binary data.
TEST(Pcd, ABigCompressedCloudReadsAsItsBinary)
{
    std::vector<Point> points(300007);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {double(i % 1013) / 7, double(i / 1013) / 3, double((i * 37) % 101) / 5, unsigned(i % 256),
                     unsigned((i / 256) % 256), unsigned((i * 7) % 256), double(i % 9973)};
    const std::vector<Field> fields = {{"hist", 'F', 4, 3}, {"x", 'F', 4, 1}, {"_", 'U', 1, 3}, {"y", 'F', 8, 1},
                                       {"z", 'F', 4, 1}, {"rgb", 'U', 4, 1}, {"intensity", 'F', 4, 1}};
    const Read binary = read(pcd(fields, Kind::binary, points), "intensity");
    const Read compressed = read(pcd(fields, Kind::compressed, points), "intensity");
    ASSERT_EQ(binary.reason, "");
    ASSERT_EQ(compressed.reason, "");
    ASSERT_EQ(binary.mesh.vertices.size(), 3 * points.size());
    EXPECT_TRUE(compressed.mesh.vertices == binary.mesh.vertices);
    EXPECT_TRUE(compressed.mesh.colors == binary.mesh.colors);
    EXPECT_TRUE(compressed.mesh.values == binary.mesh.values);
    EXPECT_EQ(compressed.mesh.values.back(), float(points.back().intensity));
    EXPECT_EQ(compressed.mesh.vertices[3 * 299999 + 1], float(points[299999].y));
}

// An organised cloud of 3 x 2 with two holes (NaN points): the holes are
// left out; and VIEWPOINT turns the points a quarter about z and moves them
// by (1, 2, 3), in every kind of data.
TEST(Pcd, OrganisedCloudsLoseTheirHolesAndViewpointMovesThePoints)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Point> grid = square;
    grid.insert(grid.begin() + 1, {nan, nan, nan, 9, 9, 9, 0});
    grid.push_back({0.5, nan, 0, 9, 9, 9, 0});
    for (Kind kind : {Kind::ascii, Kind::binary, Kind::compressed}) {
        const std::string name = "kind " + std::to_string(int(kind));
        expect_square(read(pcd(xyz_rgb, kind, grid, "WIDTH 3\nHEIGHT 2\nPOINTS 6\n")), name);
        const Read turned = read(pcd(xyz_rgb, kind, grid, "WIDTH 3\nHEIGHT 2\nVIEWPOINT 1 2 3 0.70710678 0 0 0.70710678\nPOINTS 6\n"));
        std::vector<Point> want = square;
        for (Point& p : want)
            p = {1 - p.y, 2 + p.x, 3 + p.z, p.r, p.g, p.b, p.intensity};
        expect_square(turned, name + " turned", true, want, 1e-6);
    }
}

TEST(Pcd, BadFilesGiveOneLineReasons)
{
    const std::string good = pcd(xyz_rgb, Kind::binary, square);
    const std::string head = good.substr(0, good.find("DATA"));
    const std::string packed = pcd(xyz_rgb, Kind::compressed, square);
    const std::size_t data = packed.find("binary_compressed\n") + 18;
    std::string lying = packed;  // claims a larger unpacked size
    const std::uint32_t big = 4000000;
    lying.replace(data + 4, 4, reinterpret_cast<const char*>(&big), 4);
    std::string broken = packed;  // LZF data that does not unpack
    std::memset(&broken[data + 8], 0xff, broken.size() - data - 8);
    const std::string ascii = pcd(xyz_rgb, Kind::ascii, square);
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"DATA lzma", head + "DATA lzma\n", "PCD data of kind 'lzma' (vorn-view reads ascii, binary and binary_compressed)"},
        {"no DATA", head, "the PCD header has no DATA line"},
        {"no x", "FIELDS a y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nPOINTS 1\nDATA ascii\n1 2 3\n",
         "the PCD points have no x, y and z fields"},
        {"F 2", "FIELDS x y z\nSIZE 4 2 4\nTYPE F F F\nCOUNT 1 1 1\nPOINTS 1\nDATA ascii\n1 2 3\n",
         "the PCD field 'y' has TYPE F of SIZE 2"},
        {"TYPE Q", "FIELDS x y z\nSIZE 4 4 4\nTYPE F Q F\nCOUNT 1 1 1\nPOINTS 1\nDATA ascii\n1 2 3\n",
         "the PCD header's TYPE of 'y' is not F, I or U"},
        {"SIZE short", "FIELDS x y z\nSIZE 4 4\nPOINTS 1\nDATA ascii\n1 2 3\n",
         "the PCD header's SIZE, TYPE and COUNT do not match its 3 FIELDS"},
        {"COUNT 0", "FIELDS x y z\nCOUNT 1 0 1\nPOINTS 1\nDATA ascii\n1 2 3\n",
         "the PCD header's COUNT of 'y' is not a count from 1 to 65536"},
        {"WIDTH x HEIGHT", "FIELDS x y z\nWIDTH 2\nHEIGHT 2\nPOINTS 3\nDATA ascii\n1 2 3\n",
         "the PCD header's WIDTH 2 x HEIGHT 2 is not its POINTS 3"},
        {"binary too many", head.substr(0, head.find("WIDTH")) + "POINTS 4000000000\nDATA binary\n" + std::string(64, '\0'),
         "the PCD header claims 4000000000 points, more than the 64 bytes after it hold"},
        {"ascii too many", "FIELDS x y z\nPOINTS 900000000000\nDATA ascii\n1 2 3\n",
         "the PCD header claims 900000000000 points, more than the 6 bytes after it hold"},
        {"compressed claims", lying, "the compressed PCD data unpacks to 4000000 bytes, not the 4 points of 16 bytes"},
        {"compressed cut", packed.substr(0, packed.size() - 3), "the compressed PCD data claims"},
        {"compressed broken", broken, "the compressed PCD data does not unpack to the size it claims"},
        {"ascii short", ascii.substr(0, ascii.rfind('\n', ascii.size() - 2) + 1), "the file ends after 3 of 4 points"},
        {"ascii word", "FIELDS x y z\nPOINTS 2\nDATA ascii\n1 2 3\n1 two 3\n", "line 5: 'two' is not a number"},
        {"ascii values", "FIELDS x y z\nPOINTS 2\nDATA ascii\n1 2 3\n10 20\n",
         "line 5 holds 2 values, not the 3 of the header's fields"},
        {"unknown line", "FIELDS x y z\nCOLOUR red\nPOINTS 1\nDATA ascii\n1 2 3\n", "the PCD header has an unknown line 'COLOUR'"},
        {"VIEWPOINT", "FIELDS x y z\nVIEWPOINT 0 0 0 1\nPOINTS 1\nDATA ascii\n1 2 3\n",
         "the PCD header's VIEWPOINT is not 7 numbers"},
        // Nothing to draw.
        {"no points", "FIELDS x y z\nPOINTS 0\nDATA ascii\n", "no points"},
        {"only holes", "FIELDS x y z\nWIDTH 1\nHEIGHT 2\nDATA ascii\nnan nan nan\nnan 0 0\n",
         "no point has coordinates (every one is NaN)"},
    };
    for (const Case& c : cases) {
        const Read r = read(c.bytes);
        EXPECT_EQ(r.reason.rfind(c.reason, 0), 0U) << c.name << ": " << r.reason;
        EXPECT_EQ(r.reason.find('\n'), std::string::npos) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Pictures: vorn-view draws a PCD file as it draws the PLY of its points.

using vt::view_run;
using vt::write_file;

std::string ply_of(const std::vector<Point>& points)
{
    std::string s = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(points.size()) +
                    "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
                    "property uchar green\nproperty uchar blue\nend_header\n";
    for (const Point& p : points) {
        char line[160];
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g %u %u %u\n", p.x, p.y, p.z, p.r, p.g, p.b);
        s += line;
    }
    return s;
}

// The picture of `file`, or an empty frame (and a failure) if vorn-view
// fails.
vt::Frame picture(const std::string& file, const std::string& png)
{
    const vt::Outcome o = view_run({file, "-o", png, "-s", "200x150", "-q"});
    EXPECT_EQ(o.status, 0) << file << ": " << o.err;
    return vt::load_png(png);
}

TEST(PcdView, PicturesEqualThoseOfThePly)
{
    const std::string dir = vt::scratch_dir("pcd-view");
    ASSERT_FALSE(dir.empty());
    // A small grid, its holes left out in the PLY.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Point> points;
    std::vector<Point> holed;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) {
            const Point p{i / 5.0, j / 4.0, 0.1 * i * j, unsigned(40 * i), unsigned(60 * j), 200, 1};
            points.push_back(p);
            holed.push_back(p);
            if ((i + j) % 4 == 0)
                holed.push_back({nan, nan, nan, 0, 0, 0, 0});
        }
    write_file(dir + "/grid.ply", ply_of(points));
    const vt::Frame want = picture(dir + "/grid.ply", dir + "/grid.ply.png");
    ASSERT_FALSE(want.empty());
    const std::vector<Field> doubles = {{"x", 'F', 8, 1}, {"y", 'F', 8, 1}, {"z", 'F', 8, 1}, {"rgba", 'U', 4, 1}};
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"ascii.pcd", pcd(xyz_rgb, Kind::ascii, points)},
        {"binary.pcd", pcd(xyz_rgb, Kind::binary, points)},
        {"compressed.pcd", pcd(xyz_rgb, Kind::compressed, points)},
        {"doubles.pcd", pcd(doubles, Kind::binary, points)},
        {"holes.pcd", pcd(xyz_rgb, Kind::compressed, holed, "WIDTH " + std::to_string(holed.size()) + "\nHEIGHT 1\nPOINTS " + std::to_string(holed.size()) + "\n")},
        // No .pcd ending: known by its header.
        {"cloud.dat", pcd(xyz_rgb, Kind::binary, points)},
    };
    for (const auto& f : files) {
        write_file(dir + "/" + f.name, f.bytes);
        const vt::Frame got = picture(dir + "/" + f.name, dir + "/" + f.name + ".png");
        EXPECT_TRUE(got.pixels == want.pixels) << f.name << "; see " << dir;
    }
}

// Files that PCL's own tools wrote (tests/data/pcd/README), against the PLY
// they were made from.
TEST(PcdView, FilesPclWroteLookLikeTheirPly)
{
    const std::string dir = vt::scratch_dir("pcd-pcl");
    ASSERT_FALSE(dir.empty());
    const std::string data = PCD_DATA;
    const vt::Frame want = picture(data + "/grid.ply", dir + "/grid.ply.png");
    ASSERT_FALSE(want.empty());
    for (const char* name : {"grid_ascii.pcd", "grid_binary.pcd", "grid_compressed.pcd"}) {
        const vt::Frame got = picture(data + "/" + name, dir + "/" + name + ".png");
        EXPECT_TRUE(got.pixels == want.pixels) << name << "; see " << dir;
    }
}

// A file of a format vorn-view does not read: what it looked like, not
// another format's parser error (Open Asset Import took such files for OBJ).
TEST(PcdView, AnUnknownFormatSaysWhatTheFileLookedLike)
{
    const std::string dir = vt::scratch_dir("pcd-unknown");
    ASSERT_FALSE(dir.empty());
    const struct {
        const char* name;
        std::string bytes;
        std::string err;
    } cases[] = {
        {"scan.e57", "v 1 2 3\nf 1 2 9\n",
         "unknown format: not a mesh or point-cloud format vorn-view reads (the file starts with \"v 1 2 3\")"},
        {"cloud.dat", "VERSION 0.7\nFIELDS x y z\nDATA lzma\n",
         "PCD data of kind 'lzma' (vorn-view reads ascii, binary and binary_compressed)"},
        {"cloud.pcd", "# .PCD v0.7\nFIELDS x y z\nPOINTS 1\nDATA ascii\n10 20\n",
         "line 5 holds 2 values, not the 3 of the header's fields"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        write_file(path, c.bytes);
        const vt::Outcome o = view_run({path, "-o", path + ".png"});
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_EQ(o.err, "vorn-view: " + path + ": " + c.err + "\n");
    }
}

}  // namespace
