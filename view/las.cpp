// las.cpp: LAS point records read in place through the memory map.
#include "las.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "colormap.h"

namespace view {

namespace {

template <class T>
T at(const char* p, std::size_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof v);  // the file is little-endian, as is every host this runs on
    return v;
}

// The bytes of each point record format's own fields (a record may be
// longer: extra bytes follow).
const std::size_t least_record[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// Where a format keeps its RGB (0: none) and its GPS time (0: none).
std::size_t rgb_at(unsigned format)
{
    switch (format) {
    case 2:
        return 20;
    case 3:
    case 5:
        return 28;
    case 7:
    case 8:
    case 10:
        return 30;
    default:
        return 0;
    }
}

std::size_t gps_at(unsigned format)
{
    if (format == 1 || format == 3 || format == 4 || format == 5)
        return 20;
    return format >= 6 ? 22 : 0;
}

// A per-point value, by name.
bool value_of(const std::string& name, unsigned format, const char* record, double& v)
{
    const bool extended = format >= 6;
    const auto byte = [record](std::size_t i) { return static_cast<unsigned char>(record[i]); };
    if (name == "intensity")
        v = at<std::uint16_t>(record, 12);
    else if (name == "return")
        v = extended ? (byte(14) & 15) : (byte(14) & 7);
    else if (name == "returns")
        v = extended ? (byte(14) >> 4) : ((byte(14) >> 3) & 7);
    else if (name == "classification")
        v = extended ? byte(16) : (byte(15) & 31);
    else if (name == "user_data")
        v = byte(17);
    else if (name == "point_source_id")
        v = at<std::uint16_t>(record, extended ? 20 : 18);
    else if (name == "gps_time" && gps_at(format) > 0)
        v = at<double>(record, gps_at(format));
    else
        return false;
    return true;
}

// The smallest and largest stored integer of each axis, side by side in
// one vector (the fourth lane holds whatever follows z in the record): a
// few instructions a record, next to nothing in the pass over them.
using Lanes = std::int32_t __attribute__((vector_size(16)));
struct Stored {
    Lanes low = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                 std::numeric_limits<std::int32_t>::max(), 0};
    Lanes high = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                  std::numeric_limits<std::int32_t>::min(), 0};
};

// Takes in a record's first 16 bytes (every record has 20 at least).
void add(Stored& range, const char* record)
{
    Lanes q;
    std::memcpy(&q, record, sizeof q);
    range.low = q < range.low ? q : range.low;
    range.high = q > range.high ? q : range.high;
}

// A record's stored integers, scaled, less the centre (`shift` is the
// offset less the centre), as floats.
void place(const std::int32_t q[3], const double scale[3], const double shift[3], float* xyz)
{
    xyz[0] = float(q[0] * scale[0] + shift[0]);
    xyz[1] = float(q[1] * scale[1] + shift[1]);
    xyz[2] = float(q[2] * scale[2] + shift[2]);
}

// Over the first n records.
Stored stored_range(const char* points, std::size_t n, std::size_t record)
{
    Stored range;
    for (std::size_t i = 0; i < n; ++i)
        add(range, points + i * record);
    return range;
}

// An axis's lowest and highest coordinate (the scale may be negative).
void coordinates(const Stored& range, const double scale[3], const double offset[3], std::size_t k, double& low,
                 double& high)
{
    const double a = range.low[k] * scale[k] + offset[k];
    const double b = range.high[k] * scale[k] + offset[k];
    low = std::min(a, b);
    high = std::max(a, b);
}

// The centre of the points' box on axis k, in whole units; 0 for coordinates
// beyond what a double holds.
double centre(const Stored& range, const double scale[3], const double offset[3], std::size_t k)
{
    double low = 0;
    double high = 0;
    coordinates(range, scale, offset, k, low, high);
    const double c = std::round(low / 2 + high / 2);
    return std::isfinite(c) ? c : 0;
}

// Whether the header's bounds hold the points (to a step of the scale) and
// their centre, `origin`, is about as near to them as the points' own: no
// further from the farthest point than twice the points' half-extent, and
// a unit for the rounding.
bool holds(const Stored& range, const double scale[3], const double offset[3], const double bounds[6],
           const double origin[3])
{
    for (std::size_t k = 0; k < 3; ++k) {
        double low = 0;
        double high = 0;
        coordinates(range, scale, offset, k, low, high);
        const double step = std::fabs(scale[k]);
        if (low < bounds[2 * k + 1] - step || high > bounds[2 * k] + step)
            return false;
        const double mid = std::round(low / 2 + high / 2);
        const double own = std::max(high - mid, mid - low);
        if (std::max(high - origin[k], origin[k] - low) > 2 * own + 1)
            return false;
    }
    return true;
}

// Whether the header's bounds (max x, min x, max y, ...) are a box: finite,
// each low end at or below its high end, and not all zero.
bool is_box(const double bounds[6])
{
    bool boxed = true;
    for (std::size_t k = 0; k < 3; ++k) {
        const double high = bounds[2 * k];
        const double low = bounds[2 * k + 1];
        boxed = boxed && std::isfinite(high) && std::isfinite(low) && low <= high;
    }
    return boxed && std::any_of(bounds, bounds + 6, [](double b) { return b != 0; });
}

}  // namespace

bool las_bounds(const char* data, std::size_t size, double low[3], double high[3])
{
    const std::size_t header_least = 227;
    if (size < header_least || std::memcmp(data, "LASF", 4) != 0)
        return false;
    double bounds[6];
    for (std::size_t k = 0; k < 6; ++k)
        bounds[k] = at<double>(data, 179 + 8 * k);
    if (!is_box(bounds))
        return false;
    for (std::size_t k = 0; k < 3; ++k) {
        high[k] = bounds[2 * k];
        low[k] = bounds[2 * k + 1];
    }
    return true;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): every header field checked in turn
std::string las_layout(const char* data, std::size_t size, LasLayout& layout)
{
    const std::size_t header_least = 227;  // LAS 1.0 to 1.2
    if (size < 4 || std::memcmp(data, "LASF", 4) != 0)
        return "not a LAS file (no LASF signature)";
    if (size < header_least)
        return "the file ends inside the LAS header";
    const unsigned major = static_cast<unsigned char>(data[24]);
    const unsigned minor = static_cast<unsigned char>(data[25]);
    if (major != 1 || minor > 4)
        return "LAS version " + std::to_string(major) + "." + std::to_string(minor) + " is not read (1.0 to 1.4 are)";
    const std::size_t header = at<std::uint16_t>(data, 94);
    const std::size_t first = at<std::uint32_t>(data, 96);
    const unsigned raw_format = static_cast<unsigned char>(data[104]);
    const std::size_t record = at<std::uint16_t>(data, 105);
    std::uint64_t count = at<std::uint32_t>(data, 107);
    if (header < header_least || header > size)
        return "the LAS header claims a size of " + std::to_string(header) + " bytes, outside the file's " +
               std::to_string(size);
    if (minor >= 4 && header >= 375) {
        const auto wide = at<std::uint64_t>(data, 247);
        if (wide != 0)
            count = wide;
    }
    if (raw_format & 0xc0)
        return "LAZ (compressed LAS) is not read here; 'laszip -i FILE -o FILE.las' or 'pdal translate FILE "
               "FILE.las' turns it into LAS";
    const unsigned format = raw_format;
    if (format > 10)
        return "unknown LAS point format " + std::to_string(format);
    if (record < least_record[format])
        return "LAS point format " + std::to_string(format) + " takes at least " +
               std::to_string(least_record[format]) + " bytes a point, not " + std::to_string(record);
    if (first < header)
        return "the LAS header puts the points at byte " + std::to_string(first) + ", inside its " +
               std::to_string(header) + " bytes";
    if (first > size)
        return "the LAS header puts the points at byte " + std::to_string(first) + ", outside the file's " +
               std::to_string(size) + " bytes";
    if (count == 0)
        return "no points";
    if (count > (size - first) / record)
        return "the LAS header claims " + std::to_string(count) + " points of " + std::to_string(record) +
               " bytes from byte " + std::to_string(first) + ", more than the file's " + std::to_string(size) +
               " bytes hold";
    if (count > std::numeric_limits<unsigned>::max())
        return "more points than 32-bit indices can number";
    double* const scale = layout.scale;
    double* const offset = layout.offset;
    for (std::size_t k = 0; k < 3; ++k) {
        scale[k] = at<double>(data, 131 + 8 * k);
        offset[k] = at<double>(data, 155 + 8 * k);
        if (!std::isfinite(scale[k]) || scale[k] == 0 || !std::isfinite(offset[k]))
            return "the LAS header's scale or offset is not a usable number";
    }
    layout.major = major;
    layout.minor = minor;
    layout.format = format;
    layout.first = first;
    layout.record = record;
    layout.count = count;
    return "";
}

void las_values(unsigned format, const char* record, std::vector<std::pair<std::string, double>>& values)
{
    values.clear();
    const bool extended = format >= 6;
    const auto byte = [record](std::size_t i) { return static_cast<unsigned char>(record[i]); };
    const auto bit = [&byte](std::size_t i, unsigned b) { return double((byte(i) >> b) & 1U); };
    const auto named = [&values, format, record](const char* name) {
        double v = 0;
        value_of(name, format, record, v);
        values.emplace_back(name, v);
    };
    named("intensity");
    named("return");
    named("returns");
    if (extended) {
        values.emplace_back("synthetic", bit(15, 0));
        values.emplace_back("key_point", bit(15, 1));
        values.emplace_back("withheld", bit(15, 2));
        values.emplace_back("overlap", bit(15, 3));
        values.emplace_back("scanner_channel", double((byte(15) >> 4) & 3U));
        values.emplace_back("scan_direction", bit(15, 6));
        values.emplace_back("edge_of_flight_line", bit(15, 7));
        named("classification");
        named("user_data");
        // In steps of 0.006 degrees; the quotient is the double nearest the
        // decimal, which prints as it.
        values.emplace_back("scan_angle", double(at<std::int16_t>(record, 18)) * 6 / 1000);
    } else {
        values.emplace_back("scan_direction", bit(14, 6));
        values.emplace_back("edge_of_flight_line", bit(14, 7));
        named("classification");
        values.emplace_back("synthetic", bit(15, 5));
        values.emplace_back("key_point", bit(15, 6));
        values.emplace_back("withheld", bit(15, 7));
        values.emplace_back("scan_angle", double(static_cast<signed char>(record[16])));
        named("user_data");
    }
    named("point_source_id");
    if (gps_at(format) > 0)
        named("gps_time");
    if (const std::size_t rgb = rgb_at(format)) {
        values.emplace_back("red", at<std::uint16_t>(record, rgb));
        values.emplace_back("green", at<std::uint16_t>(record, rgb + 2));
        values.emplace_back("blue", at<std::uint16_t>(record, rgb + 4));
    }
    if (format == 8 || format == 10)
        values.emplace_back("nir", at<std::uint16_t>(record, 36));
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the header, then one pass over the records
std::string read_las(const char* data, std::size_t size, const ReadOptions& options, Mesh& mesh)
{
    LasLayout layout;
    std::string reason = las_layout(data, size, layout);
    if (!reason.empty())
        return reason;
    const unsigned major = layout.major;
    const unsigned minor = layout.minor;
    const unsigned format = layout.format;
    const std::size_t first = layout.first;
    const std::size_t record = layout.record;
    const std::uint64_t count = layout.count;
    const double* const scale = layout.scale;
    const double* const offset = layout.offset;
    double bounds[6];  // max x, min x, max y, min y, max z, min z
    for (std::size_t k = 0; k < 6; ++k)
        bounds[k] = at<double>(data, 179 + 8 * k);

    const auto n = std::size_t(count);
    const char* const points = data + first;
    const std::size_t slice = std::size_t(1) << 20;
    // The centre, from the header's bounds where they are a box; else from
    // the points of the first slice. Whole units: the summary line reads
    // better. Bounds that are zero, stale or far too wide are common, and a
    // centre far from the points leaves floats coarser than the scale (a
    // line of points 1 cm apart drawn as a staircase): the pass below finds
    // the points' own box, and the positions are made again from its centre
    // where the first centre was not as good.
    // An origin given for several files is kept whatever the bounds: the
    // files share it.
    const bool given = options.origin_given;
    const bool boxed = is_box(bounds);
    Stored range;
    if (!boxed && !given)
        range = stored_range(points, std::min(n, slice), record);
    for (std::size_t k = 0; k < 3; ++k)
        mesh.origin[k] = given ? options.origin[k]
                         : boxed ? std::round(bounds[2 * k + 1] / 2 + bounds[2 * k] / 2)
                                 : centre(range, scale, offset, k);
    mesh.format = "LAS " + std::to_string(major) + "." + std::to_string(minor) + " point format " +
                  std::to_string(format);
    mesh.properties = {"intensity", "return", "returns", "classification", "user_data", "point_source_id"};
    if (gps_at(format) > 0)
        mesh.properties.emplace_back("gps_time");

    size_vertices(mesh, n);
    // One pass over the records, in slices that the map may let go: the
    // positions, then the colours (RGB, else the intensity for grey) or the
    // value asked for.
    double v = 0;
    const bool by_value = !options.color_by.empty() && value_of(options.color_by, format, points, v);
    const std::size_t rgb = by_value ? 0 : rgb_at(format);
    std::vector<float> intensity;
    if (by_value) {
        size_fresh(mesh.values, n);
        mesh.value_name = options.color_by;
    } else if (rgb == 0) {
        intensity.resize(n);
    }
    // 16-bit colours, though many writers store 8-bit values in them: the
    // first slice decides (points brighter than 255 in 65535 are rare).
    float scale_rgb = 1.0f / 255;
    for (std::size_t i = 0; rgb > 0 && i < std::min(n, slice); ++i) {
        std::uint16_t c[3];
        std::memcpy(c, points + i * record + rgb, sizeof c);
        if (c[0] > 255 || c[1] > 255 || c[2] > 255)
            scale_rgb = 1.0f / 65535;
    }
    // Offsets less the centre first, in double: the floats keep what the
    // scale resolves near the centre.
    const double shift[3] = {offset[0] - mesh.origin[0], offset[1] - mesh.origin[1], offset[2] - mesh.origin[2]};
    float* xyz = mesh.vertices.data();
    float* colour = mesh.colors.data();
    const char* p = points;
    range = Stored();
    for (std::size_t done = 0; done < n;) {
        const std::size_t end = std::min(n, done + slice);
        Stored seen = range;  // in registers through the loop: range's address is taken below
        for (std::size_t i = done; i < end; ++i, p += record, xyz += 3, colour += 3) {
            std::int32_t q[3];
            std::memcpy(q, p, sizeof q);
            add(seen, p);
            place(q, scale, shift, xyz);
            if (rgb > 0) {
                std::uint16_t c[3];
                std::memcpy(c, p + rgb, sizeof c);
                colour[0] = float(c[0]) * scale_rgb;
                colour[1] = float(c[1]) * scale_rgb;
                colour[2] = float(c[2]) * scale_rgb;
            } else if (by_value) {
                value_of(options.color_by, format, p, v);
                mesh.values[i] = float(v);
            } else {
                intensity[i] = float(at<std::uint16_t>(p, 12));
            }
        }
        range = seen;
        done = end;
        report(options, 0.9 * double(done) / double(n));
        pass(options, std::size_t(p - data));
    }
    // The points' own centre where the first one was a guess or the bounds
    // were wrong, and it lies elsewhere: the positions again, from it.
    double better[3];
    bool again = false;
    for (std::size_t k = 0; k < 3; ++k) {
        better[k] = centre(range, scale, offset, k);
        again = again || better[k] != mesh.origin[k];
    }
    if (again && !given && !(boxed && holds(range, scale, offset, bounds, mesh.origin))) {
        std::copy(better, better + 3, mesh.origin);
        const double moved[3] = {offset[0] - better[0], offset[1] - better[1], offset[2] - better[2]};
        xyz = mesh.vertices.data();
        p = points;
        pass(options, first);  // a second pass over the records
        for (std::size_t done = 0; done < n;) {
            const std::size_t end = std::min(n, done + slice);
            for (std::size_t i = done; i < end; ++i, p += record, xyz += 3) {
                std::int32_t q[3];
                std::memcpy(q, p, sizeof q);
                place(q, scale, moved, xyz);
            }
            done = end;
            pass(options, std::size_t(p - data));
        }
    }
    // The intensity in grey, over its range less the extremes; with a value
    // asked for, the caller colours by it.
    if (!intensity.empty() && options.grey_later)
        mesh.grey = std::move(intensity);
    else if (!intensity.empty())
        paint(intensity, robust_range(intensity), Colormap::gray, mesh.colors);
    mesh.mode = vorn::DRAW_POINTS;
    report(options, 1);
    return "";
}

}  // namespace view
