// inspect.cpp: one vertex read back from its file, through the readers' own
// header parsers (ply.h, las.h, xyz.h, pcd.h): LAS and binary PLY by a jump
// to the record, ASCII PLY and XYZ by a memchr pass over the lines before
// it, PCD by a walk over the points before it (those with a NaN coordinate
// are not numbered).
#include "inspect.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "las.h"
#include "line_skip.h"
#include "lines.h"
#include "mapped_file.h"
#include "pcd.h"
#include "ply.h"
#include "readers.h"
#include "xyz.h"

namespace view {

namespace {

std::string no_vertex(std::size_t vertex, const std::string& holds)
{
    return "no vertex " + std::to_string(vertex) + " (the file holds " + holds + ")";
}

// Whether the reader made `made` of the file's point (NaN as NaN).
bool same(const float made[3], const float loaded[3])
{
    for (int k = 0; k < 3; ++k)
        if (made[k] != loaded[k] && !(std::isnan(made[k]) && std::isnan(loaded[k])))
            return false;
    return true;
}

// read_ply() takes the coordinates as they are (its origin is zero).
std::string ply_vertex(const char* data, std::size_t size, std::size_t vertex, const double origin[3],
                       float made[3], VertexValues& out)
{
    std::vector<PlyScalar> scalars;
    std::string reason = read_ply_vertex(data, size, vertex, scalars);
    if (!reason.empty())
        return reason;
    bool found[3] = {false, false, false};
    for (const PlyScalar& s : scalars) {
        const bool axis = s.name.size() == 1 && s.name[0] >= 'x' && s.name[0] <= 'z';
        if (!axis) {
            out.values.emplace_back(s.name, number_text(s.value, s.single));
            continue;
        }
        const auto k = std::size_t(s.name[0] - 'x');
        if (!found[k]) {  // the first of the name, as the reader takes it
            found[k] = true;
            out.position[k] = s.value;
        }
    }
    for (std::size_t k = 0; k < 3; ++k)
        made[k] = float(out.position[k] - origin[k]);
    return "";
}

// read_las() takes the offset less the origin first, then adds the scaled
// integer.
std::string las_vertex(const char* data, std::size_t size, std::size_t vertex, const double origin[3],
                       float made[3], VertexValues& out)
{
    LasLayout layout;
    std::string reason = las_layout(data, size, layout);
    if (!reason.empty())
        return reason;
    if (vertex >= layout.count)
        return no_vertex(vertex, std::to_string(layout.count));
    // las_layout() checked that every record lies inside the file.
    const char* record = data + layout.first + vertex * layout.record;
    std::int32_t q[3];
    std::memcpy(q, record, sizeof q);
    for (std::size_t k = 0; k < 3; ++k) {
        out.position[k] = q[k] * layout.scale[k] + layout.offset[k];
        made[k] = float(q[k] * layout.scale[k] + (layout.offset[k] - origin[k]));
    }
    std::vector<std::pair<std::string, double>> values;
    las_values(layout.format, record, values);
    for (const auto& [name, v] : values)
        out.values.emplace_back(name, number_text(v));
    return "";
}

// read_xyz() numbers the lines of points that are not blank or comments.
std::string xyz_vertex(const char* data, std::size_t size, std::size_t vertex, const double origin[3],
                       float made[3], VertexValues& out)
{
    XyzLayout layout;
    std::string reason = xyz_layout(data, size, xyz_columns(), layout);
    if (!reason.empty())
        return reason;
    const char* p = data + layout.first;
    const char* const end = data + size;
    const auto point = [](std::string_view line) { return !xyz_skipped(line.data(), line.size()); };
    std::string_view line;
    bool found = skip_lines(p, end, vertex, point);
    while (found && (found = next_line(p, end, line)) && xyz_skipped(line.data(), line.size())) {
    }
    if (!found)
        return no_vertex(vertex, "fewer points");
    double v[xyz_most_columns];
    // The reader took this line as a point when it loaded the file.
    if (xyz_numbers(line.data(), line.size(), v, xyz_most_columns) != layout.columns)
        return file_changed;
    for (std::size_t k = 0; k < 3; ++k) {
        out.position[k] = v[layout.xyz[k]];
        made[k] = float(out.position[k] - origin[k]);
    }
    for (int c = 0; c < layout.columns; ++c) {
        const std::string& name = layout.names[std::size_t(c)];
        if (c != layout.xyz[0] && c != layout.xyz[1] && c != layout.xyz[2] && name != "-")
            out.values.emplace_back(name, number_text(v[c]));
    }
    return "";
}

// read_pcd() leaves out the points with a NaN coordinate, applies the
// viewpoint, then takes the origin off.
std::string pcd_vertex(const char* data, std::size_t size, std::size_t vertex, const double origin[3],
                       float made[3], VertexValues& out)
{
    std::vector<PcdValue> values;
    std::string reason = read_pcd_vertex(data, size, vertex, out.position, values);
    if (!reason.empty())
        return reason;
    for (std::size_t k = 0; k < 3; ++k)
        made[k] = float(out.position[k] - origin[k]);
    for (const PcdValue& v : values)
        out.values.emplace_back(v.name, number_text(v.value, v.single));
    return "";
}

}  // namespace

std::string number_text(double v, bool single)
{
    char b[64];
    std::to_chars_result r{};
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed);
    else if (single)
        r = std::to_chars(b, b + sizeof b, float(v));
    else
        r = std::to_chars(b, b + sizeof b, v);
    return {b, r.ptr};
}

std::string read_vertex_bytes(const char* data, std::size_t size, Format format, std::size_t vertex,
                              const double origin[3], float made[3], VertexValues& out)
{
    out = VertexValues();
    std::string reason;
    if (format == Format::ply)
        reason = ply_vertex(data, size, vertex, origin, made, out);
    else if (format == Format::las)
        reason = las_vertex(data, size, vertex, origin, made, out);
    else if (format == Format::xyz)
        reason = xyz_vertex(data, size, vertex, origin, made, out);
    else if (format == Format::pcd)
        reason = pcd_vertex(data, size, vertex, origin, made, out);
    else
        reason = no_values_kept;
    if (!reason.empty())
        out = VertexValues();
    return reason;
}

const char* const no_values_kept = "no values kept for this format";

std::string read_vertex_made(const std::string& path, std::size_t vertex, const double origin[3], VertexValues& out,
                             float made[3])
{
    out = VertexValues();
    const Format format = native_format(path);
    if (format != Format::ply && format != Format::las && format != Format::xyz && format != Format::pcd)
        return no_values_kept;
    MappedFile file;
    std::string reason = file.open(path);
    if (!reason.empty())
        return reason;
    reason = read_vertex_bytes(file.data(), file.size(), format, vertex, origin, made, out);
    // Bytes of a file cut short or rewritten while read: another file's.
    if (file.changed()) {
        out = VertexValues();
        reason = file_changed;
    }
    return reason;
}

// cppcheck-suppress unusedFunction ; the tests' way in, and a caller's that holds the loaded floats
std::string read_vertex(const std::string& path, std::size_t vertex, const float loaded[3], const double origin[3],
                        VertexValues& out)
{
    float made[3] = {0, 0, 0};
    std::string reason = read_vertex_made(path, vertex, origin, out, made);
    // A point that is not the one loaded: the file was rewritten since.
    if (reason.empty() && !same(made, loaded)) {
        out = VertexValues();
        reason = file_changed;
    }
    return reason;
}

std::string format_values(const VertexValues& v)
{
    std::string line;
    for (const auto& [name, text] : v.values) {
        if (!line.empty())
            line += ", ";
        line += name;
        line += ' ';
        line += text;
    }
    return line;
}

}  // namespace view
