// ply.cpp: PLY files straight into the canvas's arrays. The header is read
// into a table of elements and properties; every count it claims is checked
// against the bytes after it before anything is set aside; binary data is
// read in place through the memory map (a fast loop for the usual layouts,
// a general one for the rest), ASCII data line by line with from_chars.
// Binary data is read twice, a walk that finds where each element lies and
// what it holds, then the reading proper; the map shows whatever another
// process writes to the file in between, so the second pass checks every
// count it reads again, against the map and against what the walk found.
#include "ply.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <string_view>

#include "line_skip.h"
#include "lines.h"
#include "mapped_file.h"

namespace view {

namespace {

enum class Type : uint8_t { i8, u8, i16, u16, i32, u32, f32, f64 };

std::size_t type_size(Type t)
{
    switch (t) {
    case Type::i8:
    case Type::u8:
        return 1;
    case Type::i16:
    case Type::u16:
        return 2;
    case Type::f64:
        return 8;
    default:
        return 4;
    }
}

bool integral(Type t)
{
    return t != Type::f32 && t != Type::f64;
}

bool parse_type(std::string_view word, Type& t)
{
    struct Name {
        const char* name;
        Type type;
    };
    static const Name names[] = {
        {"char", Type::i8},    {"int8", Type::i8},     {"uchar", Type::u8},    {"uint8", Type::u8},
        {"short", Type::i16},  {"int16", Type::i16},   {"ushort", Type::u16},  {"uint16", Type::u16},
        {"int", Type::i32},    {"int32", Type::i32},   {"uint", Type::u32},    {"uint32", Type::u32},
        {"float", Type::f32},  {"float32", Type::f32}, {"double", Type::f64},  {"float64", Type::f64},
    };
    const Name* n =
        std::find_if(std::begin(names), std::end(names), [word](const Name& entry) { return word == entry.name; });
    if (n == std::end(names))
        return false;
    t = n->type;
    return true;
}

// The colour scale of a type: what its full brightness is.
float colour_scale(Type t)
{
    switch (t) {
    case Type::u16:
    case Type::i16:
        return 1.0f / 65535;
    case Type::f32:
    case Type::f64:
        return 1.0f;
    default:
        return 1.0f / 255;
    }
}

struct Property {
    std::string name;
    Type type = Type::f32;
    bool list = false;
    Type count_type = Type::u8;  // of a list
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
    // Binary: where its data lies, found by walk().
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
};

// Whether every element takes the same bytes: no lists.
bool fixed(const Element& e)
{
    return std::none_of(e.properties.begin(), e.properties.end(), [](const Property& p) { return p.list; });
}

// Bytes of one element at the least (lists empty), in binary.
std::size_t least(const Element& e)
{
    return std::accumulate(e.properties.begin(), e.properties.end(), std::size_t(0),
                           [](std::size_t n, const Property& p) { return n + type_size(p.list ? p.count_type : p.type); });
}

// The property's place in the element, or -1.
int find(const Element& e, std::string_view name)
{
    for (std::size_t i = 0; i < e.properties.size(); ++i)
        if (e.properties[i].name == name)
            return int(i);
    return -1;
}

enum class Encoding { ascii, little, big };

struct Header {
    const unsigned char* start = nullptr;  // the file's first byte
    Encoding encoding = Encoding::ascii;
    std::vector<Element> elements;
    std::size_t data = 0;   // where the data starts
    std::size_t lines = 0;  // lines of the header, for ASCII line numbers
};

// Lines of the header and of ASCII data: ended by LF, CRLF or CR.
struct Lines {
    const char* p = nullptr;
    const char* end = nullptr;
    std::size_t number = 0;  // of the last line returned, from 1
};

// The next line, without its end; false at the end of the data.
bool next(Lines& l, std::string_view& line)
{
    if (!next_line(l.p, l.end, line))
        return false;
    ++l.number;
    return true;
}

std::string too_many(std::uint64_t count, const std::string& what, std::size_t bytes)
{
    return "the header claims " + std::to_string(count) + " " + what + ", more than the " + std::to_string(bytes) +
           " bytes after it can hold";
}

// How an element's count is read: the whole word as a number, as the reader
// takes it, or as the digits it starts with (none: 0; too many: the most a
// count holds), as Open Asset Import takes it and so the header check.
enum class Counts { whole_word, leading_digits };

// NOLINTNEXTLINE(readability-function-cognitive-complexity): a branch for each keyword of the header, each checking its words
std::string read_header(const char* data, std::size_t size, Header& h, Counts counts = Counts::whole_word)
{
    Lines lines{data, data + size};
    std::string_view line;
    next(lines, line);  // "ply", checked by the caller
    // Lines that end in CR alone: a LF after end_header's CR is then the
    // data's first byte, not the rest of that line's end.
    const bool cr_only = lines.p > data + 3 && lines.p[-1] == '\r';
    bool format = false;
    while (next(lines, line)) {
        const std::vector<std::string_view> w = words(line);
        if (w.empty())
            continue;
        if (w[0] == "end_header") {
            if (!format)
                return "the header has no format line";
            h.data = std::size_t(lines.p - data);
            if (cr_only && data[h.data - 1] == '\n' && data[h.data - 2] == '\r')
                --h.data;
            h.lines = lines.number;
            return "";
        }
        if (w[0] == "format") {
            if (w.size() < 2)
                return "the header's format line names no format";
            if (w[1] == "ascii")
                h.encoding = Encoding::ascii;
            else if (w[1] == "binary_little_endian")
                h.encoding = Encoding::little;
            else if (w[1] == "binary_big_endian")
                h.encoding = Encoding::big;
            else
                return "unknown PLY format '" + std::string(w[1]) + "'";
            format = true;
        } else if (w[0] == "element") {
            if (w.size() < 3)
                return "an element line of the header names no count";
            Element e;
            e.name = std::string(w[1]);
            const auto r = std::from_chars(w[2].data(), w[2].data() + w[2].size(), e.count);
            if (counts == Counts::leading_digits) {
                if (r.ec == std::errc::result_out_of_range)
                    e.count = std::numeric_limits<std::uint64_t>::max();
                else if (r.ec != std::errc())
                    e.count = 0;
            } else {
                if (r.ec == std::errc::result_out_of_range)
                    return too_many(std::numeric_limits<std::uint64_t>::max(), "elements of '" + e.name + "'", size);
                if (r.ec != std::errc() || r.ptr != w[2].data() + w[2].size())
                    return "element '" + e.name + "' has no count";
            }
            h.elements.push_back(e);
        } else if (w[0] == "property") {
            if (h.elements.empty())
                return "a property comes before any element";
            Property p;
            const bool list = w.size() >= 2 && w[1] == "list";
            if (w.size() < (list ? 5U : 3U))
                return "a property line of the header is cut short";
            const std::string_view type = w[list ? 3 : 1];
            if (!parse_type(type, p.type))
                return "unknown property type '" + std::string(type) + "'";
            if (list) {
                p.list = true;
                if (!parse_type(w[2], p.count_type))
                    return "unknown property type '" + std::string(w[2]) + "'";
                if (!integral(p.count_type))
                    return "a list counted by a " + std::string(w[2]);
            }
            p.name = std::string(w[list ? 4 : 2]);
            h.elements.back().properties.push_back(p);
        }
        // Comments, obj_info and other lines say nothing about the data.
    }
    return "the header has no end_header line";
}

// Values in binary, in the file's byte order.
template <class T>
T load(const unsigned char* p, bool swap)
{
    T v;
    if (!swap) {
        std::memcpy(&v, p, sizeof v);
    } else {
        unsigned char b[sizeof(T)] = {};
        for (std::size_t i = 0; i < sizeof(T); ++i)
            b[i] = p[sizeof(T) - 1 - i];
        std::memcpy(&v, b, sizeof v);
    }
    return v;
}

double get(const unsigned char* p, Type t, bool swap)
{
    switch (t) {
    case Type::i8:
        return double(load<std::int8_t>(p, swap));
    case Type::u8:
        return double(*p);
    case Type::i16:
        return double(load<std::int16_t>(p, swap));
    case Type::u16:
        return double(load<std::uint16_t>(p, swap));
    case Type::i32:
        return double(load<std::int32_t>(p, swap));
    case Type::u32:
        return double(load<std::uint32_t>(p, swap));
    case Type::f32:
        return double(load<float>(p, swap));
    default:
        return load<double>(p, swap);
    }
}

// An integral value as a signed 64-bit number (uint32 fits).
std::int64_t get_int(const unsigned char* p, Type t, bool swap)
{
    switch (t) {
    case Type::i8:
        return load<std::int8_t>(p, swap);
    case Type::u8:
        return *p;
    case Type::i16:
        return load<std::int16_t>(p, swap);
    case Type::u16:
        return load<std::uint16_t>(p, swap);
    case Type::i32:
        return load<std::int32_t>(p, swap);
    default:
        return load<std::uint32_t>(p, swap);
    }
}

// Past property `prop` at p, a scalar or a list, or null if it no longer
// ends by `end` (the element's end as the walk found it).
const unsigned char* past(const unsigned char* p, const unsigned char* end, const Property& prop, bool swap)
{
    const std::size_t s = type_size(prop.type);
    if (!prop.list)
        return std::size_t(end - p) < s ? nullptr : p + s;
    const std::size_t cs = type_size(prop.count_type);
    if (std::size_t(end - p) < cs)
        return nullptr;
    const std::int64_t c = get_int(p, prop.count_type, swap);
    p += cs;
    if (c < 0 || std::uint64_t(c) > std::size_t(end - p) / s)
        return nullptr;
    return p + std::size_t(c) * s;
}

// What is drawn from the elements: where x, y, z and the colours are in the
// vertex element, and which list holds a face's corners.
struct Plan {
    int vertex = -1;        // element
    int xyz[3] = {-1, -1, -1};
    int rgb[3] = {-1, -1, -1};
    int value = -1;         // the property asked for
    int face = -1;          // element
    int corners = -1;       // its list property
    int edge = -1;          // element
    int ends[2] = {-1, -1}; // its vertex1 and vertex2
};

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one look-up for each part drawn (positions, colours, value, faces, edges), each checked
std::string plan(const Header& h, const ReadOptions& options, Plan& plan, Mesh& mesh)
{
    for (std::size_t i = 0; i < h.elements.size(); ++i) {
        const Element& e = h.elements[i];
        if (e.name == "vertex" && plan.vertex < 0)
            plan.vertex = int(i);
        else if (e.name == "face" && plan.face < 0)
            plan.face = int(i);
        else if (e.name == "edge" && plan.edge < 0)
            plan.edge = int(i);
    }
    if (plan.vertex < 0 || h.elements[std::size_t(plan.vertex)].count == 0)
        return "no vertices";
    const Element& v = h.elements[std::size_t(plan.vertex)];
    if (v.count > std::numeric_limits<unsigned>::max())
        return "more vertices than 32-bit indices can number";
    const char* const axes[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
        plan.xyz[k] = find(v, axes[k]);
        if (plan.xyz[k] < 0 || v.properties[std::size_t(plan.xyz[k])].list)
            return "the vertices have no scalar property '" + std::string(axes[k]) + "'";
    }
    const char* const colours[2][3] = {{"red", "green", "blue"}, {"diffuse_red", "diffuse_green", "diffuse_blue"}};
    for (const auto& names : colours) {
        int found[3];
        for (int k = 0; k < 3; ++k) {
            found[k] = find(v, names[k]);
            if (found[k] >= 0 && v.properties[std::size_t(found[k])].list)
                found[k] = -1;
        }
        if (plan.rgb[0] < 0 && found[0] >= 0 && found[1] >= 0 && found[2] >= 0)
            std::copy(found, found + 3, plan.rgb);
    }
    for (const Property& p : v.properties) {
        if (p.list || p.name == "x" || p.name == "y" || p.name == "z")
            continue;
        mesh.properties.push_back(p.name);
        if (p.name == options.color_by && plan.value < 0)
            plan.value = find(v, p.name);
    }
    if (options.forced == Forced::points) {
        plan.face = -1;
        plan.edge = -1;
    } else {
        if (plan.face >= 0) {
            const Element& f = h.elements[std::size_t(plan.face)];
            plan.corners = find(f, "vertex_indices");
            if (plan.corners < 0)
                plan.corners = find(f, "vertex_index");
            if (plan.corners >= 0 && !f.properties[std::size_t(plan.corners)].list)
                plan.corners = -1;
            if (plan.corners >= 0 && !integral(f.properties[std::size_t(plan.corners)].type))
                return "the faces' vertex numbers are not integers";
            if (plan.corners < 0)
                plan.face = -1;
        }
        if (plan.edge >= 0) {
            const Element& e = h.elements[std::size_t(plan.edge)];
            plan.ends[0] = find(e, "vertex1");
            plan.ends[1] = find(e, "vertex2");
            if (plan.ends[0] < 0 || plan.ends[1] < 0 || e.properties[std::size_t(plan.ends[0])].list ||
                e.properties[std::size_t(plan.ends[1])].list)
                plan.edge = -1;
        }
    }
    return "";
}

// Corners of the faces and edges as they are read: triangles as fans,
// faces of two corners as line segments.
struct Faces {
    std::uint64_t vertices = 0;  // the vertex element's count
    std::vector<unsigned>* triangles = nullptr;
    std::vector<unsigned> lines;
};

// Whether v numbers one of `vertices` vertices: whole, and in range (NaN
// is neither).
bool names_vertex(double v, std::uint64_t vertices)
{
    return v >= 0 && v < double(vertices) && v == std::floor(v);
}

// Why `what` k (a face or an edge) cannot name vertex v.
std::string bad_index(const char* what, std::uint64_t k, double v, std::uint64_t vertices)
{
    const bool whole = std::isfinite(v) && v == std::floor(v);
    std::string index;
    if (whole && std::fabs(v) < 9e18) {
        index = std::to_string(std::int64_t(v));
    } else {
        char b[32];
        const auto r = std::to_chars(b, b + sizeof b, v);  // nan, inf, 0.5, 1e+30
        index.assign(b, r.ptr);
    }
    return std::string(what) + " " + std::to_string(k) + " names vertex " + index +
           (whole ? ", but there are " + std::to_string(vertices) + " vertices" : ", not a whole number");
}

// Triangles and line segments that faces of these corner counts make.
void tally(std::uint64_t n, std::uint64_t& triangles, std::uint64_t& lines)
{
    if (n >= 3)
        triangles += n - 2;
    else if (n == 2)
        ++lines;
}

// ---------------------------------------------------------------------------
// Binary.

bool little_endian_host()
{
    const std::uint16_t one = 1;
    unsigned char b = 0;
    std::memcpy(&b, &one, 1);
    return b == 1;
}

// Finds where each element's data lies, checking that it lies inside the
// file, and counts the triangles and line segments of the faces.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the bounds check of every list, in every element, in one pass
std::string walk(Header& h, const unsigned char* data, std::size_t size, const Plan& plan, std::uint64_t& triangles,
                 std::uint64_t& lines)
{
    const bool swap = (h.encoding == Encoding::big) == little_endian_host();
    const unsigned char* p = data + h.data;
    const unsigned char* const end = data + size;
    // Every element's least size first: a header that claims more than the
    // file can hold is refused before any walk.
    std::size_t left = std::size_t(end - p);
    for (const Element& e : h.elements) {
        const std::size_t each = least(e);
        if (each == 0)
            continue;
        if (e.count > left / each)
            return too_many(e.count, "elements of '" + e.name + "'", std::size_t(end - p));
        left -= std::size_t(e.count) * each;
    }
    for (std::size_t i = 0; i < h.elements.size(); ++i) {
        Element& e = h.elements[i];
        e.begin = p;
        if (fixed(e)) {
            // Checked above, unless lists before took more than their least.
            const std::size_t each = least(e);
            if (each > 0 && e.count > std::size_t(end - p) / each)
                return too_many(e.count, "elements of '" + e.name + "'", std::size_t(end - p));
            p += std::size_t(e.count) * each;
            e.end = p;
            continue;
        }
        const bool faces = int(i) == plan.face;
        for (std::uint64_t k = 0; k < e.count; ++k) {
            for (std::size_t j = 0; j < e.properties.size(); ++j) {
                const Property& prop = e.properties[j];
                if (!prop.list) {
                    const std::size_t n = type_size(prop.type);
                    if (std::size_t(end - p) < n)
                        return "the file ends inside " + e.name + " " + std::to_string(k) + " of " +
                               std::to_string(e.count);
                    p += n;
                    continue;
                }
                const std::size_t c = type_size(prop.count_type);
                if (std::size_t(end - p) < c)
                    return "the file ends inside " + e.name + " " + std::to_string(k) + " of " + std::to_string(e.count);
                const std::int64_t n = get_int(p, prop.count_type, swap);
                p += c;
                if (n < 0)
                    return e.name + " " + std::to_string(k) + " has a list of " + std::to_string(n) + " items";
                const std::size_t s = type_size(prop.type);
                if (std::uint64_t(n) > std::size_t(end - p) / s)
                    return "the file ends inside " + e.name + " " + std::to_string(k) + " of " + std::to_string(e.count);
                p += std::size_t(n) * s;
                if (faces && int(j) == plan.corners)
                    tally(std::uint64_t(n), triangles, lines);
            }
        }
        e.end = p;
    }
    return "";
}

// The byte offset of each property in a fixed-size element.
std::vector<std::size_t> offsets(const Element& e)
{
    std::vector<std::size_t> out;
    std::size_t at = 0;
    for (const Property& p : e.properties) {
        out.push_back(at);
        at += type_size(p.type);
    }
    return out;
}

// The usual layouts: little-endian positions of one floating type and
// colours of one type, at any offsets; the file's bytes read in place.
template <class P, class C>
void fast_vertices(const unsigned char* p, std::size_t n, std::size_t stride, const std::size_t at[3],
                   const std::size_t colour_at[3], float scale, float* xyz, float* rgb)
{
    for (std::size_t i = 0; i < n; ++i, p += stride, xyz += 3, rgb += 3) {
        for (int k = 0; k < 3; ++k) {
            P v;
            std::memcpy(&v, p + at[k], sizeof v);
            xyz[k] = float(v);
        }
        if (colour_at) {
            for (int k = 0; k < 3; ++k) {
                C c;
                std::memcpy(&c, p + colour_at[k], sizeof c);
                rgb[k] = float(c) * scale;
            }
        }
    }
}

template <class P>
bool fast_vertices_p(Type colour, const unsigned char* p, std::size_t n, std::size_t stride, const std::size_t at[3],
                     const std::size_t* colour_at, float scale, float* xyz, float* rgb)
{
    if (!colour_at)
        fast_vertices<P, unsigned char>(p, n, stride, at, nullptr, scale, xyz, rgb);
    else if (colour == Type::u8)
        fast_vertices<P, unsigned char>(p, n, stride, at, colour_at, scale, xyz, rgb);
    else if (colour == Type::u16)
        fast_vertices<P, std::uint16_t>(p, n, stride, at, colour_at, scale, xyz, rgb);
    else if (colour == Type::f32)
        fast_vertices<P, float>(p, n, stride, at, colour_at, scale, xyz, rgb);
    else
        return false;
    return true;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the fast loop, the general one and the one for vertices with lists, side by side
std::string binary_vertices(const Header& h, const Plan& plan, const ReadOptions& options, Mesh& mesh)
{
    const Element& e = h.elements[std::size_t(plan.vertex)];
    const bool swap = (h.encoding == Encoding::big) == little_endian_host();
    const std::size_t n = std::size_t(e.count);
    float* xyz = mesh.vertices.data();
    float* rgb = mesh.colors.data();
    if (fixed(e)) {
        const std::vector<std::size_t> at = offsets(e);
        const std::size_t stride = least(e);
        const Type pt = e.properties[std::size_t(plan.xyz[0])].type;
        const bool same_p = pt == e.properties[std::size_t(plan.xyz[1])].type &&
                            pt == e.properties[std::size_t(plan.xyz[2])].type;
        const Type ct = plan.rgb[0] >= 0 ? e.properties[std::size_t(plan.rgb[0])].type : Type::u8;
        const bool same_c = plan.rgb[0] < 0 || (ct == e.properties[std::size_t(plan.rgb[1])].type &&
                                                ct == e.properties[std::size_t(plan.rgb[2])].type);
        const std::size_t pos[3] = {at[std::size_t(plan.xyz[0])], at[std::size_t(plan.xyz[1])],
                                    at[std::size_t(plan.xyz[2])]};
        std::size_t col[3] = {0, 0, 0};
        if (plan.rgb[0] >= 0)
            for (int k = 0; k < 3; ++k)
                col[k] = at[std::size_t(plan.rgb[k])];
        const std::size_t* colour_at = plan.rgb[0] >= 0 ? col : nullptr;
        const float scale = colour_scale(ct);
        bool done = false;
        if (!swap && same_p && same_c) {
            // In slices, for the progress line.
            const std::size_t slice = std::size_t(1) << 20;
            done = true;
            for (std::size_t first = 0; done && first < n; first += slice) {
                const std::size_t m = std::min(slice, n - first);
                const unsigned char* p = e.begin + first * stride;
                if (pt == Type::f32)
                    done = fast_vertices_p<float>(ct, p, m, stride, pos, colour_at, scale, xyz + 3 * first,
                                                  rgb + 3 * first);
                else if (pt == Type::f64)
                    done = fast_vertices_p<double>(ct, p, m, stride, pos, colour_at, scale, xyz + 3 * first,
                                                   rgb + 3 * first);
                else
                    done = false;
                report(options, 0.9 * double(first + m) / double(n));
                pass(options, std::size_t(p + m * stride - h.start));
            }
        }
        if (!done) {
            Type types[6];
            for (int k = 0; k < 3; ++k) {
                types[k] = e.properties[std::size_t(plan.xyz[k])].type;
                types[3 + k] = plan.rgb[0] >= 0 ? e.properties[std::size_t(plan.rgb[k])].type : Type::u8;
            }
            const unsigned char* p = e.begin;
            for (std::size_t i = 0; i < n; ++i, p += stride) {
                for (int k = 0; k < 3; ++k)
                    xyz[3 * i + k] = float(get(p + pos[k], types[k], swap));
                if (colour_at)
                    for (int k = 0; k < 3; ++k)
                        rgb[3 * i + k] = float(get(p + col[k], types[3 + k], swap)) * colour_scale(types[3 + k]);
                if ((i & 0xfffff) == 0)
                    report(options, 0.9 * double(i) / double(n));
            }
        }
        if (plan.value >= 0) {
            const std::size_t vat = at[std::size_t(plan.value)];
            const Type vt = e.properties[std::size_t(plan.value)].type;
            const unsigned char* p = e.begin;
            for (std::size_t i = 0; i < n; ++i, p += stride)
                mesh.values[i] = float(get(p + vat, vt, swap));
        }
        return "";
    }
    // Vertices with lists among their properties: walked one by one, each
    // list checked again against the element's end (the walk's check holds
    // only while the file stays as it was).
    const unsigned char* p = e.begin;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < e.properties.size(); ++j) {
            const Property& prop = e.properties[j];
            const unsigned char* after = past(p, e.end, prop, swap);
            if (!after)
                return file_changed;
            if (prop.list) {
                p = after;
                continue;
            }
            const int jj = int(j);
            for (int k = 0; k < 3; ++k) {
                if (jj == plan.xyz[k])
                    xyz[3 * i + std::size_t(k)] = float(get(p, prop.type, swap));
                if (jj == plan.rgb[k])
                    rgb[3 * i + std::size_t(k)] = float(get(p, prop.type, swap)) * colour_scale(prop.type);
            }
            if (jj == plan.value)
                mesh.values[i] = float(get(p, prop.type, swap));
            p = after;
        }
    }
    return p == e.end ? "" : file_changed;
}

// Faces: the corner lists fanned into triangles (or kept as segments), as
// many as the walk counted. Every count is read again here, and checked
// again: against the element's end for the bytes, and against the
// triangles and segments the walk counted for the storage.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the usual triangle and the general polygon fan in one pass over the faces
std::string binary_faces(const Header& h, const Plan& plan, std::uint64_t lines, Faces& out,
                         const ReadOptions& options)
{
    const Element& e = h.elements[std::size_t(plan.face)];
    const bool swap = (h.encoding == Encoding::big) == little_endian_host();
    const Property& corners = e.properties[std::size_t(plan.corners)];
    const std::size_t cs = type_size(corners.count_type);
    const std::size_t is = type_size(corners.type);
    const std::uint64_t vertices = out.vertices;
    unsigned* tri = out.triangles->data();
    unsigned* const tri_end = tri + out.triangles->size();
    const unsigned char* p = e.begin;
    const unsigned char* const end = e.end;
    // The usual face: one list of a one-byte count and 32-bit indices.
    const bool usual = e.properties.size() == 1 && cs == 1 && is == 4 && !swap;
    const bool is_signed = corners.type == Type::i32;
    for (std::uint64_t f = 0; f < e.count; ++f) {
        if (usual && end - p >= 13 && *p == 3 && tri != tri_end) {
            std::uint32_t v[3];
            std::memcpy(v, p + 1, sizeof v);
            p += 13;
            if (v[0] >= vertices || v[1] >= vertices || v[2] >= vertices) {
                const std::uint32_t i = v[0] >= vertices ? v[0] : v[1] >= vertices ? v[1] : v[2];
                return bad_index("face", f, is_signed ? double(std::int32_t(i)) : double(i), vertices);
            }
            tri[0] = v[0];
            tri[1] = v[1];
            tri[2] = v[2];
            tri += 3;
            continue;
        }
        for (std::size_t j = 0; j < e.properties.size(); ++j) {
            const Property& prop = e.properties[j];
            const std::size_t s = type_size(prop.type);
            if (!prop.list) {
                if (std::size_t(end - p) < s)
                    return file_changed;
                p += s;
                continue;
            }
            if (std::size_t(end - p) < type_size(prop.count_type))
                return file_changed;
            const std::int64_t c = get_int(p, prop.count_type, swap);
            p += type_size(prop.count_type);
            if (c < 0 || std::uint64_t(c) > std::size_t(end - p) / s)
                return file_changed;
            const auto n = std::size_t(c);
            if (int(j) == plan.corners) {
                if ((n >= 3 && std::size_t(tri_end - tri) / 3 < n - 2) || (n == 2 && out.lines.size() >= 2 * lines))
                    return file_changed;
                std::int64_t first = 0;
                std::int64_t last = 0;
                for (std::size_t k = 0; k < n; ++k) {
                    const std::int64_t v = get_int(p + k * is, prop.type, swap);
                    if (v < 0 || std::uint64_t(v) >= vertices)
                        return bad_index("face", f, double(v), vertices);
                    if (k == 0)
                        first = v;
                    else if (n == 2)
                        out.lines.insert(out.lines.end(), {unsigned(first), unsigned(v)});
                    else if (k >= 2) {
                        tri[0] = unsigned(first);
                        tri[1] = unsigned(last);
                        tri[2] = unsigned(v);
                        tri += 3;
                    }
                    last = v;
                }
            }
            p += n * s;
        }
        if ((f & 0xfffff) == 0) {
            report(options, 0.9 + 0.1 * double(f) / double(e.count));
            pass(options, std::size_t(p - h.start));
        }
    }
    // Fewer triangles or segments than the walk counted, or faces that end
    // elsewhere: the same.
    if (p != end || tri != tri_end || out.lines.size() != 2 * lines)
        return file_changed;
    return "";
}

std::string binary_edges(const Header& h, const Plan& plan, Faces& out)
{
    const Element& e = h.elements[std::size_t(plan.edge)];
    const bool swap = (h.encoding == Encoding::big) == little_endian_host();
    const unsigned char* p = e.begin;
    for (std::uint64_t k = 0; k < e.count; ++k) {
        double a = 0;
        double b = 0;
        for (std::size_t j = 0; j < e.properties.size(); ++j) {
            const Property& prop = e.properties[j];
            const unsigned char* after = past(p, e.end, prop, swap);
            if (!after)
                return file_changed;
            if (int(j) == plan.ends[0])
                a = get(p, prop.type, swap);
            if (int(j) == plan.ends[1])
                b = get(p, prop.type, swap);
            p = after;
        }
        // Indices of any type, floats among them: only whole ones name a
        // vertex.
        if (!names_vertex(a, out.vertices) || !names_vertex(b, out.vertices))
            return bad_index("edge", k, names_vertex(a, out.vertices) ? b : a, out.vertices);
        out.lines.insert(out.lines.end(), {unsigned(a), unsigned(b)});
    }
    return p == e.end ? "" : file_changed;
}

// ---------------------------------------------------------------------------
// ASCII: one element a line.

// The words of a data line, one at a time.
struct Words {
    const char* p = nullptr;
    const char* end = nullptr;
};

// Whether a word is left (skipping the blanks before it).
bool more(Words& w)
{
    while (w.p < w.end && (blank(*w.p) || *w.p == ','))
        ++w.p;
    return w.p < w.end;
}

// The next word as a number; false if there is none or the word is not one.
// Numbers beyond the double range are infinite.
bool number(Words& w, double& v)
{
    if (!more(w))
        return false;
    if (*w.p == '+')
        ++w.p;
    const auto r = std::from_chars(w.p, w.end, v);
    const bool ended = r.ptr == w.end || blank(*r.ptr) || *r.ptr == ',';
    if (r.ec == std::errc::result_out_of_range && ended) {
        v = *w.p == '-' ? -HUGE_VAL : HUGE_VAL;
    } else if (r.ec != std::errc() || !ended) {
        return false;
    }
    w.p = r.ptr;
    return true;
}

bool blank_line(std::string_view line)
{
    Words w{line.data(), line.data() + line.size()};
    return !more(w);
}

std::string line_error(std::size_t line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass over the lines: vertices, faces and edges as each element comes
std::string ascii_data(const char* data, std::size_t size, const Header& h, const Plan& plan,
                       const ReadOptions& options, Mesh& mesh, Faces& out)
{
    Lines lines{data + h.data, data + size, h.lines};
    std::string_view line;
    std::vector<double> values;
    for (std::size_t ei = 0; ei < h.elements.size(); ++ei) {
        const Element& e = h.elements[ei];
        const bool is_vertex = int(ei) == plan.vertex;
        const bool is_face = int(ei) == plan.face;
        const bool is_edge = int(ei) == plan.edge;
        if (!is_vertex && !is_face && !is_edge && e.properties.empty())
            continue;
        // Points only: nothing after the vertices matters.
        if (options.forced == Forced::points && ei > std::size_t(plan.vertex))
            break;
        values.resize(e.properties.size());
        for (std::uint64_t k = 0; k < e.count; ++k) {
            do {
                if (!next(lines, line))
                    return "the file ends at " + e.name + " " + std::to_string(k) + " of " + std::to_string(e.count);
            } while (blank_line(line) && !e.properties.empty());
            if (!is_vertex && !is_face && !is_edge)
                continue;
            Words w{line.data(), line.data() + line.size()};
            for (std::size_t j = 0; j < e.properties.size(); ++j) {
                const Property& prop = e.properties[j];
                if (!prop.list) {
                    if (!number(w, values[j]))
                        return line_error(lines.number, more(w) ? "'" + std::string(w.p, std::size_t(std::find_if(w.p, w.end, blank) - w.p)) +
                                                                         "' is not a number"
                                                                   : "too few numbers for " + e.name + " " + std::to_string(k));
                    continue;
                }
                // A list missing at the line's end is taken as empty.
                double count = 0;
                if (!more(w))
                    continue;
                if (!number(w, count) || count < 0 || count != std::floor(count) || count > double(size))
                    return line_error(lines.number, "a list's count is not a count");
                const bool corners = is_face && int(j) == plan.corners;
                double first = 0;
                double last = 0;
                const auto n = std::size_t(count);
                for (std::size_t c = 0; c < n; ++c) {
                    double v = 0;
                    if (!number(w, v))
                        return line_error(lines.number, "the list has fewer than " + std::to_string(n) + " items");
                    if (!corners)
                        continue;
                    if (!names_vertex(v, out.vertices))
                        return bad_index("face", k, v, out.vertices);
                    if (c == 0)
                        first = v;
                    else if (n == 2)
                        out.lines.insert(out.lines.end(), {unsigned(first), unsigned(v)});
                    else if (c >= 2)
                        out.triangles->insert(out.triangles->end(), {unsigned(first), unsigned(last), unsigned(v)});
                    last = v;
                }
            }
            if (is_vertex) {
                const auto i = std::size_t(k);
                for (int a = 0; a < 3; ++a) {
                    mesh.vertices[3 * i + std::size_t(a)] = float(values[std::size_t(plan.xyz[a])]);
                    if (plan.rgb[a] >= 0)
                        mesh.colors[3 * i + std::size_t(a)] =
                            float(values[std::size_t(plan.rgb[a])]) *
                            colour_scale(e.properties[std::size_t(plan.rgb[a])].type);
                }
                if (plan.value >= 0)
                    mesh.values[i] = float(values[std::size_t(plan.value)]);
                if ((k & 0xffff) == 0) {
                    report(options, double(lines.p - data) / double(size));
                    pass(options, std::size_t(lines.p - data));
                }
            } else if (is_edge) {
                const double a = values[std::size_t(plan.ends[0])];
                const double b = values[std::size_t(plan.ends[1])];
                if (!names_vertex(a, out.vertices) || !names_vertex(b, out.vertices))
                    return bad_index("edge", k, names_vertex(a, out.vertices) ? b : a, out.vertices);
                out.lines.insert(out.lines.end(), {unsigned(a), unsigned(b)});
            }
        }
    }
    return "";
}

// ASCII: each element takes a line, of at least two characters a scalar
// property (a digit and a separator; the last line may lack its end; a list
// at the line's end may be missing).
std::string check_ascii_counts(const Header& h, std::size_t left)
{
    std::size_t needed = 0;
    for (const Element& e : h.elements) {
        const auto scalars = std::size_t(
            std::count_if(e.properties.begin(), e.properties.end(), [](const Property& p) { return !p.list; }));
        const std::size_t each = std::max<std::size_t>(1, 2 * scalars);
        if (e.count > (left + 1) / each || needed + std::size_t(e.count) * each > left + 1)
            return too_many(e.count, "elements of '" + e.name + "'", left);
        needed += std::size_t(e.count) * each;
    }
    return "";
}

}  // namespace

std::string read_ply_claims(const char* text, std::size_t size, PlyClaims& claims)
{
    Header h;
    std::string reason = read_header(text, size, h, Counts::leading_digits);
    if (!reason.empty())
        return reason;
    claims.ascii = h.encoding == Encoding::ascii;
    claims.header = h.data;
    claims.elements.clear();
    for (const Element& e : h.elements)
        claims.elements.push_back({e.name, e.count, e.properties.size(), least(e)});
    return "";
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): to the vertex past the elements before it, binary or ASCII
std::string read_ply_vertex(const char* data, std::size_t size, std::uint64_t vertex, std::vector<PlyScalar>& scalars)
{
    scalars.clear();
    Lines first{data, data + size};
    std::string_view magic;
    if (!next(first, magic) || magic != "ply")
        return "not a PLY file";
    Header h;
    std::string reason = read_header(data, size, h);
    if (!reason.empty())
        return reason;
    // The vertices as read_ply() finds them, whatever faces follow.
    Plan p;
    ReadOptions options;
    options.forced = Forced::points;
    Mesh unused;
    reason = plan(h, options, p, unused);
    if (!reason.empty())
        return reason;
    const auto vi = std::size_t(p.vertex);
    const Element& e = h.elements[vi];
    if (vertex >= e.count)
        return "no vertex " + std::to_string(vertex) + " (the file holds " + std::to_string(e.count) + ")";
    const auto scalar = [&scalars](const Property& prop, double v) {
        scalars.push_back({prop.name, v, prop.type == Type::f32});
    };
    if (h.encoding == Encoding::ascii) {
        // A line an element, blank lines passed over, as ascii_data() reads
        // them; elements without properties take none. A line that is not
        // as the header says was not there when the file was loaded.
        std::uint64_t before = vertex;
        for (std::size_t i = 0; i < vi; ++i)
            if (!h.elements[i].properties.empty()) {
                if (h.elements[i].count > std::numeric_limits<std::uint64_t>::max() - before)
                    return "the file ends before vertex " + std::to_string(vertex);
                before += h.elements[i].count;
            }
        const char* at = data + h.data;
        const char* const end = data + size;
        const auto filled = [](std::string_view line) { return !blank_line(line); };
        std::string_view line;
        if (!skip_lines(at, end, before, filled))
            return "the file ends before vertex " + std::to_string(vertex);
        do {
            if (!next_line(at, end, line))
                return "the file ends before vertex " + std::to_string(vertex);
        } while (blank_line(line));
        Words w{line.data(), line.data() + line.size()};
        for (const Property& prop : e.properties) {
            double v = 0;
            if (!prop.list) {
                if (!number(w, v))
                    return file_changed;
                scalar(prop, v);
                continue;
            }
            // A list missing at the line's end is taken as empty.
            double count = 0;
            if (!more(w))
                continue;
            if (!number(w, count) || count < 0 || count != std::floor(count) || count > double(size))
                return file_changed;
            for (auto c = std::size_t(count); c > 0; --c)
                if (!number(w, v))
                    return file_changed;
        }
        return "";
    }
    // Binary: past the elements before, each of a fixed size at once, else
    // element by element; then to the vertex the same way.
    const bool swap = (h.encoding == Encoding::big) == little_endian_host();
    const auto* const bytes = reinterpret_cast<const unsigned char*>(data);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    const unsigned char* at = bytes + h.data;
    const unsigned char* const end = bytes + size;
    const auto skip = [&at, end, swap](const Element& el, std::uint64_t n) {
        if (fixed(el)) {
            const std::size_t each = least(el);
            if (each > 0 && n > std::size_t(end - at) / each)
                return false;
            at += std::size_t(n) * each;
            return true;
        }
        const auto step = [&at, end, swap](const Property& prop) {
            at = past(at, end, prop, swap);
            return at != nullptr;
        };
        for (std::uint64_t k = 0; k < n; ++k)
            if (!std::all_of(el.properties.begin(), el.properties.end(), step))
                return false;
        return true;
    };
    const bool passed = std::all_of(h.elements.begin(), h.elements.begin() + std::ptrdiff_t(vi),
                                    [&skip](const Element& before) { return skip(before, before.count); });
    if (!passed)
        return "the file ends before vertex " + std::to_string(vertex);
    if (!skip(e, vertex))
        return "the file ends before vertex " + std::to_string(vertex);
    for (const Property& prop : e.properties) {
        const unsigned char* after = past(at, end, prop, swap);
        if (!after)
            return "the file ends inside vertex " + std::to_string(vertex);
        if (!prop.list)
            scalar(prop, get(at, prop.type, swap));
        at = after;
    }
    return "";
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the steps in order, each with its own failure
std::string read_ply(const char* data, std::size_t size, const ReadOptions& options, Mesh& mesh)
{
    Lines first{data, data + size};
    std::string_view magic;
    if (!next(first, magic) || magic != "ply")
        return "not a PLY file";
    // A header cut short says so, whatever line it ends in.
    const char end_header[] = "end_header";
    if (std::search(data, data + size, end_header, end_header + sizeof end_header - 1) == data + size)
        return "the header has no end_header line";
    Header h;
    std::string reason = read_header(data, size, h);
    if (!reason.empty())
        return reason;
    const bool ascii = h.encoding == Encoding::ascii;
    mesh.format = ascii ? "ASCII PLY" : h.encoding == Encoding::little ? "binary PLY" : "big-endian binary PLY";
    if (ascii) {
        reason = check_ascii_counts(h, size - h.data);
        if (!reason.empty())
            return reason;
    }
    Plan p;
    reason = plan(h, options, p, mesh);
    if (!reason.empty())
        return reason;
    std::uint64_t triangles = 0;
    std::uint64_t lines = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    h.start = bytes;
    if (!ascii) {
        reason = walk(h, bytes, size, p, triangles, lines);
        if (!reason.empty())
            return reason;
    }
    const Element& v = h.elements[std::size_t(p.vertex)];
    size_vertices(mesh, std::size_t(v.count));
    if (p.rgb[0] < 0)
        std::fill(mesh.colors.begin(), mesh.colors.end(), default_grey);
    if (p.value >= 0) {
        mesh.value_name = options.color_by;
        mesh.values.resize(std::size_t(v.count));
    }
    Faces out{v.count, &mesh.indices, {}};
    if (ascii) {
        if (p.face >= 0)
            mesh.indices.reserve(3 * std::size_t(h.elements[std::size_t(p.face)].count));
        reason = ascii_data(data, size, h, p, options, mesh, out);
        if (!reason.empty())
            return reason;
    } else {
        // The walk was the first pass over the data; this is the second.
        pass(options, h.data);
        reason = binary_vertices(h, p, options, mesh);
        if (!reason.empty())
            return reason;
        if (p.face >= 0 && (triangles > 0 || lines > 0)) {
            size_fresh(mesh.indices, std::size_t(3 * triangles));
            out.lines.reserve(std::size_t(2 * lines));
            reason = binary_faces(h, p, lines, out, options);
            if (!reason.empty())
                return reason;
        }
        if (p.edge >= 0) {
            reason = binary_edges(h, p, out);
            if (!reason.empty())
                return reason;
        }
    }
    mesh.triangles = mesh.indices.size() / 3;
    if (mesh.triangles > 0) {
        mesh.mode = options.forced == Forced::wireframe ? vorn::DRAW_WIREFRAME : vorn::DRAW_TRIANGLES;
    } else if (!out.lines.empty()) {
        mesh.mode = vorn::DRAW_LINES;
        mesh.lines = out.lines.size() / 2;
        mesh.indices = std::move(out.lines);
    } else {
        mesh.mode = vorn::DRAW_POINTS;
        mesh.indices.clear();
        mesh.indices.shrink_to_fit();
    }
    report(options, 1);
    return "";
}

}  // namespace view
