// vorn-view: the fit to the view as plain functions, and the real program in a
// child process with no display server: real meshes that Debian ships, the
// same small model written in every format, and every kind of bad file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fit.h"
#include "frame.h"
#include "look.h"
#include "mesh.h"
#include "point_files.h"
#include "process.h"
#include "silent_display.h"
#include "view_program.h"

namespace {

// vorn-view's background, dark grey unless told otherwise (0.2 reads back
// as 51): whatever is not the background is the model.
const vt::rgb background = {51, 51, 51};
bool is_background(vt::rgb p) { return vt::near(p, background, 0); }

using vt::Frame;
using vt::shades;

const double pi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// The fit, as plain functions.

// The window height (in pixels) that a sphere of radius r centred 6 units in
// front of show()'s viewer spans in a window `height` pixels high.
double sphere_span(double r, int height)
{
    const double focal = (height / 2.0) / std::tan(22.5 * pi / 180);
    return 2 * focal * std::tan(std::asin(r / 6));
}

TEST(Fit, SphereFillsNinetyPercentOfTheNarrowerSide)
{
    // Landscape: the height is narrower; portrait: the width.
    EXPECT_NEAR(sphere_span(view::view_radius(640, 480), 480), 0.9 * 480, 0.5);
    EXPECT_NEAR(sphere_span(view::view_radius(1000, 200), 200), 0.9 * 200, 0.5);
    // Portrait 300 x 600: horizontal focal length is the same (square
    // pixels), so the sphere spans 90% of the 300 columns.
    EXPECT_NEAR(sphere_span(view::view_radius(300, 600), 600), 0.9 * 300, 0.5);
}

TEST(Fit, CentresAndScalesKeepingProportions)
{
    // A box 1000 x 10 x 1 far from the origin; one corner is farthest from
    // the box's centre.
    std::vector<float> v = {5000, -20, 7, 6000, -10, 8, 5000, -10, 7, 6000, -20, 8};
    const view::Sphere s = view::fit_to_view(v, 640, 480);
    EXPECT_EQ(s.used, 4U);
    EXPECT_EQ(s.skipped, 0U);
    EXPECT_DOUBLE_EQ(s.centre[0], 5500);
    EXPECT_DOUBLE_EQ(s.centre[1], -15);
    EXPECT_DOUBLE_EQ(s.centre[2], 7.5);
    const double r = view::view_radius(640, 480);
    EXPECT_NEAR(s.radius, std::sqrt(500.0 * 500 + 25 + 0.25), 1e-9);
    for (std::size_t i = 0; i < v.size(); i += 3)
        EXPECT_NEAR(std::sqrt(v[i] * v[i] + v[i + 1] * v[i + 1] + v[i + 2] * v[i + 2]), r, 1e-5);
    // Extents keep their ratio 1000 : 10 : 1.
    EXPECT_NEAR((v[3] - v[0]) / (v[4] - v[1]), 100, 1e-3);
    EXPECT_NEAR((v[3] - v[0]) / (v[5] - v[2]), 1000, 1e-2);
}

TEST(Fit, DegenerateAndNonFiniteInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> in;
        std::size_t used;
        std::vector<float> out;  // expected, or empty to skip
    };
    const double r = view::view_radius(640, 480);
    const float a = float(r / std::sqrt(2.0));
    const std::vector<Case> cases = {
        // One point: moved to the origin, nothing to scale.
        {"single point", {3, 4, 5}, 1, {0, 0, 0}},
        {"the same point twice", {3, 4, 5, 3, 4, 5}, 2, {0, 0, 0, 0, 0, 0}},
        // Flat (z constant) and a line (only x varies) still fill the sphere.
        {"flat", {0, 0, 9, 2, 2, 9}, 2, {-a, -a, 0, a, a, 0}},
        {"line", {-1, 5, 5, 3, 5, 5}, 2, {float(-r), 0, 0, float(r), 0, 0}},
        // Non-finite vertices take no part and stay non-finite.
        {"NaN and infinities", {nan, 0, 0, 0, 0, 0, 2, 0, 0, 0, inf, 0, 0, 0, -inf}, 2, {}},
        {"all NaN", {nan, nan, nan, inf, 0, 0}, 0, {}},
        {"nothing", {}, 0, {}},
        // Near the ends of the float range: no overflow in the centre or
        // the radius.
        {"huge", {-3e38f, 0, 0, 3e38f, 0, 0}, 2, {float(-r), 0, 0, float(r), 0, 0}},
        {"tiny", {1e-30f, 0, 0, 3e-30f, 0, 0}, 2, {float(-r), 0, 0, float(r), 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.in;
        const view::Sphere s = view::fit_to_view(v, 640, 480);
        EXPECT_EQ(s.used, c.used) << c.name;
        EXPECT_EQ(s.used + s.skipped, c.in.size() / 3) << c.name;
        ASSERT_EQ(v.size(), c.in.size()) << c.name;
        for (std::size_t i = 0; i < c.out.size(); ++i)
            EXPECT_NEAR(v[i], c.out[i], 1e-5 * r) << c.name << ", float " << i;
        for (std::size_t i = 0; i < v.size(); i += 3) {
            const bool finite_in = std::isfinite(c.in[i]) && std::isfinite(c.in[i + 1]) && std::isfinite(c.in[i + 2]);
            const bool finite_out = std::isfinite(v[i]) && std::isfinite(v[i + 1]) && std::isfinite(v[i + 2]);
            EXPECT_EQ(finite_in, finite_out) << c.name << ", vertex " << i / 3;
        }
    }
    // With the NaN and infinite vertices, the fit is the fit of the others.
    std::vector<float> mixed = {nan, 0, 0, 0, 0, 0, 2, 0, 0, 0, inf, 0};
    std::vector<float> clean = {0, 0, 0, 2, 0, 0};
    view::fit_to_view(mixed, 640, 480);
    view::fit_to_view(clean, 640, 480);
    EXPECT_FLOAT_EQ(mixed[3], clean[0]);
    EXPECT_FLOAT_EQ(mixed[6], clean[3]);
}

// ---------------------------------------------------------------------------
// The program.

const std::vector<std::pair<std::string, std::string>>& no_display = vt::no_display();
using vt::exists;
using vt::lines;
using vt::read_file;
using vt::view_run;
using vt::write_file;

std::string program() { return vt::view_program(); }

// The summary line's counts: "vorn-view: NAME: V vertices, T triangles, ...",
// the thousands set apart by commas.
struct Summary {
    long vertices = -1;
    long triangles = -1;
};

Summary summary(const std::string& err)
{
    Summary s;
    for (std::string l : lines(err)) {
        if (l.find("loaded in") == std::string::npos)
            continue;
        l.erase(std::remove(l.begin(), l.end(), ','), l.end());
        const std::size_t at = l.find(" vertices ");
        if (at == std::string::npos)
            continue;
        const std::size_t start = l.rfind(' ', at - 1) + 1;
        s.vertices = std::atol(l.c_str() + start);
        s.triangles = std::atol(l.c_str() + at + 10);
    }
    return s;
}

// Where the picture is not the background.
struct Extent {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

Extent extent(const Frame& f)
{
    Extent e;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (!is_background(f.at(x, y))) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

// Whether the model lies wholly inside the picture (no lit pixel on its
// border) and fills most of it: its outline spans at least `fill` of the
// narrower side, the side the fit fills.
void expect_fitted(const Frame& f, const std::string& name, double fill = 0.55)
{
    ASSERT_FALSE(f.empty()) << name;
    const Extent e = extent(f);
    ASSERT_FALSE(e.empty()) << name << ": the picture is all background";
    EXPECT_GT(e.left, 0) << name << " touches the left edge; see " << vt::keep(f, name);
    EXPECT_GT(e.top, 0) << name << " touches the top edge; see " << vt::keep(f, name);
    EXPECT_LT(e.right, f.width - 1) << name << " touches the right edge; see " << vt::keep(f, name);
    EXPECT_LT(e.bottom, f.height - 1) << name << " touches the bottom edge; see " << vt::keep(f, name);
    const int span = std::max(e.right - e.left + 1, e.bottom - e.top + 1);
    EXPECT_GE(double(span) / std::min(f.width, f.height), fill)
        << name << " spans " << span << " pixels; see " << vt::keep(f, name);
}

// ---------------------------------------------------------------------------
// Real meshes no one here made: glmark2-data and assimp-testmodels.

const std::string glmark2 = "/usr/share/glmark2/models/";
const std::string assimp = "/usr/share/assimp/models/";

// The triangles a file says it has, read from the file itself: faces in a
// PLY or OFF header (these files have only triangles), the count of a binary
// STL, `f` lines of an OBJ.
long triangles_in(const std::string& path)
{
    const std::string bytes = read_file(path);
    const std::string ext = path.substr(path.rfind('.') + 1);
    if (ext == "stl" || ext == "STL") {
        uint32_t n = 0;
        std::memcpy(&n, bytes.data() + 80, 4);
        return long(n);
    }
    if (ext == "ply") {
        const std::size_t at = bytes.find("element face ");
        return std::atol(bytes.c_str() + at + 13);
    }
    if (ext == "off") {
        std::istringstream in(bytes);
        std::string keyword;
        long vertices = 0, faces = 0;
        in >> keyword >> vertices >> faces;
        return faces;
    }
    long f = 0;
    for (const std::string& l : lines(bytes))
        f += l.compare(0, 2, "f ") == 0;
    return f;
}

// The vertices a file has, read from the file itself: the count in a PLY
// or OFF header, `v` lines of an OBJ, the distinct corners of a binary STL's
// facets.
long vertices_in(const std::string& path)
{
    const std::string bytes = read_file(path);
    const std::string ext = path.substr(path.rfind('.') + 1);
    if (ext == "stl" || ext == "STL") {
        std::vector<std::string> corners;
        for (std::size_t at = 84 + 12; at + 38 <= bytes.size(); at += 50)
            for (std::size_t k = 0; k < 3; ++k)
                corners.push_back(bytes.substr(at + 12 * k, 12));
        std::sort(corners.begin(), corners.end());
        return long(std::unique(corners.begin(), corners.end()) - corners.begin());
    }
    if (ext == "ply")
        return std::atol(bytes.c_str() + bytes.find("element vertex ") + 15);
    if (ext == "off") {
        std::istringstream in(bytes);
        std::string keyword;
        long vertices = 0;
        in >> keyword >> vertices;
        return vertices;
    }
    long v = 0;
    for (const std::string& l : lines(bytes))
        v += l.compare(0, 2, "v ") == 0;
    return v;
}

TEST(ViewRealMeshes, CountsFitAndLight)
{
    ASSERT_FALSE(program().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-real");
    struct Case {
        std::string file;
        std::string turn;
    };
    const std::vector<Case> cases = {
        // glmark2's bunny: 34,835 vertices in the file, 69,666 triangles;
        // the OBJ loader gives every triangle its own three corners, and
        // the summary counts the file's.
        {glmark2 + "bunny.obj", "0,0"},
        {assimp + "PLY/Wuson.ply", "10,90"},
        {assimp + "OFF/Wuson.off", "10,90"},
        {assimp + "STL/Spider_binary.stl", "0,0"},
    };
    for (const Case& c : cases) {
        const std::string name = c.file.substr(c.file.rfind('/') + 1);
        const std::string png = dir + "/" + name + ".png";
        const vt::Outcome o = view_run({c.file, "--output", png, "--turn", c.turn});
        ASSERT_EQ(o.status, 0) << name << ": " << o.err;
        EXPECT_TRUE(o.out.empty()) << name << " wrote to standard output: " << o.out;
        const Summary s = summary(o.err);
        EXPECT_EQ(s.triangles, triangles_in(c.file)) << name << ": " << o.err;
        EXPECT_EQ(s.vertices, vertices_in(c.file)) << name << ": " << o.err;
        const Frame f = vt::load_png(png);
        ASSERT_EQ(f.width, 640) << name;
        ASSERT_EQ(f.height, 480) << name;
        expect_fitted(f, name);
        // Lit: faces turned different ways get different shades.
        EXPECT_GE(shades(f, 20), 8) << name << " is not lit; see " << vt::keep(f, name);
    }
    EXPECT_EQ(triangles_in(glmark2 + "bunny.obj"), 69666);
    EXPECT_EQ(vertices_in(glmark2 + "bunny.obj"), 34835);
}

// A file of several meshes placed by node transforms: glTF's TwoBoxes, two
// red boxes, one on the other. The model is fitted as a whole, in the
// material's colour.
TEST(ViewRealMeshes, NodeTransformsAndMaterialColour)
{
    const std::string png = vt::scratch_dir("view-nodes") + "/two_boxes.png";
    const vt::Outcome o = view_run({assimp + "glTF/TwoBoxes/TwoBoxes.gltf", "-o", png, "-t", "20,30", "-q"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const Frame f = vt::load_png(png);
    expect_fitted(f, "two_boxes");
    // Red only: the material's diffuse colour, lit.
    int red = 0, other = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const vt::rgb p = f.at(x, y);
            if (is_background(p))
                continue;
            (p.r > 40 && p.g == 0 && p.b == 0 ? red : other)++;
        }
    EXPECT_GT(red, 10000) << vt::keep(f, "two_boxes");
    EXPECT_EQ(other, 0) << vt::keep(f, "two_boxes");
    // Two boxes stacked: a row across the middle of the upper box is
    // narrower than one across the lower box.
    const Extent e = extent(f);
    auto width_at = [&](int y) {
        int n = 0;
        for (int x = 0; x < f.width; ++x)
            n += !is_background(f.at(x, y));
        return n;
    };
    const int h = e.bottom - e.top;
    EXPECT_LT(width_at(e.top + h / 5), width_at(e.top + 4 * h / 5) * 3 / 4) << vt::keep(f, "two_boxes");
}

// ---------------------------------------------------------------------------
// One small model in every format: a square pyramid (apex up, a step cut
// into one side so that no turn maps it onto itself), the same picture from
// each.

struct Model {
    std::vector<float> xyz;
    std::vector<unsigned> tri;
};

Model pyramid()
{
    Model m;
    m.xyz = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1,  // base
             0, 2, 0,                                 // apex
             1.5f, 0, 0};                             // a spur on the +x side
    m.tri = {0, 2, 1, 0, 3, 2,                       // base, seen from below
             0, 1, 4, 1, 5, 4, 5, 2, 4, 2, 3, 4, 3, 0, 4,  // sides
             1, 2, 5};                               // the spur's floor
    return m;
}

std::string obj(const Model& m)
{
    std::ostringstream s;
    for (std::size_t i = 0; i < m.xyz.size(); i += 3)
        s << "v " << m.xyz[i] << " " << m.xyz[i + 1] << " " << m.xyz[i + 2] << "\n";
    for (std::size_t i = 0; i < m.tri.size(); i += 3)
        s << "f " << m.tri[i] + 1 << " " << m.tri[i + 1] + 1 << " " << m.tri[i + 2] + 1 << "\n";
    return s.str();
}

std::string ply_header(const Model& m, const char* format)
{
    std::ostringstream s;
    s << "ply\nformat " << format << " 1.0\nelement vertex " << m.xyz.size() / 3
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << m.tri.size() / 3
      << "\nproperty list uchar int vertex_indices\nend_header\n";
    return s.str();
}

std::string ply_ascii(const Model& m)
{
    std::ostringstream s;
    s << ply_header(m, "ascii");
    for (std::size_t i = 0; i < m.xyz.size(); i += 3)
        s << m.xyz[i] << " " << m.xyz[i + 1] << " " << m.xyz[i + 2] << "\n";
    for (std::size_t i = 0; i < m.tri.size(); i += 3)
        s << "3 " << m.tri[i] << " " << m.tri[i + 1] << " " << m.tri[i + 2] << "\n";
    return s.str();
}

template <class T>
void put(std::string& s, T value)
{
    s.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string ply_binary(const Model& m)
{
    std::string s = ply_header(m, "binary_little_endian");
    for (float f : m.xyz)
        put(s, f);
    for (std::size_t i = 0; i < m.tri.size(); i += 3) {
        put(s, uint8_t(3));
        for (int k = 0; k < 3; ++k)
            put(s, int32_t(m.tri[i + k]));
    }
    return s;
}

std::string stl_ascii(const Model& m)
{
    std::ostringstream s;
    s << "solid pyramid\n";
    for (std::size_t i = 0; i < m.tri.size(); i += 3) {
        s << "facet normal 0 0 0\nouter loop\n";
        for (int k = 0; k < 3; ++k) {
            const float* p = &m.xyz[3 * m.tri[i + k]];
            s << "vertex " << p[0] << " " << p[1] << " " << p[2] << "\n";
        }
        s << "endloop\nendfacet\n";
    }
    s << "endsolid pyramid\n";
    return s.str();
}

std::string stl_binary(const Model& m)
{
    std::string s(80, ' ');
    s.replace(0, 7, "pyramid");
    put(s, uint32_t(m.tri.size() / 3));
    for (std::size_t i = 0; i < m.tri.size(); i += 3) {
        for (int k = 0; k < 3; ++k)
            put(s, 0.0f);
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                put(s, m.xyz[3 * m.tri[i + k] + j]);
        put(s, uint16_t(0));
    }
    return s;
}

std::string off(const Model& m)
{
    std::ostringstream s;
    s << "OFF\n" << m.xyz.size() / 3 << " " << m.tri.size() / 3 << " 0\n";
    for (std::size_t i = 0; i < m.xyz.size(); i += 3)
        s << m.xyz[i] << " " << m.xyz[i + 1] << " " << m.xyz[i + 2] << "\n";
    for (std::size_t i = 0; i < m.tri.size(); i += 3)
        s << "3 " << m.tri[i] << " " << m.tri[i + 1] << " " << m.tri[i + 2] << "\n";
    return s.str();
}

// glTF 2.0: positions and indices in one buffer; `uri` names it (a data URI
// in a .gltf, absent in a .glb).
std::string gltf_json(const Model& m, const std::string& uri)
{
    const std::size_t positions = m.xyz.size() * 4;
    const std::size_t indices = m.tri.size() * 4;
    std::ostringstream s;
    s << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
      << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
      << R"("buffers":[{"byteLength":)" << positions + indices << (uri.empty() ? "" : R"(,"uri":")" + uri + "\"")
      << "}],"
      << R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" << positions
      << R"(},{"buffer":0,"byteOffset":)" << positions << R"(,"byteLength":)" << indices << "}],"
      << R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" << m.xyz.size() / 3
      << R"(,"type":"VEC3","min":[-1,0,-1],"max":[1.5,2,1]},)"
      << R"({"bufferView":1,"componentType":5125,"count":)" << m.tri.size() << R"(,"type":"SCALAR"}]})";
    return s.str();
}

std::string gltf_buffer(const Model& m)
{
    std::string b;
    for (float f : m.xyz)
        put(b, f);
    for (unsigned i : m.tri)
        put(b, uint32_t(i));
    return b;
}

std::string base64(const std::string& in)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size())
            n |= uint32_t(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size())
            n |= uint8_t(in[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < in.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? digits[n & 63] : '=';
    }
    return out;
}

std::string gltf(const Model& m)
{
    return gltf_json(m, "data:application/octet-stream;base64," + base64(gltf_buffer(m)));
}

std::string glb(const Model& m)
{
    std::string json = gltf_json(m, "");
    json.append((4 - json.size() % 4) % 4, ' ');
    std::string bin = gltf_buffer(m);
    bin.append((4 - bin.size() % 4) % 4, '\0');
    std::string s = "glTF";
    put(s, uint32_t(2));
    put(s, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    put(s, uint32_t(json.size()));
    s += "JSON";
    s += json;
    put(s, uint32_t(bin.size()));
    s += std::string("BIN\0", 4);
    s += bin;
    return s;
}

TEST(ViewFormats, EveryFormatGivesTheSamePicture)
{
    const std::string dir = vt::scratch_dir("view-formats");
    const Model m = pyramid();
    const long triangles = long(m.tri.size() / 3);
    // The file's vertices, where OBJ and STL loaders give each triangle
    // corners of their own: an STL file's are its distinct corners.
    const long indexed = long(m.xyz.size() / 3);
    struct Case {
        const char* file;
        std::string bytes;
        long vertices;
    };
    const std::vector<Case> cases = {
        {"pyramid.obj", obj(m), indexed},
        {"ascii.ply", ply_ascii(m), indexed},
        {"binary.ply", ply_binary(m), indexed},
        {"ascii.stl", stl_ascii(m), indexed},
        {"binary.stl", stl_binary(m), indexed},
        {"pyramid.off", off(m), indexed},
        {"pyramid.gltf", gltf(m), indexed},
        {"pyramid.glb", glb(m), indexed},
    };
    Frame first;
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.file;
        write_file(path, c.bytes);
        const std::string png = path + ".png";
        std::vector<std::string> args = {path, "--output", png, "--turn", "25,-35", "--size", "320x240"};
        if (std::string(c.file).find(".stl") != std::string::npos)
            args.insert(args.end(), {"--up", "y"});  // the model is y up; STL's convention is z up
        const vt::Outcome o = view_run(args);
        ASSERT_EQ(o.status, 0) << c.file << ": " << o.err;
        const Summary s = summary(o.err);
        EXPECT_EQ(s.triangles, triangles) << c.file << ": " << o.err;
        EXPECT_EQ(s.vertices, c.vertices) << c.file << ": " << o.err;
        const Frame f = vt::load_png(png);
        ASSERT_EQ(f.width, 320) << c.file;
        ASSERT_EQ(f.height, 240) << c.file;
        expect_fitted(f, c.file, 0.5);
        EXPECT_GE(shades(f, 20), 3) << c.file << "; see " << vt::keep(f, c.file);
        if (first.empty()) {
            first = f;
            continue;
        }
        EXPECT_EQ(vt::differing(f, first, 1), 0) << c.file << " differs from " << cases[0].file << "; see "
                                          << vt::keep(f, c.file) << " and " << vt::keep(first, cases[0].file);
    }
    // The turn shows: the same model unturned gives another picture.
    const std::string png = dir + "/unturned.png";
    ASSERT_EQ(view_run({dir + "/pyramid.obj", "-o", png, "-s", "320x240", "-q"}).status, 0);
    EXPECT_GT(vt::differing(vt::load_png(png), first, 1), 1000);
}

// Where a vertex's colour comes from: the file's own colours, the material,
// or the demo's grey; and what is drawn when there are no triangles.
TEST(ViewFormats, ColoursAndDrawModes)
{
    const std::string dir = vt::scratch_dir("view-colours");
    const std::string vertex_colours =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n"
        "0 0 0 0 0 255\n1 0 0 0 0 255\n0 1 0 0 0 255\n3 0 1 2\n";
    write_file(dir + "/blue.ply", vertex_colours);
    write_file(dir + "/green.mtl", "newmtl leaf\nKd 0 1 0\n");
    write_file(dir + "/green.obj", "mtllib green.mtl\nusemtl leaf\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    write_file(dir + "/grey.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    write_file(dir + "/cloud.ply",
               "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
               "end_header\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n");
    write_file(dir + "/lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2\nl 2 3\n");
    struct Case {
        const char* file;
        std::vector<std::string> options;
        const char* summary;  // after "vorn-view: FILE: "
        vt::rgb colour;       // the only colour besides the background, unlit
        int min_pixels;
        int max_pixels;
    };
    // Seen face-on, a triangle is lit at 0.2 + 0.2 + cos 45 degrees of its
    // colour: compared unlit here (lighting is switched off by the point and
    // line modes), lit triangles are checked by hue alone.
    const std::vector<Case> cases = {
        {"blue.ply", {}, "3 vertices, 1 triangle", {0, 0, 255}, 10000, 640 * 480},
        {"green.obj", {}, "3 vertices, 1 triangle", {0, 255, 0}, 10000, 640 * 480},
        {"grey.obj", {}, "3 vertices, 1 triangle", {255, 255, 255}, 10000, 640 * 480},
        // Points of the default size for their count: 3 in 640 x 480 are
        // 8-pixel squares, as are 4.
        {"grey.obj", {"--points"}, "3 points", {204, 204, 204}, 3 * 64, 3 * 64},
        {"grey.obj", {"--wireframe"}, "3 vertices, 1 triangle", {204, 204, 204}, 300, 3000},
        {"cloud.ply", {}, "4 points", {204, 204, 204}, 4 * 64, 4 * 64},
        {"lines.obj", {}, "3 vertices, 2 lines", {204, 204, 204}, 300, 1500},
    };
    for (const Case& c : cases) {
        const std::string png = dir + "/" + c.file + std::to_string(&c - &cases[0]) + ".png";
        std::vector<std::string> args = {dir + "/" + c.file, "-o", png};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const vt::Outcome o = view_run(args);
        ASSERT_EQ(o.status, 0) << c.file << ": " << o.err;
        EXPECT_NE(o.err.find(std::string(c.file) + ": " + c.summary + ", loaded in"), std::string::npos)
            << c.file << ": " << o.err;
        const Frame f = vt::load_png(png);
        ASSERT_FALSE(f.empty()) << c.file;
        int match = 0, other = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const vt::rgb p = f.at(x, y);
                if (is_background(p))
                    continue;
                // Lit triangles: the same hue, some brightness.
                const bool same_hue = c.colour.r == 255 && c.colour.g == 255
                                          ? p.r == p.g && p.g == p.b
                                          : (p.r > 0) == (c.colour.r > 0) && (p.g > 0) == (c.colour.g > 0) &&
                                                (p.b > 0) == (c.colour.b > 0);
                const bool exact = vt::near(p, c.colour, 0);
                ((c.min_pixels >= 10000 ? same_hue : exact) ? match : other)++;
            }
        const std::string name = std::string(c.file) + (c.options.empty() ? "" : c.options[0]);
        EXPECT_GE(match, c.min_pixels) << name << "; see " << vt::keep(f, name);
        EXPECT_LE(match, c.max_pixels) << name << "; see " << vt::keep(f, name);
        EXPECT_EQ(other, 0) << name << "; see " << vt::keep(f, name);
    }
}

// Point clouds: LAS, XYZ text, and colour by value. Points are single
// pixels in exactly their colour.
TEST(ViewPointClouds, LasXyzAndColourBy)
{
    const std::string dir = vt::scratch_dir("view-clouds");
    write_file(dir + "/scan.las", vt::las_file(3, 2));
    write_file(dir + "/scan.xyz", "0 0 0 10\n1 0 0 30\n0 1 0 20\n");
    write_file(dir + "/scan.laz", vt::las_file(3, 2));
    auto pixels = [](const Frame& f) {
        std::vector<vt::rgb> lit;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (!is_black(f.at(x, y)))
                    lit.push_back(f.at(x, y));
        return lit;
    };
    auto has = [](const std::vector<vt::rgb>& lit, vt::rgb c) {
        return std::count_if(lit.begin(), lit.end(), [c](const vt::rgb& p) { return vt::near(p, c, 1); });
    };
    struct Case {
        const char* file;
        std::vector<std::string> options;
        std::string summary;             // after "NAME: 3 points, loaded in X s"
        std::vector<vt::rgb> colours;    // one pixel each
        std::size_t lit;                 // pixels that are not black
    };
    const std::vector<Case> cases = {
        // Its RGB, at survey coordinates: what was subtracted is said (the
        // centre of the points, as the file's y bounds stop short of them).
        {"scan.las", {}, ", LAS 1.2 point format 3, a survey offset of (500001, 4000002, 102) taken off the coordinates",
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 128}}, 3},
        // Viridis at 0, 0.5 and 1: #440154, #21918c, #fde725.
        {"scan.xyz", {"--color-by", "intensity"},
         ", XYZ text, columns x y z intensity, coloured by intensity from 10 to 30 (viridis)",
         {{0x44, 0x01, 0x54}, {0x21, 0x91, 0x8c}, {0xfd, 0xe7, 0x25}}, 3},
        {"scan.las", {"-c", "classification", "--colormap", "gray"},
         ", LAS 1.2 point format 3, a survey offset of (500001, 4000002, 102) taken off the coordinates, coloured by "
         "classification from 2 to 4 (gray)",
         {{128, 128, 128}, {255, 255, 255}}, 2},  // and one black
        // x in the file's own coordinates, to the millimetre the file
        // holds; turbo's ends.
        {"scan.las", {"-c", "x", "--colormap", "turbo"},
         ", LAS 1.2 point format 3, a survey offset of (500001, 4000002, 102) taken off the coordinates, coloured by x "
         "from 500000.001 to 500002.001 (turbo)",
         {{48, 18, 59}, {122, 4, 3}}, 3},
    };
    for (const Case& c : cases) {
        const std::string png = dir + "/" + c.file + std::to_string(&c - &cases[0]) + ".png";
        // One pixel a point on black: the points are counted (no colour bar).
        std::vector<std::string> args = {dir + "/" + c.file, "-o", png, "-s", "160x120", "--background", "0,0,0",
                                         "--point-size", "1", "--no-legend"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const vt::Outcome o = view_run(args);
        ASSERT_EQ(o.status, 0) << c.file << ": " << o.err;
        const std::string prefix = std::string("vorn-view: ") + c.file + ": 3 points, loaded in ";
        ASSERT_EQ(o.err.compare(0, prefix.size(), prefix), 0) << o.err;
        EXPECT_EQ(o.err.substr(o.err.find(" s,") + 2), c.summary + "\n") << o.err;
        const std::vector<vt::rgb> lit = pixels(vt::load_png(png));
        EXPECT_EQ(lit.size(), c.lit) << c.file << ": " << o.err;
        for (const vt::rgb& colour : c.colours)
            EXPECT_GE(has(lit, colour), 1) << c.file << ": no pixel of " << int(colour.r) << "," << int(colour.g) << ","
                                           << int(colour.b);
    }
    // A value the file lacks: the names it has. LAZ: how to turn it into LAS.
    const vt::Outcome nope = view_run({dir + "/scan.las", "-o", dir + "/nope.png", "--color-by", "height"});
    EXPECT_EQ(nope.status, 1);
    EXPECT_EQ(nope.err, "vorn-view: " + dir + "/scan.las: no value named 'height'; it has x, y, z, intensity, return, "
                        "returns, classification, user_data, point_source_id, gps_time\n");
    const vt::Outcome laz = view_run({dir + "/scan.laz", "-o", dir + "/laz.png"});
    EXPECT_EQ(laz.status, 1);
    EXPECT_EQ(laz.err, "vorn-view: " + dir + "/scan.laz: LAZ (compressed LAS) is not read here; 'laszip -i FILE -o "
                       "FILE.las' or 'pdal translate FILE FILE.las' turns it into LAS\n");
    const vt::Outcome jet = view_run({dir + "/scan.xyz", "-o", dir + "/jet.png", "-c", "x", "--colormap", "jet"});
    EXPECT_EQ(jet.status, 2) << jet.err;
    EXPECT_EQ(lines(jet.err).size(), 2U) << jet.err;
    EXPECT_FALSE(exists(dir + "/nope.png") || exists(dir + "/laz.png") || exists(dir + "/jet.png"));
}

// --output draws offscreen and needs no display server: with DISPLAY naming
// one that never answers, the picture is made as with no DISPLAY, nothing
// is said, and nothing connected to the display.
TEST(ViewOutput, NeverConnectsToTheDisplayServer)
{
    const std::string dir = vt::scratch_dir("view-no-x");
    write_file(dir + "/three.xyz", "0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n");
    const vt::Outcome alone = view_run({dir + "/three.xyz", "-o", dir + "/alone.png", "-s", "160x120", "-q"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    vt::SilentDisplay x;
    ASSERT_TRUE(x.listening());
    const vt::Outcome o = vt::run({vt::view_program(), dir + "/three.xyz", "-o", dir + "/x.png", "-s", "160x120", "-q"},
                                  {{"DISPLAY", x.name()}, {"WAYLAND_DISPLAY", ""}}, 60);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(x.connections(), 0) << "vorn-view connected to DISPLAY=" << x.name();
    const Frame want = vt::load_png(dir + "/alone.png");
    const Frame got = vt::load_png(dir + "/x.png");
    ASSERT_FALSE(want.empty() || got.empty());
    EXPECT_TRUE(got.pixels == want.pixels) << "see " << dir;
}

// ---------------------------------------------------------------------------
// The summary line: the file's own counts, in the words a person writes;
// what was taken off the coordinates; the range --color-by spans, or the
// one value it found; the columns an XYZ file was read as; the point size
// chosen.

// The run's one line on standard error without "vorn-view: NAME: ", its
// load time as T.
std::string summary_of(const vt::Outcome& o, const std::string& name)
{
    const std::string head = "vorn-view: " + name + ": ";
    std::string line = o.err;
    if (line.compare(0, head.size(), head) != 0 || lines(line).size() != 1)
        return "not one summary line: " + line;
    line = line.substr(head.size(), line.size() - head.size() - 1);
    const std::size_t at = line.find("loaded in ");
    const std::size_t end = at == std::string::npos ? at : line.find(" s", at);
    return end == std::string::npos ? line : line.replace(at + 10, end - at - 10, "T");
}

TEST(ViewSummary, SaysWhatWasLoaded)
{
    const std::string dir = vt::scratch_dir("view-summary");
    write_file(dir + "/two.mtl", "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n");
    std::string some;   // 1,234 points: 8-pixel squares in 640 x 480
    std::string dense;  // 250,000: single pixels
    for (int i = 0; i < 250000; ++i)
        (i < 1234 ? some : dense) += std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
    dense += some;
    const std::string seven = "0 0 0 7 255 0 0\n1 0 0 7 0 255 0\n0 1 0 7 0 0 255\n";
    struct Case {
        const char* file;
        std::string text;
        std::vector<std::string> options;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {"one.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {}, "3 vertices, 1 triangle, loaded in T s"},
        // Two meshes for two materials, sharing two vertices: the file's
        // four, not the loader's six corners.
        {"two.obj", "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl red\nf 1 2 3\nusemtl green\nf 1 3 4\n",
         {}, "4 vertices, 2 triangles, loaded in T s"},
        {"line.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n", {}, "2 vertices, 1 line, loaded in T s"},
        {"dot.xyz", "5 5 5\n", {}, "1 point, loaded in T s, XYZ text, columns x y z, points 8 px"},
        {"some.xyz", some, {}, "1,234 points, loaded in T s, XYZ text, columns x y z, points 8 px"},
        {"dense.xyz", dense, {}, "250,000 points, loaded in T s, XYZ text, columns x y z, points 1 px"},
        {"some.xyz", some, {"--point-size", "3"}, "1,234 points, loaded in T s, XYZ text, columns x y z"},
        // Seven columns are taken as x y z intensity r g b unless named.
        {"seven.xyz", seven, {"-c", "intensity"},
         "3 points, loaded in T s, XYZ text, columns x y z intensity r g b, intensity is 7 at every point, points 8 px"},
        {"seven.xyz", seven, {"--columns", "X,Y,Z,Red,G,B,I", "-c", "intensity"},
         "3 points, loaded in T s, XYZ text, columns x y z r g b intensity, coloured by intensity from 0 to 255 "
         "(viridis), points 8 px"},
        {"seven.xyz", seven, {"--columns", "z,-,x,_,heat,y,-", "-c", "heat"},
         "3 points, loaded in T s, XYZ text, columns z - x - heat y -, coloured by heat from 0 to 255 (viridis), "
         "points 8 px"},
        {"one.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {"-c", "z"},
         "3 vertices, 1 triangle, loaded in T s, z is 0 at every vertex"},
        // Ranges with the digits that tell their ends apart.
        {"survey.xyz", "500000.25 10 0\n500001.75 20 0\n500000.5 30 0\n", {"-c", "x"},
         "3 points, loaded in T s, XYZ text, columns x y z, a survey offset of (500000, 0, 0) taken off the "
         "coordinates, coloured by x from 500000.25 to 500001.75 (viridis), points 8 px"},
        {"big.xyz", "0 0 0 123456789\n1 0 0 123456900\n0 1 0 123456850\n", {"-c", "intensity"},
         "3 points, loaded in T s, XYZ text, columns x y z intensity, coloured by intensity from 123456792 to "
         "123456896 (viridis), points 8 px"},  // as floats
        {"small.xyz", "0 0 0 0.001\n1 0 0 0.0025\n0 1 0 0.002\n", {"-c", "intensity"},
         "3 points, loaded in T s, XYZ text, columns x y z intensity, coloured by intensity from 0.001 to 0.0025 "
         "(viridis), points 8 px"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.file;
        write_file(path, c.text);
        std::vector<std::string> args = {path, "-o", dir + "/summary.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const vt::Outcome o = view_run(args);
        ASSERT_EQ(o.status, 0) << c.file << ": " << o.err;
        EXPECT_EQ(summary_of(o, c.file), c.summary) << c.file;
    }
}

// A headerless XYZ file of seven columns that are x y z r g b intensity:
// read as the guess takes them, its colours are wrong; --columns names them,
// and a count that does not match the lines is the file's fault.
TEST(ViewSummary, ColumnsNameTheLayout)
{
    const std::string dir = vt::scratch_dir("view-columns");
    const std::string file = dir + "/rgbi.xyz";
    write_file(file, "0 0 0 255 0 0 9\n1 0 0 0 255 0 9\n0 1 0 0 0 255 9\n");
    struct Case {
        std::vector<std::string> options;
        std::vector<vt::rgb> colours;  // of the three points, in any order
    };
    const std::vector<Case> cases = {
        {{}, {{0, 0, 9}, {255, 0, 9}, {0, 255, 9}}},  // intensity 255, 0, 0, and the wrong colours
        {{"--columns", "x,y,z,r,g,b,i"}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
        {{"--columns", "x,y,z,red,green,blue,-"}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
        {{"--columns", "y,x,z,-,-,-,-"}, {{204, 204, 204}, {204, 204, 204}, {204, 204, 204}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {file, "-o", dir + "/c.png", "-s", "160x120", "--background", "0,0,0",
                                         "--point-size", "1", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const vt::Outcome o = view_run(args);
        const std::string name = c.options.empty() ? "guessed" : c.options[1];
        ASSERT_EQ(o.status, 0) << name << ": " << o.err;
        const Frame f = vt::load_png(dir + "/c.png");
        std::vector<vt::rgb> lit;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (!is_black(f.at(x, y)))
                    lit.push_back(f.at(x, y));
        ASSERT_EQ(lit.size(), 3U) << name << "; see " << vt::keep(f, "columns");
        for (const vt::rgb& colour : c.colours)
            EXPECT_EQ(std::count_if(lit.begin(), lit.end(), [&](const vt::rgb& p) { return vt::near(p, colour, 1); }),
                      std::count_if(c.colours.begin(), c.colours.end(),
                                    [&](const vt::rgb& p) { return vt::near(p, colour, 0); }))
                << name << ": " << int(colour.r) << "," << int(colour.g) << "," << int(colour.b);
    }
    // Names for other columns than the lines hold: one line, status 1.
    for (const char* columns : {"x,y,z,r,g,b", "x,y,z,r,g,b,i,-"}) {
        const vt::Outcome o = view_run({file, "-o", dir + "/bad.png", "--columns", columns});
        EXPECT_EQ(o.status, 1) << columns;
        EXPECT_EQ(o.err, "vorn-view: " + file + ": line 1 holds 7 numbers, not the " +
                             std::to_string(std::count(columns, columns + std::strlen(columns), ',') + 1) +
                             " columns --columns names\n");
        EXPECT_FALSE(exists(dir + "/bad.png"));
    }
}

// ---------------------------------------------------------------------------
// Bad files: one line naming the file and the reason, status 1, no picture,
// no crash and no hang.

// A PLY header that does not end, longer than 64 KB: Open Asset Import
// spun on it; the header check and the PLY reader refuse it.
std::string unended_ply()
{
    std::string ply = "ply\nformat ascii 1.0\n";
    while (ply.size() < 80000)
        ply += "comment a long header\n";
    return ply + "element vertex 8\nproperty fl";
}

// A Valve SMD file whose node list does not end: Open Asset Import 5.2
// spins on it until its processor time is up.
const std::string spinning_smd = "version 1\nnodes\n0 \"a\" -1\n";

TEST(ViewBadFiles, OneLineAndStatusOne)
{
    const std::string dir = vt::scratch_dir("view-bad");
    const std::string cube_binary = read_file(assimp + "PLY/cube_binary.ply");
    const std::string cube_off = read_file(assimp + "OFF/Cube.off");
    ASSERT_FALSE(cube_binary.empty() || cube_off.empty()) << "assimp-testmodels is missing";
    std::string huge_stl(80, ' ');
    put(huge_stl, uint32_t(0xfffffff0));
    huge_stl += std::string(50, '\0');
    std::string random(3000, '\0');
    uint32_t seed = 12345;
    for (char& ch : random) {
        seed = seed * 1103515245 + 12345;
        ch = char(seed >> 24);
    }

    struct Case {
        const char* name;     // the file's name in the folder
        std::string bytes;    // its contents ("" with `make` false: not made)
        bool make;
        const char* reason;   // a part of the reason
    };
    const std::string ply_xyz = "property float x\nproperty float y\nproperty float z\n";
    const std::vector<Case> cases = {
        {"missing.obj", "", false, "No such file or directory"},
        {"empty.obj", "", true, "empty file"},
        {"random.bin", random, true, "unknown format"},
        {"notes.txt", "just some text\nwith two lines\n", true, "unknown format"},
        {"garbage.obj", "hello world, not a mesh at all\n", true, "no vertices"},
        // Truncated: the header claims more than the file holds.
        {"short.ply", cube_binary.substr(0, cube_binary.find("end_header") - 10), true, "no end_header"},
        {"short_data.ply", cube_binary.substr(0, cube_binary.find("end_header") + 30), true,
         "the header claims 8 elements of 'vertex'"},
        {"short.off", "OFF\n3 1 0\n0 0 0\n1 0", true, "the header claims 3 vertices"},
        // Truncated inside the faces (Open Asset Import crashed on it), and
        // where that loader itself crashes (segmentation fault) or stops at
        // one of its internal checks (abort).
        {"cut.ply", cube_binary.substr(0, 332), true, "the file ends inside face 3 of 12"},
        {"cut.off", cube_off.substr(0, 236), true, "the loader crashed on it"},
        {"unended.ply", unended_ply(), true, "the header has no end_header line"},
        // The loader would loop for ever; its processor time ends it (3 s
        // for a file under a megabyte).
        {"spin.smd", spinning_smd, true, "the loader gave up after 3 s"},
        {"broken.glb", std::string("glTF\2\0\0\0\xff\0\0\0", 12) + "{\"asset\":", true, "unknown format"},
        // Nothing to draw.
        {"novertices.ply", "ply\nformat ascii 1.0\nelement vertex 0\n" + ply_xyz + "end_header\n", true,
         "no vertices"},
        {"faces_only.obj", "# faces that name no vertex\nf 1 2 3\n", true, "vertex index out of range"},
        {"nan.obj", "v nan nan nan\nv inf 0 0\nv 0 -inf 0\nf 1 2 3\n", true, "no vertex has finite coordinates"},
        // Absurd counts: refused before the loader sets memory aside for them.
        {"huge.ply", "ply\nformat ascii 1.0\nelement vertex 4000000000\n" + ply_xyz + "end_header\n0 0 0\n", true,
         "the header claims 4000000000 elements of 'vertex'"},
        {"huge_binary.ply",
         "ply\nformat binary_little_endian 1.0\nelement vertex 3\n" + ply_xyz +
             "element face 3000000000\nproperty list uchar int vertex_indices\nend_header\n" +
             std::string(40, '\0'),
         true, "the header claims 3000000000 elements of 'face'"},
        {"huge.off", "OFF\n3 4000000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", true,
         "the header claims 4000000000 faces"},
        {"huge_count.off", "OFF\n99999999999999999999999 1 0\n0 0 0\n", true, "the header claims"},
        {"huge.stl", huge_stl, true, "cannot read it"},
        {"huge_index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4000000000\n", true, "vertex index out of range"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        if (c.make)
            write_file(path, c.bytes);
        const std::string png = path + ".png";
        const vt::Outcome o = view_run({path, "--output", png});
        EXPECT_FALSE(o.timed_out) << c.name;
        EXPECT_EQ(o.status, 1) << c.name << ": " << o.err;
        const std::vector<std::string> err = lines(o.err);
        ASSERT_EQ(err.size(), 1U) << c.name << ": " << o.err;
        const std::string prefix = "vorn-view: " + path + ": ";
        EXPECT_EQ(err[0].compare(0, prefix.size(), prefix), 0) << err[0];
        EXPECT_NE(err[0].find(c.reason), std::string::npos) << c.name << ": " << err[0];
        EXPECT_TRUE(o.out.empty()) << c.name << ": " << o.out;
        EXPECT_FALSE(exists(png)) << c.name;
    }

    // Folders and paths through a file are not files to read.
    const vt::Outcome folder = view_run({dir, "-o", dir + "/folder.png"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "vorn-view: " + dir + ": Is a directory\n");
    const vt::Outcome through = view_run({dir + "/empty.obj/x.obj", "-o", dir + "/through.png"});
    EXPECT_EQ(through.status, 1);
    EXPECT_EQ(through.err, "vorn-view: " + dir + "/empty.obj/x.obj: Not a directory\n");
}

// The loader's child, while it works on a file (stopped here, so that the
// load cannot end first): stopped by Control-C (a signal to it alone here),
// the viewer says the load was interrupted, not that the file is damaged;
// and it ends within half a second when the viewer is killed, rather than
// going on for the rest of its time (a loader that spins writes nothing, so
// no broken pipe stops it).
TEST(ViewBadFiles, TheLoaderEndsWithTheViewer)
{
    const std::string dir = vt::scratch_dir("view-loader");
    const std::string file = dir + "/spin.smd";
    write_file(file, spinning_smd);
    // $0 vorn-view, $1 the file, $2 the picture, $3 the signal for the
    // viewer's child (INT) or for the viewer itself (KILL). Prints the
    // viewer's messages and status, then "gone" or "left" for the child.
    const std::string script = vt::loader_functions() + R"(
"$0" "$1" -o "$2" 2>&1 & viewer=$!
find_loader "$viewer" || { echo "no loader"; exit 1; }
# Until the child has put back the default action for Control-C (it starts
# with the viewer's handlers).
for i in $(seq 200); do
    caught=$(sed -n 's/^SigCgt:[[:space:]]*//p' /proc/$loader/status 2>/dev/null)
    [ -n "$caught" ] && [ $(( 0x$caught & 2 )) = 0 ] && break
    sleep 0.02
done
kill -STOP "$loader"
if [ "$3" = INT ]; then kill -INT "$loader"; kill -CONT "$loader"; else kill -KILL "$viewer"; fi
wait "$viewer"; echo "status $?"
loader_fate
)";
    struct Case {
        const char* signal;
        std::string out;
    };
    const Case cases[] = {
        {"INT", "vorn-view: " + file + ": loading was interrupted (Interrupt)\nstatus 1\ngone\n"},
        {"KILL", "status 137\ngone\n"},
    };
    for (const Case& c : cases) {
        const vt::Outcome o = vt::run({"/bin/sh", "-c", script, program(), file, dir + "/out.png", c.signal},
                                      no_display, 30);
        EXPECT_EQ(o.status, 0) << c.signal << ": " << o.err;
        EXPECT_EQ(o.out, c.out) << c.signal;
        EXPECT_FALSE(exists(dir + "/out.png")) << c.signal;
    }
}

// Coordinates that are NaN or infinite: those vertices are left out of the
// fit (a line says how many), the rest is drawn fitted.
TEST(ViewBadFiles, NonFiniteVerticesAreLeftOutOfTheFit)
{
    const std::string dir = vt::scratch_dir("view-nan");
    write_file(dir + "/nan.obj",
               "v 0 0 0\nv 100 0 0\nv 0 100 0\nv nan 1 0\nv 0 inf 0\nf 1 2 3\nf 1 2 4\nf 1 5 3\n");
    const vt::Outcome o = view_run({dir + "/nan.obj", "-o", dir + "/nan.png"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> err = lines(o.err);
    ASSERT_EQ(err.size(), 2U) << o.err;
    EXPECT_EQ(err[0], "vorn-view: " + dir + "/nan.obj: 2 vertices with coordinates that are not finite, left out of "
                      "the fit");
    EXPECT_EQ(summary(o.err).triangles, 3);
    expect_fitted(vt::load_png(dir + "/nan.png"), "nan", 0.5);
}

// ---------------------------------------------------------------------------
// The command line: CLI11's help, version and errors; nothing on standard
// output unless asked.

TEST(ViewOptions, HelpVersionErrorsAndQuiet)
{
    const vt::Outcome help = view_run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"FILE", "--output", "--size", "--turn", "--points", "--wireframe", "--quiet",
                               "--flat", "--point-size", "--background", "--up", "--color-by", "--columns",
                               "--colormap", "--budget", "--version", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << " missing from --help:\n" << help.out;
    EXPECT_NE(help.out.find("\nExit status: 0 once the model is shown or its picture written, 1 when the file cannot "
                            "be shown or the picture cannot be written, 2 for a wrong command line.\n"),
              std::string::npos)
        << help.out;
    const vt::Outcome version = view_run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.compare(0, 10, "vorn-view "), 0) << version.out;

    const std::string dir = vt::scratch_dir("view-options");
    write_file(dir + "/t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string file = dir + "/t.obj";
    const std::vector<std::vector<std::string>> bad = {
        {},                                      // no file
        {file, "--size", "640"},                 // not WxH
        {file, "--size", "0x480"},               // no pixels
        {file, "--size", "99999x480"},           // too big
        {file, "--turn", "30"},                  // one angle
        {file, "--turn", "a,b"},                 // not numbers
        {file, "--points", "--wireframe"},       // both
        {file, "--budget", "-1"},                // a count
        {file, "--budget", "1e6"},
        {file, "--nonsense"},
        {file, "--up", "w"},                     // no such axis
        {file, "--point-size", "0"},             // below a pixel
        {file, "--background", "256,0,0"},       // past 255
        {file, "--background", "#12345"},        // too short
        {file, "--colormap", "jet"},             // no such map
        {file, "--timeout", "0"},                // no time
        {file, "--view", "1,2,3"},               // not 16 numbers
        {file, "--columns", "x,y"},              // no z
        {file, "--columns", "x,y,z,x"},          // x twice
        {file, "--columns", "x,y,z,r,g"},        // no b
        {file, "--columns", "x,y,,z"},           // a name missing
        {file, "--columns", "x,y,z,4"},          // no name
        {file, "-o"},                            // no value
        {"--points"},                            // no file, a flag
    };
    for (const auto& args : bad) {
        std::string line;
        for (const auto& a : args)
            line += " " + a;
        const vt::Outcome o = view_run(args);
        EXPECT_EQ(o.status, 2) << line << ": " << o.err;
        EXPECT_TRUE(o.out.empty()) << line;
        EXPECT_EQ(o.err.compare(0, 11, "vorn-view: "), 0) << line << ": " << o.err;
        EXPECT_EQ(lines(o.err).size(), 2U) << line << ": " << o.err;  // the error, and where help is
    }

    // --quiet: nothing at all on either stream; a size and a negative turn.
    const vt::Outcome quiet = view_run({file, "-q", "-o", dir + "/q.png", "-s", "200x100", "-t", "-20,-30"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
    const Frame f = vt::load_png(dir + "/q.png");
    EXPECT_EQ(f.width, 200);
    EXPECT_EQ(f.height, 100);
    // Two files are one picture, with a summary line each (more in
    // test_view_files.cpp).
    const vt::Outcome two = view_run({file, file, "-o", dir + "/two.png"});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(lines(two.err).size(), 2U) << two.err;

    // Progress while loading, only on a terminal (here a pseudo-terminal
    // from script(1)): one line rewritten in place up to 100%, then cleared
    // for the summary. The runs above, on pipes, show none.
    const vt::Outcome tty = vt::run({"script", "-qec", program() + " " + file + " -o " + dir + "/tty.png", "/dev/null"},
                                    no_display, 60);
    EXPECT_EQ(tty.status, 0) << tty.out;
    EXPECT_NE(tty.out.find("\rvorn-view: loading t.obj: 100%\r\033[Kvorn-view: t.obj: 3 vertices, 1 triangle,"),
              std::string::npos)
        << tty.out;
    // The picture asked for on standard output, and that is the terminal:
    // a wrong command line too.
    const vt::Outcome to_tty =
        vt::run({"script", "-qec", program() + " " + file + " -o -", "/dev/null"}, no_display, 60);
    EXPECT_EQ(to_tty.status, 2) << to_tty.out;
    EXPECT_NE(to_tty.out.find("vorn-view: --output -: standard output is a terminal"), std::string::npos) << to_tty.out;

    // A file of 8 MB or more: the program starts itself again (with huge
    // pages for malloc) and goes on with the same arguments.
    std::string big = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n# ";
    big.append(std::size_t(8) << 20, 'x');
    write_file(dir + "/big.obj", big + "\n");
    const vt::Outcome restarted = view_run({dir + "/big.obj", "-o", dir + "/big.png", "-s", "200x100"});
    EXPECT_EQ(restarted.status, 0) << restarted.err;
    EXPECT_EQ(summary(restarted.err).triangles, 1) << restarted.err;
    EXPECT_EQ(lines(restarted.err).size(), 1U) << restarted.err;
    EXPECT_EQ(vt::load_png(dir + "/big.png").width, 200);

    // A picture that cannot be written: save_png's line, status 1.
    const vt::Outcome unwritable = view_run({file, "-q", "-o", dir + "/no/such/folder.png"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(lines(unwritable.err).size(), 1U) << unwritable.err;
    EXPECT_NE(unwritable.err.find(dir + "/no/such/folder.png"), std::string::npos) << unwritable.err;
}

// ---------------------------------------------------------------------------
// How it looks: which way is up, smooth shading, the point size and the
// background.

TEST(Look, OptionValues)
{
    struct UpCase {
        const char* text;
        bool ok;
        int axis, sign;
    };
    for (const UpCase& c : std::vector<UpCase>{{"x", true, 0, 1}, {"-y", true, 1, -1}, {"+z", true, 2, 1},
                                               {"-z", true, 2, -1}, {"w", false, 0, 0}, {"", false, 0, 0},
                                               {"--x", false, 0, 0}, {"xy", false, 0, 0}}) {
        view::Up up;
        EXPECT_EQ(view::parse_up(c.text, up), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(up.axis, c.axis) << c.text;
            EXPECT_EQ(up.sign, c.sign) << c.text;
        }
    }
    struct ColourCase {
        const char* text;
        bool ok;
        int r, g, b;
    };
    for (const ColourCase& c : std::vector<ColourCase>{{"0,0,0", true, 0, 0, 0}, {"255,128,7", true, 255, 128, 7},
                                                       {"#0A14ff", true, 10, 20, 255}, {"256,0,0", false, 0, 0, 0},
                                                       {"1,2", false, 0, 0, 0}, {"1,2,3,4", false, 0, 0, 0},
                                                       {"-1,2,3", false, 0, 0, 0}, {"#12345", false, 0, 0, 0},
                                                       {"#12345g", false, 0, 0, 0}, {",,", false, 0, 0, 0}}) {
        float rgb[3] = {-1, -1, -1};
        EXPECT_EQ(view::parse_colour(c.text, rgb), c.ok) << c.text;
        if (c.ok) {
            EXPECT_FLOAT_EQ(rgb[0] * 255, float(c.r)) << c.text;
            EXPECT_FLOAT_EQ(rgb[1] * 255, float(c.g)) << c.text;
            EXPECT_FLOAT_EQ(rgb[2] * 255, float(c.b)) << c.text;
        }
    }
    // About the points' spacing over half the window, 1 to 8 pixels.
    EXPECT_EQ(view::default_point_size(10000, 640, 480), 4.0f);
    EXPECT_EQ(view::default_point_size(640 * 480 / 2, 640, 480), 1.0f);
    EXPECT_EQ(view::default_point_size(20000000, 640, 480), 1.0f);
    EXPECT_EQ(view::default_point_size(3, 640, 480), 8.0f);
    EXPECT_EQ(view::default_point_size(0, 640, 480), 1.0f);
}

// Turning: the axis asked for ends up along +y, the others keep a
// right-handed frame.
TEST(Look, TurnUpPutsTheAxisUp)
{
    const std::vector<float> axes = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int axis = 0; axis < 3; ++axis)
        for (int sign : {1, -1}) {
            std::vector<float> v = axes;
            view::turn_up(v, {axis, sign});
            const float up[3] = {sign * v[3 * axis], sign * v[3 * axis + 1], sign * v[3 * axis + 2]};
            EXPECT_EQ(up[0], 0.0f) << axis << " " << sign;
            EXPECT_EQ(up[1], 1.0f) << axis << " " << sign;
            EXPECT_EQ(up[2], 0.0f) << axis << " " << sign;
            // x' cross y' is z'.
            const float* x = &v[0];
            const float* y = &v[3];
            const float* z = &v[6];
            EXPECT_EQ(x[1] * y[2] - x[2] * y[1], z[0]);
            EXPECT_EQ(x[2] * y[0] - x[0] * y[2], z[1]);
            EXPECT_EQ(x[0] * y[1] - x[1] * y[0], z[2]);
        }
}

// Loose triangles (corners of their own) are joined where position and
// colour are equal, except across a crease: two triangles folded along a
// shared edge share its two vertices up to 60 degrees, not beyond.
TEST(Look, ShareVerticesUpToTheCrease)
{
    struct Case {
        double fold;  // degrees between the two faces' normals
        std::size_t vertices;
        bool shared;
    };
    for (const Case& c : std::vector<Case>{{0, 4, true}, {30, 4, true}, {59, 4, true}, {61, 6, false}, {90, 6, false},
                                           {150, 6, false}}) {
        const float y = float(-std::cos(c.fold * pi / 180)), z = float(std::sin(c.fold * pi / 180));
        view::Mesh m;
        m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0,  1, 0, 0, 0, 0, 0, 0, y, z};
        m.colors.assign(18, 0.5f);
        m.indices = {0, 1, 2, 3, 4, 5};
        m.mode = vorn::DRAW_TRIANGLES;
        view::share_vertices(m, 60);
        EXPECT_EQ(m.vertices.size(), 3 * c.vertices) << "fold " << c.fold;
        EXPECT_EQ(m.colors.size(), m.vertices.size()) << "fold " << c.fold;
        ASSERT_EQ(m.indices.size(), 6U);
        // Each corner keeps its position.
        const std::vector<float> corner = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, y, z};
        for (std::size_t k = 0; k < 6; ++k)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(m.vertices[3 * m.indices[k] + j], corner[3 * k + j]) << "fold " << c.fold << " corner " << k;
        const bool shared = m.indices[0] == m.indices[4] && m.indices[1] == m.indices[3];
        EXPECT_EQ(shared, c.shared) << "fold " << c.fold;
    }

    // Equal positions in other colours stay apart; indices naming no vertex
    // stay as they are.
    view::Mesh m;
    m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0,  0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.colors = {0, 0, 0, 0, 0, 0, 0, 0, 0,  1, 0, 0, 0, 0, 0, 0, 0, 0};
    m.indices = {0, 1, 2, 3, 4, 5, 97, 98, 99};
    view::share_vertices(m, 60);
    EXPECT_EQ(m.indices, (std::vector<unsigned>{0, 1, 2, 3, 1, 2, 97, 98, 99}));
    EXPECT_EQ(m.vertices.size(), 12U);
    EXPECT_EQ(m.colors[9], 1.0f);

    // Many different vertices (the join's table grows as it fills), the
    // last a copy of vertex 5: only that one goes.
    view::Mesh many;
    for (int k = 0; k < 5000; ++k)
        many.vertices.insert(many.vertices.end(), {float(k), float(k % 7), 0});
    many.vertices.insert(many.vertices.end(), {5, 5, 0});
    many.colors.assign(many.vertices.size(), 0.25f);
    many.indices = {4999, 5000, 7};
    const std::vector<float> before(many.vertices.begin(), many.vertices.end() - 3);
    view::share_vertices(many, 60);
    EXPECT_EQ(many.vertices, before);
    EXPECT_EQ(many.indices, (std::vector<unsigned>{4999, 5, 7}));
}

// Six points of the axes' colours at +-1 on each: the top of the picture
// shows the axis that --up names, the bottom its opposite. A PLY file
// states no axis: y is up.
std::string axes_ply()
{
    return "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n"
           "1 0 0 255 0 0\n-1 0 0 0 255 255\n0 1 0 0 255 0\n0 -1 0 255 0 255\n"
           "0 0 1 0 0 255\n0 0 -1 255 255 0\n";
}

// The colour of the highest and of the lowest pixel that is not background.
std::pair<vt::rgb, vt::rgb> top_and_bottom(const Frame& f)
{
    const Extent e = extent(f);
    std::pair<vt::rgb, vt::rgb> out = {background, background};
    for (int x = 0; x < f.width; ++x) {
        if (!is_background(f.at(x, e.top)))
            out.first = f.at(x, e.top);
        if (!is_background(f.at(x, e.bottom)))
            out.second = f.at(x, e.bottom);
    }
    return out;
}

TEST(Look, UpAxisOfTheOptionAndOfTheFile)
{
    const std::string dir = vt::scratch_dir("view-up");
    write_file(dir + "/axes.ply", axes_ply());
    const vt::rgb red = {255, 0, 0}, cyan = {0, 255, 255}, green = {0, 255, 0}, magenta = {255, 0, 255},
                  blue = {0, 0, 255}, yellow = {255, 255, 0};
    struct Case {
        const char* up;  // "": no option
        vt::rgb top, bottom;
    };
    const std::vector<Case> cases = {{"", green, magenta}, {"y", green, magenta}, {"-y", magenta, green},
                                     {"x", red, cyan},     {"-x", cyan, red},     {"z", blue, yellow},
                                     {"-z", yellow, blue}};
    for (const Case& c : cases) {
        const std::string png = dir + "/axes" + c.up + ".png";
        std::vector<std::string> args = {dir + "/axes.ply", "-o", png, "-q", "--point-size", "5", "-s", "200x200"};
        if (*c.up) {
            args.push_back("--up");
            args.push_back(c.up);
        }
        const vt::Outcome o = view_run(args);
        ASSERT_EQ(o.status, 0) << c.up << ": " << o.err;
        const Frame f = vt::load_png(png);
        const auto seen = top_and_bottom(f);
        EXPECT_TRUE(vt::near(seen.first, c.top, 0)) << "--up '" << c.up << "': " << vt::str(seen.first)
                                                      << " at the top; see " << vt::keep(f, "axes_up");
        EXPECT_TRUE(vt::near(seen.second, c.bottom, 0)) << "--up '" << c.up << "': " << vt::str(seen.second)
                                                          << " at the bottom; see " << vt::keep(f, "axes_up");
    }

    // STL's convention is z up: a bar along z stands upright; --up y shows
    // its end.
    Model bar;
    bar.xyz = {-0.1f, -0.1f, -1, 0.1f, -0.1f, -1, 0.1f, 0.1f, -1, -0.1f, 0.1f, -1,
               -0.1f, -0.1f, 1,  0.1f, -0.1f, 1,  0.1f, 0.1f, 1,  -0.1f, 0.1f, 1};
    bar.tri = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
               1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
    write_file(dir + "/bar.stl", stl_binary(bar));
    for (const bool upright : {true, false}) {
        const std::string png = dir + (upright ? "/bar.png" : "/bar-y.png");
        std::vector<std::string> args = {dir + "/bar.stl", "-o", png, "-q"};
        if (!upright)
            args.insert(args.end(), {"--up", "y"});
        ASSERT_EQ(view_run(args).status, 0);
        const Frame f = vt::load_png(png);
        const Extent e = extent(f);
        const int width = e.right - e.left + 1, height = e.bottom - e.top + 1;
        if (upright)
            EXPECT_GT(height, 5 * width) << vt::keep(f, "bar_upright");
        else
            EXPECT_LT(height, 2 * width) << vt::keep(f, "bar_end");
    }
}

// A sphere in an OBJ file (whose loader gives every triangle corners of its
// own): smooth by default, the light changing gradually along the middle
// row; faceted with --flat.
TEST(Look, SmoothByDefaultFlatOnRequest)
{
    const std::string dir = vt::scratch_dir("view-smooth");
    Model ball;
    const int stacks = 12, slices = 16;
    for (int i = 0; i <= stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const double phi = pi * i / stacks, theta = 2 * pi * j / slices;
            ball.xyz.insert(ball.xyz.end(), {float(std::sin(phi) * std::cos(theta)), float(std::cos(phi)),
                                             float(-std::sin(phi) * std::sin(theta))});
        }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const unsigned a = unsigned(i * slices + j), b = unsigned(i * slices + (j + 1) % slices);
            ball.tri.insert(ball.tri.end(), {a, a + slices, b + slices, a, b + slices, b});
        }
    write_file(dir + "/ball.obj", obj(ball));
    int step[2] = {0, 0};
    for (const bool flat : {false, true}) {
        const std::string png = dir + (flat ? "/flat.png" : "/smooth.png");
        std::vector<std::string> args = {dir + "/ball.obj", "-o", png, "-q", "-s", "240x240"};
        if (flat)
            args.push_back("--flat");
        ASSERT_EQ(view_run(args).status, 0);
        const Frame f = vt::load_png(png);
        const Extent e = extent(f);
        const int y = (e.top + e.bottom) / 2, r = (e.right - e.left) / 2, cx = (e.left + e.right) / 2;
        for (int x = cx - 2 * r / 3; x < cx + 2 * r / 3; ++x)
            step[flat] = std::max(step[flat], std::abs(f.at(x + 1, y).g - f.at(x, y).g));
        if (step[flat] > (flat ? 0 : 4) && step[flat] < (flat ? 15 : 255))
            ADD_FAILURE() << (flat ? "flat" : "smooth") << ": largest step " << step[flat] << "; see "
                          << vt::keep(f, flat ? "ball_flat" : "ball_smooth");
    }
    EXPECT_LE(step[0], 4);
    EXPECT_GE(step[1], 15);
}

// The background: dark grey by default, or as given, in every corner.
TEST(Look, Background)
{
    const std::string dir = vt::scratch_dir("view-background");
    write_file(dir + "/t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::vector<std::pair<std::vector<std::string>, vt::rgb>> cases = {
        {{}, {51, 51, 51}}, {{"--background", "10,200,30"}, {10, 200, 30}}, {{"--background", "#0A141e"}, {10, 20, 30}}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {dir + "/t.obj", "-o", dir + "/t.png", "-q", "--wireframe"};
        args.insert(args.end(), c.first.begin(), c.first.end());
        ASSERT_EQ(view_run(args).status, 0);
        const Frame f = vt::load_png(dir + "/t.png");
        // The corners, and a point inside the triangle's edges (its fill).
        for (const auto& at : {std::make_pair(0, 0), std::make_pair(f.width - 1, 0), std::make_pair(0, f.height - 1),
                               std::make_pair(f.width - 1, f.height - 1),
                               std::make_pair(f.width / 2 - 70, f.height / 2 + 70)})
            EXPECT_TRUE(vt::near(f.at(at.first, at.second), c.second, 0))
                << vt::str(f.at(at.first, at.second)) << " at " << at.first << ", " << at.second << "; see "
                << vt::keep(f, "background");
    }
}

}  // namespace
