// vorn-view's own readers (PLY, LAS, XYZ) and its colour maps, as plain
// functions over small files made here: every PLY variant, LAS point formats
// 0 to 10, XYZ and PTS layouts, and each kind of bad file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colormap.h"
#include "las.h"
#include "point_files.h"
#include "ply.h"
#include "xyz.h"

namespace {

using view::Mesh;
using view::ReadOptions;

// The bytes are copied in the host's own order and turned round when `big` is set, so the
// little-endian files made here assume a little-endian host. T has to be a type that can be copied
// byte by byte.
template <class T>
void put(std::string& s, T value, bool big = false)
{
    // The length is passed to append because the bytes may hold zeros: int32 1 is 01 00 00 00, and
    // an append of a C string would stop after the first byte.
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof b);
    if (big)
        std::reverse(b, b + sizeof b);
    s.append(b, sizeof b);
}

using Reader = std::string (*)(const char*, std::size_t, const ReadOptions&, Mesh&);

// What one call of a reader gives: an empty `reason` stands for success, otherwise it is the line
// of text that says why the file was refused.
struct Read {
    std::string reason;
    Mesh mesh;
};

// Reads `bytes` from a buffer of exactly their size.
Read read(Reader reader, const std::string& bytes, const std::string& color_by = "",
          view::Forced forced = view::Forced::none)
{
    // A std::string keeps a NUL after its last byte, which would stop a number parser that runs
    // over the end and so hide the fault. The vector has no such byte: one step past the data is
    // outside the buffer, where a memory checker can see it.
    std::vector<char> exact(bytes.begin(), bytes.end());
    Read r;
    ReadOptions options;
    options.color_by = color_by;
    options.forced = forced;
    // The options and the mesh are fresh for each call, so nothing is carried from one file to the
    // next.
    r.reason = reader(exact.data(), exact.size(), options, r.mesh);
    return r;
}

// ---------------------------------------------------------------------------
// PLY

// A unit square in four vertices, one quad face; colours red, green, blue,
// white; and an intensity 10, 20, 30, 40.
const float square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// Held in 8-bit steps whatever the file stores: square_value scales them to the type written, and
// expect_square divides them by 255 to get the floats expected in the mesh.
const int square_rgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Compares a mesh with the square, whatever layout it was read from. The ASSERTs return from this
// function alone, so a failed case does not keep the caller's loop from trying the next one;
// `name` is what tells the cases apart in the output.
void expect_square(const Read& r, const std::string& name, bool coloured, bool triangles = true)
{
    ASSERT_EQ(r.reason, "") << name;
    ASSERT_EQ(r.mesh.vertices.size(), 12U) << name;
    ASSERT_EQ(r.mesh.colors.size(), 12U) << name;
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(r.mesh.vertices[std::size_t(3 * v + k)], square[v][k]) << name << " vertex " << v;
            // A file without colours has to give default_grey at all four vertices, not an empty
            // array: the size of 12 is asserted for both kinds.
            EXPECT_FLOAT_EQ(r.mesh.colors[std::size_t(3 * v + k)],
                            coloured ? float(square_rgb[v][k]) / 255 : view::default_grey)
                << name << " colour " << v;
        }
    if (triangles) {
        EXPECT_EQ(r.mesh.mode, vorn::DRAW_TRIANGLES) << name;
        EXPECT_EQ(r.mesh.triangles, 2U) << name;
        EXPECT_EQ(r.mesh.indices, (std::vector<unsigned>{0, 1, 2, 0, 2, 3})) << name;  // a fan
    }
}

// A PLY writer for the variants: the vertex properties in the order given
// ("x", "red", "intensity", ...) of the types given, then faces.
struct PlyLayout {
    // Goes into the header as it stands, and ply() also compares it with "ascii" and
    // "binary_big_endian" to choose how the data is written.
    std::string format = "ascii";   // or binary_little_endian, binary_big_endian
    // The order here is the order of the columns in a line or of the fields in a binary record; no
    // padding is put between fields.
    std::vector<std::pair<std::string, std::string>> vertex;  // type, name
    std::string count_type = "uchar";
    std::string index_type = "int";
    std::string list_name = "vertex_indices";
    // Moves the face element ahead of the vertices in the header and the face's data ahead of
    // theirs, since PLY data follows the order in which the header declares its elements.
    bool faces_first = false;
    std::string eol = "\n";
    // Comes after both elements and is copied without an added line end, so each line must bring
    // its own. ply() writes no data for an element declared here, so its count has to be 0.
    std::string extra_header;       // lines before end_header
};

// A value of `type` in binary.
void put_typed(std::string& s, const std::string& type, double v, bool big)
{
    // Both spellings of a type are taken, and a name that matches none of the tests falls to the
    // last branch and is written as a double; that is how "double" and "float64" get their 8
    // bytes. The casts to whole types drop any fraction.
    if (type == "char" || type == "int8")
        put(s, int8_t(v), big);
    else if (type == "uchar" || type == "uint8")
        put(s, uint8_t(v), big);
    else if (type == "short" || type == "int16")
        put(s, int16_t(v), big);
    else if (type == "ushort" || type == "uint16")
        put(s, uint16_t(v), big);
    else if (type == "int" || type == "int32")
        put(s, int32_t(v), big);
    else if (type == "uint" || type == "uint32")
        put(s, uint32_t(v), big);
    else if (type == "float" || type == "float32")
        put(s, float(v), big);
    else
        put(s, double(v), big);
}

// The value of property `name` at vertex v, in the range that suits `type`. The tests then expect
// the same mesh whatever type carried the numbers.
double square_value(int v, const std::string& name, const std::string& type)
{
    // What full intensity is in the type: green at vertex 1 is 255 as a uchar, 65535 as a ushort
    // and 1 as a float. The match is by these spellings alone, so a colour declared as uint16 or
    // float32 would get 255 here.
    const double full = type == "ushort" ? 65535 : type == "float" || type == "double" ? 1 : 255;
    // The letters x, y and z follow one another in the character set, so 'y' - 'x' is 1, the
    // second coordinate.
    if (name == "x" || name == "y" || name == "z")
        return square[v][name[0] - 'x'];
    for (int k = 0; k < 3; ++k) {
        const char* const names[3] = {"red", "green", "blue"};
        if (name == names[k] || name == std::string("diffuse_") + names[k])
            return square_rgb[v][k] / 255.0 * full;
    }
    if (name == "alpha")
        return full;
    // Gives 10, 20, 30, 40 for vertices 0 to 3, which is what the test of `values` expects for
    // intensity. Any other name, such as label, gets the same numbers.
    return 10.0 * (v + 1);  // intensity and the rest
}

// Builds a whole file from a layout: the header first, then the data, both in the order
// faces_first chooses. The header always declares four vertices and one face, and the data written
// matches that.
std::string ply(const PlyLayout& l)
{
    const std::string& e = l.eol;
    std::string h = "ply" + e + "format " + l.format + " 1.0" + e + "comment made by test_readers" + e;
    const std::string vertex_element = "element vertex 4" + e;
    std::string vertex_props;
    for (const auto& p : l.vertex)
        vertex_props += "property " + p.first + " " + p.second + e;
    const std::string face_element = "element face 1" + e + "property list " + l.count_type + " " + l.index_type + " " +
                                     l.list_name + e;
    h += l.faces_first ? face_element + vertex_element + vertex_props : vertex_element + vertex_props + face_element;
    h += l.extra_header + "end_header" + e;
    std::string vertices;
    std::string face;
    const bool ascii = l.format == "ascii";
    const bool big = l.format == "binary_big_endian";
    for (int v = 0; v < 4; ++v) {
        for (std::size_t i = 0; i < l.vertex.size(); ++i) {
            // The name is `second` and the type is `first`: square_value needs both, since the
            // scale of a colour depends on its type.
            const double value = square_value(v, l.vertex[i].second, l.vertex[i].first);
            // std::to_string writes a double with six decimals, so in the ASCII files a uchar red
            // is the text 255.000000. The reader has to take a decimal point even where the
            // property is of a whole type.
            if (ascii)
                vertices += (i ? " " : "") + std::to_string(value);
            else
                put_typed(vertices, l.vertex[i].first, value, big);
        }
        if (ascii)
            vertices += e;
    }
    if (ascii) {
        face = "4 0 1 2 3" + e;
    } else {
        // The count goes through put_typed as well, so its width follows count_type. With uchar
        // counts and int indices the face takes 1 + 4 * 4 = 17 bytes; with uint counts and ushort
        // indices it takes 4 + 4 * 2 = 12.
        put_typed(face, l.count_type, 4, big);
        for (int i = 0; i < 4; ++i)
            put_typed(face, l.index_type, i, big);
    }
    return h + (l.faces_first ? face + vertices : vertices + face);
}

using Props = std::vector<std::pair<std::string, std::string>>;

// Writes one square in 50 layouts and expects one mesh from all of them: 15 for each of the three
// formats, four for the line ends and one for the long header. To cover a new layout, push another
// Case; the loop at the end does the reading.
TEST(Ply, EveryVariantReadsTheSameSquare)
{
    const Props xyz = {{"float", "x"}, {"float", "y"}, {"float", "z"}};
    const Props rgb8 = {{"float", "x"}, {"float", "y"}, {"float", "z"},
                        {"uchar", "red"}, {"uchar", "green"}, {"uchar", "blue"}};
    struct Case {
        const char* name;
        PlyLayout layout;
        bool coloured;
    };
    std::vector<Case> cases;
    for (const char* format : {"ascii", "binary_little_endian", "binary_big_endian"}) {
        PlyLayout l;
        l.format = format;
        l.vertex = rgb8;
        // push_back copies the layout, so the same variable can be changed and pushed again below
        // without touching the cases already stored.
        cases.push_back({format, l, true});
        // Coordinates of every numeric type.
        for (const char* type : {"char", "uchar", "short", "ushort", "int", "uint", "double", "float64", "int8"}) {
            // Starts from the plain layout of this format and replaces the vertex properties
            // whole, so no colours are left and the mesh must come out grey.
            PlyLayout t = l;
            t.vertex = {{type, "x"}, {type, "y"}, {type, "z"}};
            cases.push_back({type, t, false});
        }
        // Colours of 16 bits and floats, with alpha; diffuse_ names; any order,
        // with other properties between.
        PlyLayout c = l;
        // Here the fields of a vertex are found by name alone: z comes second and x last, with
        // widths of 2, 4, 2, 2, 2, 8 and 4 bytes. A reader that took columns by position or
        // assumed one width would get other numbers.
        c.vertex = {{"ushort", "red"}, {"float", "z"}, {"ushort", "green"}, {"ushort", "blue"},
                    {"ushort", "alpha"}, {"double", "y"}, {"float", "x"}};
        cases.push_back({"ushort colours, shuffled", c, true});
        c.vertex = {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"float", "diffuse_red"},
                    {"float", "diffuse_green"}, {"float", "diffuse_blue"}, {"float", "alpha"},
                    {"float", "intensity"}};
        // The intensity column at the end is neither a coordinate nor a colour; it has to be
        // stepped over to reach the next vertex.
        cases.push_back({"float diffuse colours", c, true});
        // Lists of any count and index types, named either way.
        PlyLayout f = l;
        f.vertex = xyz;
        f.count_type = "uint";
        f.index_type = "ushort";
        f.list_name = "vertex_index";
        cases.push_back({"uint counts, ushort indices", f, false});
        f.count_type = "ushort";
        f.index_type = "uchar";
        cases.push_back({"ushort counts, uchar indices", f, false});
        // Faces before vertices; other elements (with lists) skipped.
        PlyLayout o = l;
        o.faces_first = true;
        // The material element declares a list but has no rows, so the header has to be understood
        // while no bytes of data belong to it.
        o.extra_header = "element material 0" + o.eol + "property list uchar float weights" + o.eol;
        cases.push_back({"faces first", o, true});
    }
    // Line ends, long headers, unknown header lines (Blender's "Created by").
    for (const char* eol : {"\r\n", "\r"}) {
        PlyLayout l;
        l.vertex = rgb8;
        l.eol = eol;
        // eol[1] is the line feed in "\r\n" and the closing NUL in "\r", which is enough to tell
        // the two apart. These cases keep the layout's default format, ASCII.
        cases.push_back({eol[1] ? "CRLF" : "CR", l, true});
        l.format = "binary_little_endian";
        cases.push_back({eol[1] ? "binary CRLF header" : "binary CR header", l, true});
    }
    PlyLayout long_header;
    long_header.vertex = rgb8;
    // Twenty thousand comment lines make a header of about 670 KB, far more than a reader that
    // looks for end_header in a first block of a few kilobytes would see. The lines end in "\n" to
    // agree with the layout's default line end.
    for (int i = 0; i < 20000; ++i)
        long_header.extra_header += "comment a long header, line " + std::to_string(i) + "\n";
    long_header.extra_header += "Created by a writer that forgot the comment keyword\nobj_info x\n";
    cases.push_back({"long header", long_header, true});

    for (const Case& c : cases) {
        // The same case names come up for each of the three formats, so the format is added to
        // tell them apart when one fails.
        const std::string name = std::string(c.name) + " (" + c.layout.format + ")";
        expect_square(read(view::read_ply, ply(c.layout)), name, c.coloured);
    }
}

TEST(Ply, FormatsNamesValuesEdgesAndForcedModes)
{
    PlyLayout l;
    l.format = "binary_little_endian";
    // A vertex record takes 4 + 4 + 4 + 2 + 1 = 15 bytes here, so the fields of later vertices are
    // not aligned. There are no colours, which leaves two properties beyond the coordinates to
    // list and to colour by.
    l.vertex = {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"ushort", "intensity"}, {"uchar", "label"}};
    const Read r = read(view::read_ply, ply(l), "intensity");
    ASSERT_EQ(r.reason, "");
    EXPECT_EQ(r.mesh.format, "binary PLY");
    // The coordinates are not in this list; the other properties are, in the order the file
    // declares them.
    EXPECT_EQ(r.mesh.properties, (std::vector<std::string>{"intensity", "label"}));
    EXPECT_EQ(r.mesh.value_name, "intensity");
    EXPECT_EQ(r.mesh.values, (std::vector<float>{10, 20, 30, 40}));
    // A name the file lacks: no values, the names stay.
    EXPECT_TRUE(read(view::read_ply, ply(l), "nope").mesh.values.empty());
    // Forced points: no faces read; wireframe: the mode.
    const Read points = read(view::read_ply, ply(l), "", view::Forced::points);
    // The file does hold a quad, which gives two triangles when nothing is forced. With points
    // forced the mode changes and the index array stays empty.
    EXPECT_EQ(points.mesh.mode, vorn::DRAW_POINTS);
    EXPECT_TRUE(points.mesh.indices.empty());
    EXPECT_EQ(read(view::read_ply, ply(l), "", view::Forced::wireframe).mesh.mode, vorn::DRAW_WIREFRAME);
    l.format = "ascii";
    EXPECT_EQ(read(view::read_ply, ply(l)).mesh.format, "ASCII PLY");
    EXPECT_EQ(read(view::read_ply, ply(l), "", view::Forced::points).mesh.indices.size(), 0U);

    // Edges, and faces of two corners, are line segments when there are no
    // triangles; a vertex list at a line's end may be missing (Blender's
    // issue623.ply in assimp-testmodels has one).
    const std::string head = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                             "property float z\nproperty list uchar int vertex_indices\n";
    const Read edges = read(view::read_ply, head + "element edge 2\nproperty int vertex1\nproperty int vertex2\n"
                                                   "end_header\n0 0 0\n1 0 0\n0 1 0\n0 1\n1 2\n");
    ASSERT_EQ(edges.reason, "");
    EXPECT_EQ(edges.mesh.mode, vorn::DRAW_LINES);
    // Two indices a segment: the edges 0-1 and 1-2 come out as 0, 1, 1, 2. The three vertex lines
    // above end after z, so their vertex_indices lists are taken as empty instead of shifting the
    // numbers of the next line.
    EXPECT_EQ(edges.mesh.indices, (std::vector<unsigned>{0, 1, 1, 2}));
    std::string binary = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                         "property float z\nelement face 2\nproperty list uchar uint vertex_indices\nend_header\n";
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        put(binary, f);
    // The length 9 must be given, since a string built from the literal alone would stop at its
    // first zero byte. Each piece is one face: a count byte of 2, then two little-endian uints, so
    // the faces are 0-1 and 1-2.
    binary += std::string("\2\0\0\0\0\1\0\0\0", 9) + std::string("\2\1\0\0\0\2\0\0\0", 9);
    const Read segments = read(view::read_ply, binary);
    ASSERT_EQ(segments.reason, "");
    EXPECT_EQ(segments.mesh.mode, vorn::DRAW_LINES);
    EXPECT_EQ(segments.mesh.lines, 2U);
    EXPECT_EQ(segments.mesh.indices, (std::vector<unsigned>{0, 1, 1, 2}));
}

// Each case is a file with one fault and a piece of the reason it must give. The pieces are
// searched for, not compared whole, so the wording round them can change without breaking the
// test.
TEST(Ply, BadFilesGiveOneLineReasons)
{
    const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
    const std::string le = "ply\nformat binary_little_endian 1.0\n";
    // Nine floats, 36 bytes: the size that the "binary count" case expects to find in its reason.
    // Changing the number of floats means changing that text too.
    std::string three_vertices;
    for (int i = 0; i < 9; ++i)
        put(three_vertices, float(i));
    const std::string face_header = "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    // One triangle in binary: a count byte of 3 and three ints, 13 bytes. Cut to 9 bytes, as in
    // "cut in a list", it keeps the count and two corners, and the file ends where the third
    // should be.
    auto face = [](int32_t a, int32_t b, int32_t c) {
        std::string s(1, '\3');
        put(s, a);
        put(s, b);
        put(s, c);
        return s;
    };
    // Edges whose vertex numbers are of a floating type: only whole ones
    // name a vertex.
    auto edge_header = [](const std::string& type) {
        // Declares two edges, so the ASCII cases that use it supply two lines of edge data; "ascii
        // edge nan" has a good first edge and expects the second, edge 1, to be named.
        return "element edge 2\nproperty " + type + " vertex1\nproperty " + type + " vertex2\nend_header\n";
    };
    auto put_float = [](float v) {
        std::string s;
        put(s, v);
        return s;
    };
    auto put_double = [](double v) {
        std::string s;
        put(s, v);
        return s;
    };
    // One binary edge, from vertex 1 to `end`.
    auto binary_edge = [&](const std::string& type, const std::string& end) {
        // `type` has to be "float" or "double", since anything but "float" is written as a double,
        // and `end` must hold the bytes of one number of that same type. The first corner is
        // always good, so a refusal can only come from `end`.
        const std::string one = type == "float" ? put_float(1) : put_double(1);
        return le + "element vertex 3\n" + xyz + "element edge 1\nproperty " + type + " vertex1\nproperty " + type +
               " vertex2\nend_header\n" + three_vertices + one + end;
    };
    struct Case {
        const char* name;
        std::string bytes;
        // A part of the expected reason, found anywhere in it.
        const char* reason;
    };
    // Some values are picked to slip past a careless test. The huge count has 23 digits, more than
    // 64 bits hold, and must not wrap to a small number. The "float indices" file is all zeros, so
    // its list is empty and the declared type alone must be refused. In "binary edge cut", 2.9
    // turned into an integer would be 2, a vertex that exists; "2.90" is looked for because 2.9f
    // is not exactly 2.9.
    const std::vector<Case> cases = {
        {"not PLY", "plyx\n", "not a PLY file"},
        {"no end", "ply\nformat ascii 1.0\nelement vertex 1\n" + xyz, "no end_header"},
        {"no format", "ply\nelement vertex 1\n" + xyz + "end_header\n0 0 0\n", "no format line"},
        {"unknown format", "ply\nformat binary_middle_endian 1.0\nend_header\n", "unknown PLY format"},
        {"unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n",
         "unknown property type 'float128'"},
        {"float count", le + "element face 1\nproperty list float int vertex_indices\nend_header\n",
         "a list counted by a float"},
        {"float indices", le + "element vertex 1\n" + xyz + "element face 1\nproperty list uchar float vertex_indices\n"
                              "end_header\n" + std::string(20, '\0'),
         "not integers"},
        {"property first", "ply\nformat ascii 1.0\nproperty float x\nend_header\n", "before any element"},
        {"no count", "ply\nformat ascii 1.0\nelement vertex many\nend_header\n", "has no count"},
        {"no z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n0 0\n",
         "no scalar property 'z'"},
        {"no vertices", "ply\nformat ascii 1.0\nelement face 0\nend_header\n", "no vertices"},
        // Counts beyond the file, refused before anything is set aside.
        {"binary count", le + "element vertex 4000000000\n" + xyz + "end_header\n" + three_vertices,
         "the header claims 4000000000 elements of 'vertex', more than the 36 bytes"},
        {"ascii count", "ply\nformat ascii 1.0\nelement vertex 99\n" + xyz + "end_header\n0 0 0\n",
         "the header claims 99 elements of 'vertex'"},
        {"huge count", "ply\nformat ascii 1.0\nelement vertex 99999999999999999999999\n" + xyz + "end_header\n",
         "the header claims"},
        {"faces beyond", le + "element vertex 3\n" + xyz + "element face 99\nproperty list uchar int vertex_indices\n"
                             "end_header\n" + three_vertices + face(0, 1, 2),
         "elements of 'face'"},
        // Truncated data.
        {"cut in a list", le + "element vertex 3\n" + xyz + face_header + three_vertices + face(0, 1, 2).substr(0, 9),
         "the file ends inside face 0 of 1"},
        {"cut ascii", "ply\nformat ascii 1.0\nelement vertex 2\n" + xyz + "end_header\n0 0 0\n0 0      \n",
         "line 9: too few numbers for vertex 1"},
        {"cut ascii list", "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + face_header +
                              "0 0 0\n1 0 0\n0 1 0\n3 0 1\n",
         "the list has fewer than 3 items"},
        {"ascii word", "ply\nformat ascii 1.0\nelement vertex 1\n" + xyz + "end_header\n0 zero 0\n",
         "'zero' is not a number"},
        // Indices out of range, negative, or not whole.
        {"index out", le + "element vertex 3\n" + xyz + face_header + three_vertices + face(0, 1, 3),
         "face 0 names vertex 3, but there are 3 vertices"},
        {"index negative", le + "element vertex 3\n" + xyz + face_header + three_vertices + face(0, -1, 2),
         "face 0 names vertex -1"},
        {"ascii index out", "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + face_header +
                                "0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n",
         "face 0 names vertex 7"},
        {"edge out", "ply\nformat ascii 1.0\nelement vertex 1\n" + xyz +
                         "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n0 0 0\n0 5\n",
         "edge 0 names vertex 5"},
        {"ascii edge fraction", "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + edge_header("float") +
                                    "0 0 0\n1 0 0\n0 1 0\n0 0.5\n1 2\n",
         "edge 0 names vertex 0.5, not a whole number"},
        {"ascii edge nan", "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + edge_header("float") +
                               "0 0 0\n1 0 0\n0 1 0\n0 1\nnan 1\n",
         "edge 1 names vertex nan, not a whole number"},
        {"ascii face fraction", "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + face_header +
                                    "0 0 0\n1 0 0\n0 1 0\n3 0 1.5 2\n",
         "face 0 names vertex 1.5, not a whole number"},
        {"binary edge nan", binary_edge("float", put_float(std::nanf(""))), "edge 0 names vertex nan, not a whole number"},
        {"binary edge fraction", binary_edge("double", put_double(0.5)), "edge 0 names vertex 0.5, not a whole number"},
        {"binary edge cut", binary_edge("float", put_float(2.9f)), "edge 0 names vertex 2.90"},
        {"binary edge inf", binary_edge("double", put_double(-HUGE_VAL)), "edge 0 names vertex -inf, not a whole number"},
    };
    for (const Case& c : cases) {
        const Read r = read(view::read_ply, c.bytes);
        // The reason goes into the message, so a failure shows what the reader said; it is empty
        // if the bad file was accepted.
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.name << ": " << r.reason;
        EXPECT_EQ(r.reason.find('\n'), std::string::npos) << c.name;
    }
}

TEST(Ply, BinaryDataStartsRightAfterTheHeadersOwnLineEnd)
{
    // The first vertex's x begins with byte 0x0A (a LF): after a header whose
    // lines end in CR alone it is data, not the rest of end_header's line end.
    const std::uint32_t bits = 0x3F80000A;
    // Stored little-endian these bits are 0A 00 80 3F, a float just above 1. If the reader took
    // the 0A as part of the line end, all the numbers after it would be read one byte late.
    float x = 0;
    std::memcpy(&x, &bits, sizeof x);
    // With "\n" and "\r\n" the header's line end is followed by this same 0A byte, so taking too
    // many line feeds fails there as well.
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        std::string file;
        for (const char* line : {"ply", "format binary_little_endian 1.0", "element vertex 3", "property float x",
                                 "property float y", "property float z", "element face 1",
                                 "property list uchar int vertex_indices", "end_header"})
            file += line + eol;
        for (const float v : {x, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
            put(file, v);
        // The face's count byte, a uchar as the header declares; the three ints after it follow
        // with no padding.
        file += '\3';
        for (const int32_t i : {0, 1, 2})
            put(file, i);
        const Read r = read(view::read_ply, file);
        const std::string name = eol == "\r" ? "CR" : eol == "\n" ? "LF" : "CRLF";
        ASSERT_EQ(r.reason, "") << name;
        // Compared exactly, not within a tolerance: the bytes of x are copied from the file
        // without arithmetic, and being off by one bit would mean the wrong bytes were read.
        EXPECT_EQ(r.mesh.vertices, (std::vector<float>{x, 0, 0, 1, 0, 0, 0, 1, 0})) << name;
        EXPECT_EQ(r.mesh.indices, (std::vector<unsigned>{0, 1, 2})) << name;
    }
}

// A binary PLY read through a map of a file that another process rewrites
// meanwhile: the first time the reader says how far it has come (its walk
// over the data is done, and it reads the elements again), `patch` goes
// over the bytes at `at`.
struct Rewrite {
    const char* name;
    // The file as it is before the change; it must be valid, which the test asserts before it uses
    // the case.
    std::string bytes;
    // Counted from the start of the file. The cases work it out from the end, because the data
    // there has a known size and the header's length need not be counted.
    std::size_t at;
    // Written over the old bytes, not inserted, so the file keeps its size and only its meaning
    // changes.
    std::string patch;
};

// The reader goes over the data twice, once to walk it and once to read it, and relies on both
// passes finding the same list lengths. Each case changes one count between the two, which would
// make the second pass write more or fewer items than were counted, or step past the end of the
// file.
TEST(Ply, AFileRewrittenWhileReadIsRefused)
{
    const std::string le = "ply\nformat binary_little_endian 1.0\n";
    const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
    std::string three_vertices;
    for (int i = 0; i < 9; ++i)
        put(three_vertices, float(i % 2));
    // Unlike `face` in the test above, this takes any number of items, and an empty list gives
    // just the count byte 0.
    auto list = [](std::initializer_list<int32_t> items) {  // a uchar count, int items
        std::string s(1, char(items.size()));
        for (const int32_t i : items)
            put(s, i);
        return s;
    };
    const std::string faces = le + "element vertex 3\n" + xyz +
                              "element face 2\nproperty list uchar int vertex_indices\n";
    // After the faces, 12 bytes of zeros: three more corners (vertex 0) for a
    // last face made longer.
    const std::string zeros = "element pad 3\nproperty int zero\nend_header\n";
    const std::string longer = faces + zeros + three_vertices + list({0, 1, 2}) + list({0, 2, 1}) + std::string(12, '\0');
    // The quad takes 1 + 16 = 17 bytes and the triangle 1 + 12 = 13, so the quad's count byte lies
    // 30 bytes from the end.
    const std::string quad = faces + "end_header\n" + three_vertices + list({0, 1, 2, 0}) + list({0, 2, 1});
    const std::string two = faces + "end_header\n" + three_vertices + list({0, 1, 0}) + list({0, 2, 1});
    // x, a list, y, z: the last vertex's list made longer moves z past the end.
    const std::string vertices = le + "element vertex 2\nproperty float x\nproperty list uchar uchar extra\n"
                                      "property float y\nproperty float z\nend_header\n" +
                                 std::string(26, '\0');
    // The weights list is empty, one byte. list({1}).substr(1) drops the count and leaves the bare
    // int, so the edge takes 1 + 4 + 4 = 9 bytes.
    const std::string edges = le + "element vertex 3\n" + xyz +
                              "element edge 1\nproperty list uchar int weights\nproperty int vertex1\n"
                              "property int vertex2\nend_header\n" +
                              three_vertices + list({}) + list({1}).substr(1) + list({2}).substr(1);
    // The offsets point at count bytes. In `longer` that is 12 bytes of padding and a 13-byte
    // face, 25 from the end; in `two`, two faces of 13, 26 from the end. In `vertices` it is the
    // last list's count, followed by y and z: 1 + 4 + 4 = 9. If the sizes of the data above
    // change, these numbers must change with them.
    const std::vector<Rewrite> cases = {
        {"last face longer", longer, longer.size() - 25, "\6"},
        {"first face shorter", quad, quad.size() - 30, "\3"},
        {"a triangle made a segment", two, two.size() - 26, "\2"},
        {"vertex list longer", vertices, vertices.size() - 9, "\1"},
        {"edge list longer", edges, edges.size() - 9, "\1"},
    };
    for (const Rewrite& c : cases) {
        // Read as written, the file is good.
        ASSERT_EQ(read(view::read_ply, c.bytes).reason, "") << c.name;
        // A writable copy whose size is never changed, so the pointer given to the reader stays
        // good while the callback writes through the same vector.
        std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
        bool written = false;
        ReadOptions options;
        // Runs inside read_ply, on this thread, so the change falls at the same point of the
        // reading each time. `written` limits the patch to the first call, however often the
        // reader reports its progress.
        options.passed = [&](std::size_t) {
            if (!written)
                std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + std::ptrdiff_t(c.at));
            written = true;
        };
        Mesh mesh;
        const std::string reason = view::read_ply(bytes.data(), bytes.size(), options, mesh);
        // Tells a reader that never reported progress, and so never met the change, from one that
        // met it and did not notice.
        EXPECT_TRUE(written) << c.name;
        EXPECT_EQ(reason, "the file changed while it was read") << c.name;
    }
}

// ---------------------------------------------------------------------------
// LAS

TEST(Las, PointFormatsCoordinatesColoursAndValues)
{
    // Goes through the eleven point formats with the same three points, so the coordinates
    // expected are the same throughout; the colours and the GPS time depend on what the format
    // stores.
    for (unsigned format = 0; format <= 10; ++format) {
        // Formats 0 and 1 are written as LAS 1.0, 2 to 5 as 1.2 and 6 to 10 as 1.4, and the mesh's
        // format text has to give the same minor number.
        const unsigned minor = format >= 6 ? 4 : format >= 2 ? 2 : 0;
        const std::string name = "format " + std::to_string(format);
        const Read r = read(view::read_las, vt::las_file(format, minor));
        ASSERT_EQ(r.reason, "") << name;
        EXPECT_EQ(r.mesh.format, "LAS 1." + std::to_string(minor) + " point format " + std::to_string(format));
        // The centre of the header's bounds, subtracted in double; in y, of
        // the points' own (the header's y bounds, 4000000 to 4000002, miss
        // the third point, at 4000004).
        EXPECT_EQ(r.mesh.origin[0], 500001) << name;
        EXPECT_EQ(r.mesh.origin[1], 4000002) << name;
        // The origin is a whole number: the z values are 100.25, 101.75 and 103.25, and 102 is the
        // middle one rounded.
        EXPECT_EQ(r.mesh.origin[2], 102) << name;
        ASSERT_EQ(r.mesh.vertices.size(), 9U) << name;
        for (int i = 0; i < 3; ++i) {
            // Float alone would round 4000000.000 + 2 i to a quarter unit:
            // the millimetres survive only with the centre taken off first.
            EXPECT_NEAR(r.mesh.vertices[std::size_t(3 * i)], 500000.001 + i - 500001, 1e-6) << name;
            // The y values come out as -2, 0 and 2. The sums here are done in double, so the
            // expected number keeps its millimetres and the tolerance of 1e-6 tests the reader.
            EXPECT_NEAR(r.mesh.vertices[std::size_t(3 * i + 1)], 4000000 + 2.0 * i - 4000002, 1e-6) << name;
            EXPECT_NEAR(r.mesh.vertices[std::size_t(3 * i + 2)], 100.25 + 1.5 * i - 102, 1e-6) << name;
        }
        EXPECT_EQ(r.mesh.mode, vorn::DRAW_POINTS);
        // These are the formats whose points carry red, green and blue. The rest must be coloured
        // by intensity: 100 gives black, 200 mid grey and 300 white.
        const bool rgb = format == 2 || format == 3 || format == 5 || format == 7 || format == 8 || format == 10;
        const std::vector<float> expected =
            rgb ? std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 32767.0f / 65535}
                // Intensity 100, 200, 300 in grey over its range.
                : std::vector<float>{0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
        // The tolerance is one step in 256, so a colour that went through 8 bits on its way still
        // passes.
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_NEAR(r.mesh.colors[k], expected[k], 1.0 / 256) << name << ", colour float " << k;
        // Values to colour by.
        struct Value {
            const char* name;
            std::vector<float> values;
        };
        const Value values[] = {{"intensity", {100, 200, 300}}, {"classification", {2, 3, 4}},
                                {"return", {1, 2, 3}},           {"returns", {3, 3, 3}},
                                {"gps_time", {1e5, 1e5 + 1, 1e5 + 2}}};
        for (const Value& v : values) {
            const Read by = read(view::read_las, vt::las_file(format, minor), v.name);
            // Formats 0 and 2 have no GPS time, so asking for it must leave `values` empty, as
            // with a name the file does not know. The times near 100000 are whole and small enough
            // for a float to hold exactly, which is why they can be compared with ==.
            const bool has = std::string(v.name) != "gps_time" || (format != 0 && format != 2);
            EXPECT_EQ(by.mesh.values, has ? v.values : std::vector<float>()) << name << ", " << v.name;
        }
    }
    // 8-bit colours stored in 16 bits.
    const Read small = read(view::read_las, vt::las_file(2, 2, true));
    ASSERT_EQ(small.reason, "");
    // Divided by 65535, the stored 255 would come out as 0.004, nearly black. The reader has to
    // see that no colour goes beyond 8 bits and divide by 255 instead.
    EXPECT_FLOAT_EQ(small.mesh.colors[0], 1);
    EXPECT_FLOAT_EQ(small.mesh.colors[8], 127.0f / 255);
}

TEST(Las, BadFilesGiveOneLineReasons)
{
    const std::string good = vt::las_file(3, 2);
    // Puts `bytes` over the same number of bytes at `at` in a copy of the good file, so its length
    // stays 345 and the other fields stay as they were.
    auto with = [&good](std::size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    auto u32 = [](uint32_t v) {
        std::string s;
        put(s, v);
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // The good file is 227 bytes of header, 10 more, and 3 points of 36 bytes: 237 + 108 = 345.
    // Four points would need 381, and with one byte gone even three do not fit. The largest count,
    // 4294967295 times 36, does not fit in 32 bits, so it must not wrap to a size that looks
    // right. Fields that hold a zero byte are given with their length, since the literal alone
    // would end there.
    const std::vector<Case> cases = {
        {"no signature", with(0, "LASX"), "no LASF signature"},
        {"short header", good.substr(0, 200), "ends inside the LAS header"},
        {"version 2.0", with(24, std::string("\2\0", 2)), "LAS version 2.0 is not read"},
        {"LAZ", with(104, std::string(1, char(3 | 0x80))), "LAZ (compressed LAS) is not read here; 'laszip"},
        {"format 11", with(104, std::string(1, char(11))), "unknown LAS point format 11"},
        {"short records", with(105, std::string("\x14\0", 2)), "takes at least 34 bytes a point, not 20"},
        {"points outside", with(96, u32(1u << 30)), "puts the points at byte 1073741824, outside"},
        {"points in header", with(96, u32(100)), "puts the points at byte 100, inside its 227 bytes"},
        {"count beyond", with(107, u32(4)), "claims 4 points of 36 bytes from byte 237, more than the file's 345 bytes"},
        {"huge count", with(107, u32(0xffffffff)), "claims 4294967295 points"},
        {"truncated", good.substr(0, good.size() - 1), "claims 3 points"},
        {"no points", with(107, u32(0)), "no points"},
        {"header size", with(94, std::string("\x10\0", 2)), "claims a size of 16 bytes"},
        {"zero scale", with(131, std::string(8, '\0')), "scale or offset"},
    };
    for (const Case& c : cases) {
        const Read r = read(view::read_las, c.bytes);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.name << ": " << r.reason;
        EXPECT_EQ(r.reason.find('\n'), std::string::npos) << c.name;
    }
}

// A LAS 1.2 file of point format 0 with vt::las_file's header (scale 0.001,
// offset (500000, 4000000, 100)): the points as stored integers, x, y, z a
// point, and the bounds given (max, min by axis).
std::string las_of(const std::vector<std::int32_t>& stored, const double bounds[6])
{
    // The points start here in the file, and the header taken from vt::las_file says the same, so
    // the two must stay in step.
    const std::size_t first = 237;  // the header and 10 bytes
    const std::size_t record = 22;
    std::string s = vt::las_file(0, 2).substr(0, first);
    // Copies a value into the header in the host's byte order, with its own size: a uint32 for the
    // count and a double for each bound. The type of the argument decides how many bytes are
    // written, hence the cast at the count.
    const auto set = [&s](std::size_t at, auto v) { std::memcpy(&s[at], &v, sizeof v); };
    set(107, std::uint32_t(stored.size() / 3));
    // Six doubles from byte 179 end at 179 + 48 = 227, the end of the header.
    for (std::size_t k = 0; k < 6; ++k)
        set(179 + 8 * k, bounds[k]);
    // Sets the length to fit the points and fills the records with zeros, so the 10 bytes after x,
    // y and z, the intensity among them, are 0 for all points.
    s.resize(first + stored.size() / 3 * record, '\0');
    // Copies three ints a point, so `stored` must hold a multiple of three. The point at i = 3
    // goes to byte 237 + 22 = 259.
    for (std::size_t i = 0; i < stored.size(); i += 3)
        std::memcpy(&s[first + i / 3 * record], &stored[i], 12);
    return s;
}

// The largest difference between two clouds' floats, in units of the
// second's magnitude (at least 1).
double farthest(const std::vector<float>& a, const std::vector<float>& b)
{
    // Arrays of different lengths count as infinitely far apart, so the EXPECT_LE of a caller
    // fails instead of passing on the part they share.
    double most = a.size() == b.size() ? 0 : HUGE_VAL;
    // Below a magnitude of 1 the difference is taken as it is, above it as a share of the value:
    // 1000.001 against 1000 counts as 1e-6.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        most = std::max(most, std::fabs(double(a[i]) - b[i]) / std::max(1.0, std::fabs(double(b[i]))));
    return most;
}

// The header's bounds are a hint that may be wrong. The same points are written under different
// bounds, and each time the reader must settle on the origin and the floats it gives when the
// bounds are true.
TEST(Las, ZeroStaleOrFarBoundsGiveThePointsOfTrueBounds)
{
    // A line of 200 points 1 cm apart in x and y, from (500001.234,
    // 4000006.678, 107): as floats that far from zero, y steps by a quarter.
    std::vector<std::int32_t> line;
    // A stored 1234 stands for 500000 + 1.234, and a step of 10 for 1 cm. The last point, i = 199,
    // has x = 3224 and y = 8668, which are the x1 and y1 below.
    for (std::int32_t i = 0; i < 200; ++i)
        line.insert(line.end(), {1234 + 10 * i, 6678 + 10 * i, 7000});
    const double x0 = 500001.234, x1 = 500003.224, y0 = 4000006.678, y1 = 4000008.668;
    struct Case {
        const char* name;
        // In the order of the header: max then min, for x, y and z in turn.
        double bounds[6];
    };
    const Case cases[] = {
        {"true", {x1, x0, y1, y0, 107, 107}},
        {"zero", {0, 0, 0, 0, 0, 0}},
        {"far away", {x1 + 3e6, x0 + 3e6, y1 - 3e6, y0 - 3e6, 1e5, 1e5}},
        {"stale, nearby", {x0 + 30, x0 + 20, y0 + 30, y0 + 20, 120, 110}},
        {"far too wide", {1e9, -1e9, 1e9, -1e9, 1e9, -1e9}},
        {"upside down", {x0, x1, y0, y1, 107, 107}},
    };
    // The first case is the one the others are measured against, so "true" has to stay at the head
    // of the list.
    const Read truth = read(view::read_las, las_of(line, cases[0].bounds));
    ASSERT_EQ(truth.reason, "");
    // The middles are 500002.229, 4000007.673 and 107, rounded to whole numbers.
    EXPECT_EQ(std::vector<double>(truth.mesh.origin, truth.mesh.origin + 3), (std::vector<double>{500002, 4000008, 107}));
    for (const Case& c : cases) {
        const Read r = read(view::read_las, las_of(line, c.bounds));
        ASSERT_EQ(r.reason, "") << c.name;
        EXPECT_EQ(std::vector<double>(r.mesh.origin, r.mesh.origin + 3),
                  std::vector<double>(truth.mesh.origin, truth.mesh.origin + 3))
            << c.name;
        EXPECT_LE(farthest(r.mesh.vertices, truth.mesh.vertices), 1e-6) << c.name;
        // Distinct and evenly spaced: each point 1 cm on in x and y.
        ASSERT_EQ(r.mesh.vertices.size(), 600U) << c.name;
        // The largest departure from a step of 0.01 between neighbours, in x and in y. If the
        // coordinates had lost their small digits, some steps would be 0 and others far too large,
        // even where the two clouds agree with each other.
        double worst = 0;
        for (std::size_t i = 3; i < 600; i += 3)
            for (std::size_t k = 0; k < 2; ++k)
                worst = std::max(worst, std::fabs(r.mesh.vertices[i + k] - r.mesh.vertices[i + k - 3] - 0.01));
        EXPECT_LT(worst, 1e-4) << c.name;
    }

    // Zero bounds, and points past the first million that lie elsewhere
    // (the line, 3 km on in x): the centre of the first ones is not theirs.
    std::vector<std::int32_t> wide(std::size_t(3) << 20, 0);
    for (std::size_t i = 0; i < line.size(); i += 3)
        wide.insert(wide.end(), {line[i] + 3000000, line[i + 1], line[i + 2]});
    const double wide_true[6] = {x1 + 3000, 500000, y1, 4000000, 107, 100};
    std::string file = las_of(wide, wide_true);
    const Read wide_truth = read(view::read_las, file);
    // Bytes 179 to 226, the six doubles that las_of wrote; the points are the same in both files.
    std::fill(file.begin() + 179, file.begin() + 227, '\0');  // the bounds
    const Read wide_zero = read(view::read_las, file);
    ASSERT_EQ(wide_truth.reason, "");
    ASSERT_EQ(wide_zero.reason, "");
    // x runs from 500000 to 503003.224, whose middle 501501.612 rounds to 501502; the middle of y
    // is 4000004.334 and that of z 103.5, giving 4000004 and 104. The first million points alone
    // would give 500000 in x.
    EXPECT_EQ(std::vector<double>(wide_truth.mesh.origin, wide_truth.mesh.origin + 3),
              (std::vector<double>{501502, 4000004, 104}));
    EXPECT_EQ(std::vector<double>(wide_zero.mesh.origin, wide_zero.mesh.origin + 3),
              std::vector<double>(wide_truth.mesh.origin, wide_truth.mesh.origin + 3));
    EXPECT_LE(farthest(wide_zero.mesh.vertices, wide_truth.mesh.vertices), 1e-6);
}

// ---------------------------------------------------------------------------
// XYZ

TEST(Xyz, Layouts)
{
    // Most cases hold the same three corners of the unit square, so one comparison serves them
    // all; the survey case is shifted and is compared after the loop.
    struct Case {
        const char* name;
        std::string text;
        std::vector<float> colours;  // of the first point
        std::vector<std::string> properties;
        std::vector<float> origin;
        std::string format;  // the columns taken, where no line named them
    };
    const std::vector<float> grey = {0.8f, 0.8f, 0.8f};
    // Two cases are used again by their index after the loop, 3 for "pts" and 7 for the survey
    // coordinates, so new ones belong at the end. A file that names its columns, in a header or a
    // comment, has the format "XYZ text" alone; a guess is spelled out.
    const std::vector<Case> cases = {
        {"x y z", "0 0 0\n1 0 0\n1 1 0\n", grey, {}, {0, 0, 0}, "XYZ text, columns x y z"},
        {"x y z r g b", "0 0 0 255 0 51\n1 0 0 0 0 0\n1 1 0 0 0 0\n", {1, 0, 0.2f}, {"r", "g", "b"}, {0, 0, 0},
         "XYZ text, columns x y z r g b"},
        {"x y z intensity", "0 0 0 7\n1 0 0 8\n1 1 0 9\n", grey, {"intensity"}, {0, 0, 0},
         "XYZ text, columns x y z intensity"},
        {"pts", "3\r\n0 0 0 -5 255 0 51\r\n1 0 0 1 0 0 0\r\n1 1 0 2 0 0 0\r\n", {1, 0, 0.2f},
         {"intensity", "r", "g", "b"}, {0, 0, 0}, "XYZ text, columns x y z intensity r g b"},
        {"csv with a header", "X,Y,Z,Red,Green,Blue\r0,0,0,255,0,51\r1,0,0,0,0,0\r1,1,0,0,0,0", {1, 0, 0.2f},
         {"red", "green", "blue"}, {0, 0, 0}, "XYZ text"},
        {"comments and blank lines", "# x y z\n\n0 0 0\n// a note\n1 0 0\n\n1 1 0\n", grey, {}, {0, 0, 0},
         "XYZ text"},
        {"named columns in a comment", "//X Y Z Scalar\n0 0 0 1\n1 0 0 1\n1 1 0 1\n", grey, {"scalar"}, {0, 0, 0},
         "XYZ text"},
        {"survey coordinates", "500000.25 4000000.5 12\n500001.25 4000000.5 12\n500001.25 4000001.5 12\n", grey, {},
         {500000, 4000001, 0}, "XYZ text, columns x y z"},
        {"five columns", "0 0 0 1 2\n1 0 0 1 2\n1 1 0 1 2\n", grey, {"c4", "c5"}, {0, 0, 0},
         "XYZ text, columns x y z c4 c5"},
        {"tabs, plus signs", "+0\t0\t0\n1\t0\t0\n1\t1\t+0e0\n", grey, {}, {0, 0, 0}, "XYZ text, columns x y z"},
    };
    for (const Case& c : cases) {
        const Read r = read(view::read_xyz, c.text);
        ASSERT_EQ(r.reason, "") << c.name;
        ASSERT_EQ(r.mesh.vertices.size(), 9U) << c.name;
        ASSERT_EQ(r.mesh.colors.size(), 9U) << c.name;
        EXPECT_EQ(r.mesh.mode, vorn::DRAW_POINTS);
        EXPECT_EQ(r.mesh.format, c.format) << c.name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.mesh.origin[k], c.origin[std::size_t(k)]) << c.name;
            EXPECT_NEAR(r.mesh.colors[std::size_t(k)], c.colours[std::size_t(k)], 1e-6) << c.name;
        }
        const float square_xyz[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
        // With an origin of 0 the vertices are the file's own numbers and can be compared at once.
        if (c.origin[0] == 0) {
            for (std::size_t i = 0; i < 9; ++i)
                EXPECT_FLOAT_EQ(r.mesh.vertices[i], square_xyz[i]) << c.name << ", float " << i;
        }
        EXPECT_EQ(r.mesh.properties, c.properties) << c.name;
    }
    // Survey coordinates keep their quarters, centred on the first point.
    const Read survey = read(view::read_xyz, cases[7].text);
    // The first point is (500000.25, 4000000.5, 12) and the origin (500000, 4000001, 0), which
    // leaves 0.25 in x and -0.5 in y. The small z is not shifted.
    EXPECT_FLOAT_EQ(survey.mesh.vertices[0], 0.25f);
    EXPECT_FLOAT_EQ(survey.mesh.vertices[1], -0.5f);
    EXPECT_FLOAT_EQ(survey.mesh.vertices[4], -0.5f);
    // A value by its column's name.
    EXPECT_EQ(read(view::read_xyz, cases[3].text, "intensity").mesh.values, (std::vector<float>{-5, 1, 2}));
}

// --columns: the names as given, checked; then the columns read as named,
// in place of the guess or the file's own names.
TEST(Xyz, ColumnsAsNamed)
{
    struct Parse {
        const char* text;
        std::vector<std::string> names;  // or empty, and
        const char* reason;
    };
    // Names are compared after they are put in one form: lower case, red as r, i as intensity and
    // _ as -. So "i,intensity" is a repeat, while "-", a column to skip, may appear as often as
    // needed.
    const std::vector<Parse> parses = {
        {"x,y,z", {"x", "y", "z"}, ""},
        {"X,Y,Z,R,G,B,I", {"x", "y", "z", "r", "g", "b", "intensity"}, ""},
        {"-,z,_,y,x,red,green,blue,nx,ny,nz,gps_time,-",
         {"-", "z", "-", "y", "x", "r", "g", "b", "nx", "ny", "nz", "gps_time", "-"}, ""},
        {"x,y", {}, "no column is z"},
        {"x,y,z,y", {}, "'y' names two columns"},
        {"x,y,z,i,intensity", {}, "'intensity' names two columns"},
        {"x,y,z,r,g", {}, "r, g and b go together"},
        {"x,y,z,blue", {}, "r, g and b go together"},
        {"x,,y,z", {}, "a name is missing"},
        {"x,y,z,", {}, "a name is missing"},
        {"", {}, "a name is missing"},
        {"x,y,z,2nd", {}, "'2nd' is no name of a column"},
        {"x,y,z,a b", {}, "'a b' is no name of a column"},
        {"x y z", {}, "'x y z' is no name of a column"},
    };
    for (const Parse& p : parses) {
        std::vector<std::string> names;
        EXPECT_EQ(view::parse_columns(p.text, names), p.reason) << p.text;
        // Where a reason is expected, nothing is said about what `names` holds afterwards.
        if (*p.reason == '\0') {
            EXPECT_EQ(names, p.names) << p.text;
        }
    }
    std::string most = "x,y,z";  // and 61 skipped: 64 columns, as many as a line may hold
    for (int i = 3; i < 64; ++i)
        most += ",-";
    std::vector<std::string> names;
    EXPECT_EQ(view::parse_columns(most, names), "");
    EXPECT_EQ(names.size(), 64U);
    EXPECT_EQ(view::parse_columns(most + ",-", names), "more than 64 columns");

    // x y z r g b intensity, which the guess takes as x y z intensity r g b.
    const std::string rgbi = "1 2 3 255 0 51 9\n1 0 0 0 0 0 8\n1 1 0 0 0 0 7\n";
    struct Case {
        const char* columns;
        std::string text;
        std::vector<float> first;   // x y z r g b of the first point
        std::vector<std::string> properties;
        std::string format;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"", rgbi, {1, 2, 3, 0, 51 / 255.f, 9 / 255.f}, {"intensity", "r", "g", "b"},
         "XYZ text, columns x y z intensity r g b", ""},
        {"x,y,z,r,g,b,i", rgbi, {1, 2, 3, 1, 0, 51 / 255.f}, {"r", "g", "b", "intensity"},
         "XYZ text, columns x y z r g b intensity", ""},
        {"z,y,x,-,-,-,i", rgbi, {3, 2, 1, 0.8f, 0.8f, 0.8f}, {"intensity"}, "XYZ text, columns z y x - - - intensity",
         ""},
        // In place of the file's own names.
        {"x,y,z,b,g,r", "X Y Z R G B\n0 0 0 255 0 51\n", {0, 0, 0, 51 / 255.f, 0, 1}, {"b", "g", "r"},
         "XYZ text, columns x y z b g r", ""},
        {"x,y,z,r,g,b", rgbi, {}, {}, "", "line 1 holds 7 numbers, not the 6 columns --columns names"},
        {"x,y,z,-,-,-,-,-", "3\n" + rgbi, {}, {}, "", "line 2 holds 7 numbers, not the 8 columns --columns names"},
    };
    for (const Case& c : cases) {
        std::vector<char> bytes(c.text.begin(), c.text.end());
        ReadOptions options;
        // An empty text is an error to parse_columns, so the case that leaves the columns to the
        // guess must not call it; options.columns then stays empty.
        if (*c.columns != '\0') {
            ASSERT_EQ(view::parse_columns(c.columns, options.columns), "") << c.columns;
        }
        options.color_by = "intensity";
        Mesh mesh;
        const std::string reason = view::read_xyz(bytes.data(), bytes.size(), options, mesh);
        EXPECT_EQ(reason, c.reason) << c.columns;
        if (!reason.empty())
            continue;
        ASSERT_GE(mesh.vertices.size(), 3U) << c.columns;
        // The first point's place and colour in one list, to match `first`. The origin is not
        // added back, as coordinates this small are not shifted.
        const std::vector<float> first = {mesh.vertices[0], mesh.vertices[1], mesh.vertices[2],
                                          mesh.colors[0],   mesh.colors[1],   mesh.colors[2]};
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_NEAR(first[k], c.first[k], 1e-6) << c.columns << " [" << k << "]";
        EXPECT_EQ(mesh.properties, c.properties) << c.columns;
        EXPECT_EQ(mesh.format, c.format) << c.columns;
        const bool has_intensity = std::find(c.properties.begin(), c.properties.end(), "intensity") != c.properties.end();
        // The case without an intensity column asks for it all the same, and the name must then be
        // left empty instead of repeating the request.
        EXPECT_EQ(mesh.value_name, has_intensity ? "intensity" : "") << c.columns;
    }
    // The command line's names go into every ReadOptions made after them.
    ASSERT_EQ(view::parse_columns("x,y,z,i", view::xyz_columns()), "");
    EXPECT_EQ(ReadOptions().columns, (std::vector<std::string>{"x", "y", "z", "intensity"}));
    // The list is shared by the whole process, and new ReadOptions copy it. Left filled, it would
    // make the tests that run after this one read their files with these four columns.
    view::xyz_columns().clear();
    EXPECT_TRUE(ReadOptions().columns.empty());
}

TEST(Xyz, BadFilesGiveOneLineReasons)
{
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"prose", "just some text\nwith two lines\n", "unknown format (line 2 holds no point)"},
        {"two numbers", "1 2\n", "unknown format (line 1 holds 2 numbers"},
        {"nothing", "\n\n# only comments\n", "no points"},
        {"ragged", "0 0 0\n1 1 1\n2 2\n", "line 3: 2 numbers where the lines before hold 3"},
        {"a word", "0 0 0\n1 one 1\n", "line 2: a word that is not a number"},
    };
    for (const Case& c : cases) {
        const Read r = read(view::read_xyz, c.text);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.name << ": " << r.reason;
    }
}

TEST(Xyz, AByteOrderMarkIsNoWord)
{
    // The mark comes before a different kind of first line each time: a point, a header of names,
    // a count and a comment. Stuck to the first word it would spoil the number 0 or the name Red.
    const std::string texts[] = {
        "0 0 0\n1 0 0\n1 1 0\n",
        "Red,Green,Blue,X,Y,Z\r\n255,0,51,0,0,0\r\n0,0,0,1,0,0\r\n0,0,0,1,1,0\r\n",
        "3\n0 0 0 -5 255 0 51\n1 0 0 1 0 0 0\n1 1 0 2 0 0 0\n",
        "# x y z\n0 0 0\n1 0 0\n1 1 0\n",
    };
    for (const std::string& text : texts) {
        const Read plain = read(view::read_xyz, text);
        // The plain text is read first and asserted to be good, so the comparison below is not one
        // of two failures.
        const Read marked = read(view::read_xyz, "\xEF\xBB\xBF" + text);
        ASSERT_EQ(plain.reason, "") << text;
        ASSERT_EQ(plain.mesh.vertices.size(), 9U) << text;
        EXPECT_EQ(marked.reason, "") << text;
        EXPECT_EQ(marked.mesh.vertices, plain.mesh.vertices) << text;
        EXPECT_EQ(marked.mesh.colors, plain.mesh.colors) << text;
        EXPECT_EQ(marked.mesh.properties, plain.mesh.properties) << text;
    }
}

TEST(Xyz, ArraysHoldThePointsNotTheLines)
{
    // CR LF ends, or a comment line and a blank one before each point:
    // the arrays are set aside for the points alone.
    std::string crlf;
    std::string commented;
    std::string cr;  // a line end a point, as it was
    // Three texts with the same thousand points. Counted by line end characters they would seem to
    // hold 2000, 3000 and 1000 points, so a reader that sized its arrays that way would set aside
    // up to three times what it needs.
    for (int i = 0; i < 1000; ++i) {
        const std::string point = std::to_string(i) + " 0 0";
        crlf += point + "\r\n";
        commented += "# point " + std::to_string(i) + "\n\n" + point + "\n";
        cr += point + "\r";
    }
    for (const std::string* text : {&crlf, &commented, &cr}) {
        const Read r = read(view::read_xyz, *text);
        ASSERT_EQ(r.reason, "");
        ASSERT_EQ(r.mesh.vertices.size(), 3000U);
        // The x of the last point: 3 * 999 = 2997.
        EXPECT_EQ(r.mesh.vertices[2997], 999);
        // Three thousand floats and room for one more point. Counting CR and LF apart would give
        // 6000 for the first text.
        EXPECT_LE(r.mesh.vertices.capacity(), 3003U) << text->substr(0, 20);
        EXPECT_LE(r.mesh.colors.capacity(), 3003U) << text->substr(0, 20);
    }
}

// Resets the process's peak resident memory to what it holds now; false
// where the kernel cannot.
bool reset_peak_memory()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    // fputs only fills a buffer, so a refusal by the kernel may not show before fclose; both
    // results count. fclose is called first in the return, so the file is closed even when the
    // write failed.
    const bool written = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && written;
}

// The process's peak resident memory, in bytes.
std::size_t peak_memory()
{
    // Without this file, as outside Linux, the loop is not entered and the result is 0. The kernel
    // gives the figure in units of 1024 bytes.
    std::FILE* f = std::fopen("/proc/self/status", "r");
    std::size_t kb = 0;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::size_t(std::strtoull(line + 6, nullptr, 10));
    if (f)
        std::fclose(f);
    return kb * 1024;
}

TEST(Xyz, AHeaderOfManyNamesCostsNoMoreThanItsBytes)
{
    // Two million names in 4 MB, as the first line or in a comment: too
    // many to name the columns of a point, and they take next to nothing.
    std::string names;
    for (int i = 0; i < 2000000; ++i)
        names += "a ";
    for (const std::string& head : {names, "# " + names}) {
        const std::string text = head + "\n0 0 0\n1 0 0\n1 1 0\n";
        // The text and its copy are made before the peak is reset, so they are part of `before`
        // and the growth measured is the reader's own.
        const std::vector<char> bytes(text.begin(), text.end());
        // GTEST_SKIP returns from the whole test, so the last check below is skipped with it.
        if (!reset_peak_memory())
            GTEST_SKIP() << "no /proc/self/clear_refs to reset the peak memory";
        const std::size_t before = peak_memory();
        Mesh mesh;
        const std::string reason = view::read_xyz(bytes.data(), bytes.size(), ReadOptions(), mesh);
        // The peak can only rise after the reset, so the difference of these unsigned numbers does
        // not wrap.
        const std::size_t grown = peak_memory() - before;
        EXPECT_EQ(reason, "");
        EXPECT_EQ(mesh.vertices.size(), 9U);
        EXPECT_TRUE(mesh.properties.empty());
        // There are two bytes a name in the file, so the reader may spend less than about two
        // bytes on each. One std::string a name would take tens of bytes, many times the limit.
        EXPECT_LT(grown, bytes.size()) << "the peak grew by " << grown << " bytes reading " << bytes.size();
    }
    // They still name the columns: a line of words after them holds no point.
    const Read r = read(view::read_xyz, names + "\nfoo bar\n0 0 0\n");
    EXPECT_EQ(r.reason, "unknown format (line 2 holds no point)");
}

// ---------------------------------------------------------------------------
// Colour maps.

TEST(Colormap, PublishedEntries)
{
    struct Entry {
        view::Colormap map;
        double t;
        float rgb[3];
        float tolerance;
    };
    const float hex = 0.5f / 255;  // a colour given in hex, to its rounding
    // Each entry has its own tolerance, as its colour is known to a different precision: half a
    // step of 255 for hex, 1e-5 for five decimals, and 0 for the grey map, where the result must
    // be exact. Values outside 0 to 1 take the nearest end, and NaN takes the low end.
    const Entry entries[] = {
        {view::Colormap::viridis, 0, {0x44 / 255.f, 0x01 / 255.f, 0x54 / 255.f}, hex},
        {view::Colormap::viridis, 1, {0xfd / 255.f, 0xe7 / 255.f, 0x25 / 255.f}, hex},
        {view::Colormap::viridis, 0.5, {0x21 / 255.f, 0x91 / 255.f, 0x8c / 255.f}, hex},
        {view::Colormap::turbo, 0, {0.18995f, 0.07176f, 0.23217f}, 1e-5f},
        {view::Colormap::turbo, 1, {0.4796f, 0.01583f, 0.01055f}, 1e-5f},
        {view::Colormap::turbo, 0.5, {0.64362f, 0.98999f, 0.23356f}, 1e-5f},  // entry 128
        {view::Colormap::gray, 0.25, {0.25f, 0.25f, 0.25f}, 0},
        // Clamped.
        {view::Colormap::viridis, -3, {0x44 / 255.f, 0x01 / 255.f, 0x54 / 255.f}, hex},
        {view::Colormap::gray, 7, {1, 1, 1}, 0},
        {view::Colormap::gray, std::nan(""), {0, 0, 0}, 0},
    };
    for (const Entry& e : entries) {
        float rgb[3];
        view::colormap_rgb(e.map, e.t, rgb);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], e.rgb[k], e.tolerance) << "map " << int(e.map) << " at " << e.t << ")[" << k << "]";
    }
    // Starts as another map than the one asked for, so the check after the call shows that `map`
    // was written.
    view::Colormap map = view::Colormap::gray;
    EXPECT_TRUE(view::parse_colormap("turbo", map));
    EXPECT_EQ(map, view::Colormap::turbo);
    EXPECT_FALSE(view::parse_colormap("jet", map));
}

// A value the same at every point, which the summary line says in place of
// a range: not one that is the same but for a few, nor one without a
// finite value.
TEST(Colormap, AValueTheSameEverywhere)
{
    // One value in 2000 differs. It is so rare that the range leaves it out and runs from 7 to 7,
    // so `constant` cannot be worked out from the range alone; all finite values have to be looked
    // at.
    std::vector<float> nearly(2000, 7.0f);
    nearly[1234] = 8;
    struct Case {
        const char* name;
        std::vector<float> values;
        bool constant;
    };
    // NaN is passed over when the values are compared, but there must be at least one finite
    // value: 7, NaN, 7 is constant and NaN alone is not.
    const std::vector<Case> cases = {
        {"all 7", {7, 7, 7}, true},
        {"7 and NaN", {7, std::nanf(""), 7}, true},
        {"one", {-2}, true},
        {"7 but one in 2000", nearly, false},
        {"7 and 8", {7, 8, 7}, false},
        {"NaN alone", {std::nanf("")}, false},
    };
    for (const Case& c : cases) {
        Mesh m;
        // One vertex and one colour for each value, as the readers leave a mesh; the positions
        // play no part here.
        m.vertices.assign(3 * c.values.size(), 0.0f);
        m.colors.assign(m.vertices.size(), 0.8f);
        m.properties = {"intensity"};
        m.value_name = "intensity";
        m.values = c.values;
        view::Range range;
        ASSERT_EQ(view::color_by(m, "intensity", view::Colormap::gray, range), "") << c.name;
        EXPECT_EQ(range.constant, c.constant) << c.name;
    }
    EXPECT_EQ(view::robust_range(nearly).high, 7);  // the 8 is left out of the range
    // z, in the file's own coordinates.
    Mesh flat;
    flat.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    flat.colors.assign(9, 0.8f);
    // The vertices are held relative to the origin, so a stored z of 0 is 100 in the file, and the
    // range must report 100.
    flat.origin[2] = 100;
    view::Range range;
    ASSERT_EQ(view::color_by(flat, "z", view::Colormap::gray, range), "");
    EXPECT_TRUE(range.constant);
    EXPECT_EQ(range.low, 100);
    ASSERT_EQ(view::color_by(flat, "x", view::Colormap::gray, range), "");
    EXPECT_FALSE(range.constant);
}

TEST(Colormap, RobustRangeAndColourBy)
{
    // 0..9999 and one outlier: the 0.1% at either end go.
    std::vector<float> v(10000);
    // After the outlier and the NaN are set, 10000 finite values are left, and ten go at either
    // end. From below those are 0 to 9, so the range starts at 10; from above they are 1e9 and
    // 9999 down to 9991, so it ends at 9990.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = float(i);
    v[5000] = 1e9f;
    v.push_back(std::nanf(""));
    const view::Range r = view::robust_range(v);
    EXPECT_EQ(r.low, 10);
    EXPECT_EQ(r.high, 9990);  // 9999 less ten, with 5000 gone
    // Without values the range is 0, and one value alone is not cut away as an extreme.
    EXPECT_EQ(view::robust_range({}).high, 0);
    EXPECT_EQ(view::robust_range({5}).low, 5);

    // By z, in the file's own coordinates; an unknown name lists the names.
    Mesh m;
    m.vertices = {0, 0, -1, 0, 0, 0, 0, 0, 1};
    m.colors.assign(9, 0.8f);
    m.origin[2] = 100;
    m.properties = {"intensity"};
    view::Range range;
    // The names offered are the three coordinates and then the mesh's own properties.
    EXPECT_EQ(view::color_by(m, "nope", view::Colormap::gray, range), "no value named 'nope'; it has x, y, z, intensity");
    ASSERT_EQ(view::color_by(m, "z", view::Colormap::gray, range), "");
    EXPECT_EQ(range.low, 99);
    EXPECT_EQ(range.high, 101);
    // z is 99, 100 and 101 in the file's coordinates, so the grey goes 0, 0.5 and 1 across the
    // range.
    EXPECT_EQ(m.colors, (std::vector<float>{0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1}));
    // By a value the reader kept.
    m.value_name = "intensity";
    // The values fall while z rises, so the greys come out in reverse: colours left over from z
    // would fail the comparison below.
    m.values = {3, 2, 1};
    ASSERT_EQ(view::color_by(m, "intensity", view::Colormap::gray, range), "");
    EXPECT_EQ(m.colors, (std::vector<float>{1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0}));
}

}  // namespace
