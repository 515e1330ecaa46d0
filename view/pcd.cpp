// pcd.cpp: PCD files straight into the canvas's arrays. The header is read
// into a table of fields; every count it claims is checked against the bytes
// after it before anything is set aside. Binary data is read in place
// through the memory map; compressed data (LZF) is unpacked once into fresh
// memory, where each field's values lie together (all x, then all y, ...);
// ASCII data is read line by line with from_chars. One cursor walks the
// points of all three, for the reader and for the read-back of one point.
#include "pcd.h"

#include <lzf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "lines.h"

namespace view {

namespace {

struct Field {
    std::string name;
    char type = 'F';           // F, I or U
    std::size_t size = 4;      // bytes of one element
    std::uint64_t count = 1;   // elements
    std::size_t offset = 0;    // bytes before it in a binary point
    std::size_t column = 0;    // values before it on an ASCII line
};

enum class Data { ascii, binary, compressed };

struct Header {
    std::vector<Field> fields;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t points = 0;
    double viewpoint[7] = {0, 0, 0, 1, 0, 0, 0};  // translation, then the rotation as w, x, y, z
    Data data = Data::ascii;
    std::size_t start = 0;        // where the data starts
    std::size_t lines = 0;        // lines of the header, for ASCII line numbers
    std::size_t point_bytes = 0;  // of one binary point
    std::size_t values = 0;       // on one ASCII line
    int xyz[3] = {-1, -1, -1};
    int rgb = -1;                 // rgb or rgba, packed in 4 bytes
};

bool whole(std::string_view word, std::uint64_t& v)
{
    const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
    return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

bool number(std::string_view word, double& v)
{
    const char* p = word.data();
    const char* const end = p + word.size();
    if (p < end && *p == '+')
        ++p;
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::result_out_of_range && r.ptr == end) {
        v = *p == '-' ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    return r.ec == std::errc() && r.ptr == end;
}

// A header line's first word, shortened for a message.
std::string quoted(std::string_view word)
{
    return "'" + std::string(word.substr(0, 24)) + (word.size() > 24 ? "...'" : "'");
}

// The most values one point may hold: more is no point cloud but a way to
// make every line of the header cost memory.
const std::uint64_t most_values = 1 << 16;

// NOLINTNEXTLINE(readability-function-cognitive-complexity): a branch for each keyword of the header, each checking its words
std::string read_header(const char* data, std::size_t size, Header& h)
{
    const char* p = data;
    const char* const end = data + size;
    std::string_view line;
    bool have_size = false;
    bool have_type = false;
    bool have_count = false;
    bool have_width = false;
    bool have_height = false;
    bool have_points = false;
    std::vector<std::string_view> sizes;
    std::vector<std::string_view> types;
    std::vector<std::string_view> counts;
    while (true) {
        if (!next_line(p, end, line))
            return "the PCD header has no DATA line";
        ++h.lines;
        const std::vector<std::string_view> w = words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        const std::string_view key = w[0];
        if (key == "VERSION")
            continue;
        if (key == "FIELDS" || key == "COLUMNS") {
            h.fields.clear();
            for (std::size_t i = 1; i < w.size(); ++i) {
                if (h.fields.size() >= most_values)
                    return "the PCD header names more than " + std::to_string(most_values) + " fields";
                h.fields.push_back(Field{std::string(w[i])});
            }
        } else if (key == "SIZE") {
            sizes.assign(w.begin() + 1, w.end());
            have_size = true;
        } else if (key == "TYPE") {
            types.assign(w.begin() + 1, w.end());
            have_type = true;
        } else if (key == "COUNT") {
            counts.assign(w.begin() + 1, w.end());
            have_count = true;
        } else if (key == "WIDTH" || key == "HEIGHT" || key == "POINTS") {
            std::uint64_t v = 0;
            if (w.size() != 2 || !whole(w[1], v))
                return "the PCD header's " + std::string(key) + " is not a count";
            (key == "WIDTH" ? h.width : key == "HEIGHT" ? h.height : h.points) = v;
            (key == "WIDTH" ? have_width : key == "HEIGHT" ? have_height : have_points) = true;
        } else if (key == "VIEWPOINT") {
            if (w.size() != 8)
                return "the PCD header's VIEWPOINT is not 7 numbers";
            for (std::size_t k = 0; k < 7; ++k)
                if (!number(w[k + 1], h.viewpoint[k]) || !std::isfinite(h.viewpoint[k]))
                    return "the PCD header's VIEWPOINT is not 7 numbers";
        } else if (key == "DATA") {
            if (w.size() != 2 || (w[1] != "ascii" && w[1] != "binary" && w[1] != "binary_compressed"))
                return "PCD data of kind " + quoted(w.size() > 1 ? w[1] : "") +
                       " (vorn-view reads ascii, binary and binary_compressed)";
            h.data = w[1] == "ascii" ? Data::ascii : w[1] == "binary" ? Data::binary : Data::compressed;
            break;
        } else {
            return "the PCD header has an unknown line " + quoted(key);
        }
    }
    h.start = std::size_t(p - data);
    const std::size_t n = h.fields.size();
    if (n == 0)
        return "the PCD header names no FIELDS";
    if ((have_size && sizes.size() != n) || (have_type && types.size() != n) || (have_count && counts.size() != n))
        return "the PCD header's SIZE, TYPE and COUNT do not match its " + std::to_string(n) + " FIELDS";
    std::uint64_t bytes = 0;
    std::uint64_t values = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Field& f = h.fields[i];
        std::uint64_t s = 4;
        if (have_size && !whole(sizes[i], s))
            return "the PCD header's SIZE of " + quoted(f.name) + " is not a number";
        f.size = std::size_t(s);
        if (have_type) {
            if (types[i].size() != 1 || std::strchr("FIU", types[i][0]) == nullptr)
                return "the PCD header's TYPE of " + quoted(f.name) + " is not F, I or U";
            f.type = types[i][0];
        }
        const bool fits = f.type == 'F' ? s == 4 || s == 8 : s == 1 || s == 2 || s == 4 || s == 8;
        if (!fits)
            return "the PCD field " + quoted(f.name) + " has TYPE " + f.type + " of SIZE " + std::to_string(s);
        if (have_count && (!whole(counts[i], f.count) || f.count == 0 || f.count > most_values))
            return "the PCD header's COUNT of " + quoted(f.name) + " is not a count from 1 to " +
                   std::to_string(most_values);
        f.offset = std::size_t(bytes);
        f.column = std::size_t(values);
        bytes += f.size * f.count;
        values += f.count;
        if (values > most_values)
            return "the PCD points hold more than " + std::to_string(most_values) + " values";
    }
    h.point_bytes = std::size_t(bytes);
    h.values = std::size_t(values);
    for (std::size_t i = 0; i < n; ++i) {
        const Field& f = h.fields[i];
        for (int k = 0; k < 3; ++k)
            if (h.xyz[k] < 0 && f.name == std::string(1, char('x' + k)))
                h.xyz[k] = int(i);
        if (h.rgb < 0 && (f.name == "rgb" || f.name == "rgba") && f.size == 4)
            h.rgb = int(i);
    }
    if (h.xyz[0] < 0 || h.xyz[1] < 0 || h.xyz[2] < 0)
        return "the PCD points have no x, y and z fields";
    // The older headers may leave out WIDTH and HEIGHT, or POINTS.
    if (!have_height)
        h.height = 1;
    if (!have_width)
        h.width = have_points ? h.points : 0;
    if (!have_points) {
        if (!have_width || (h.height != 0 && h.width > std::numeric_limits<std::uint64_t>::max() / h.height))
            return "the PCD header gives no count of points";
        h.points = h.width * h.height;
    }
    if (have_width && (h.height == 0 || h.width > std::numeric_limits<std::uint64_t>::max() / h.height ||
                       h.width * h.height != h.points))
        return "the PCD header's WIDTH " + std::to_string(h.width) + " x HEIGHT " + std::to_string(h.height) +
               " is not its POINTS " + std::to_string(h.points);
    // The counts against the bytes after the header.
    const std::size_t left = size - h.start;
    const auto claims = [&h, left](const char* what) {
        return "the PCD header claims " + std::to_string(h.points) + (h.points == 1 ? " point" : " points") +
               ", more than the " + std::to_string(left) +
               " bytes " + what;
    };
    if (h.data == Data::binary && h.points > left / std::max<std::size_t>(h.point_bytes, 1))
        return claims("after it hold");
    // A value at least one character and a blank or line end, but the last.
    if (h.data == Data::ascii && h.points > (left + 1) / (2 * h.values))
        return claims("after it hold");
    if (h.data == Data::compressed) {
        if (left < 8)
            return "the compressed PCD data has no sizes";
        std::uint32_t stored[2];
        std::memcpy(stored, data + h.start, sizeof stored);
        if (stored[0] > left - 8)
            return "the compressed PCD data claims " + std::to_string(stored[0]) + " bytes, more than the " +
                   std::to_string(left - 8) + " the file holds";
        if (h.points > std::numeric_limits<std::uint64_t>::max() / std::max<std::size_t>(h.point_bytes, 1) ||
            h.points * h.point_bytes != stored[1])
            return "the compressed PCD data unpacks to " + std::to_string(stored[1]) + " bytes, not the " +
                   std::to_string(h.points) + " points of " + std::to_string(h.point_bytes) + " bytes";
        // LZF makes at most 264 bytes of 3: far fewer bytes cannot unpack
        // to that many.
        if (stored[1] / 88 > stored[0])
            return claims("of compressed data unpack to");
    }
    if (h.points > std::numeric_limits<unsigned>::max())
        return "more points than 32-bit indices can number";
    return "";
}

// A number of type T at `at`, as a double.
template <class T>
double as(const unsigned char* at)
{
    T v{};
    std::memcpy(&v, at, sizeof v);
    return double(v);
}

double element(const unsigned char* at, char type, std::size_t size)
{
    switch (size * 4 + (type == 'F' ? 0 : type == 'I' ? 1 : 2)) {
    case 1 * 4 + 1: return as<std::int8_t>(at);
    case 1 * 4 + 2: return as<std::uint8_t>(at);
    case 2 * 4 + 1: return as<std::int16_t>(at);
    case 2 * 4 + 2: return as<std::uint16_t>(at);
    case 4 * 4 + 0: return as<float>(at);
    case 4 * 4 + 1: return as<std::int32_t>(at);
    case 4 * 4 + 2: return as<std::uint32_t>(at);
    case 8 * 4 + 0: return as<double>(at);
    case 8 * 4 + 1: return as<std::int64_t>(at);
    default: return as<std::uint64_t>(at);
    }
}

// Walks the points in file order: each field's first element, and the
// packed colour.
class Cursor {
public:
    explicit Cursor(const Header& h) : h_(h), tokens_(h.values), texts_(h.values) {}

    // Binary data: the bytes of the points, as the file lays them out or
    // (compressed) field by field.
    void bytes(const unsigned char* at, bool by_field)
    {
        base_ = at;
        stride_.resize(h_.fields.size());
        first_.resize(h_.fields.size());
        for (std::size_t f = 0; f < h_.fields.size(); ++f) {
            const Field& field = h_.fields[f];
            stride_[f] = by_field ? field.size * field.count : h_.point_bytes;
            first_[f] = by_field ? std::size_t(h_.points) * field.offset : field.offset;
        }
    }
    // ASCII data: the lines of data[from, end).
    void text(const char* from, const char* end)
    {
        p_ = from;
        end_ = end;
        number_ = h_.lines;
    }

    // Moves to the next point; false with `reason` at a line that is not one.
    bool next(std::string& reason)
    {
        ++point_;
        if (base_)
            return true;
        std::string_view line;
        while (true) {
            if (!next_line(p_, end_, line)) {
                reason = "the file ends after " + std::to_string(point_) + " of " + std::to_string(h_.points) +
                         " points";
                return false;
            }
            ++number_;
            std::size_t from = 0;
            std::string_view first;
            if (next_word(line, from, first))  // not a blank line
                break;
        }
        std::size_t n = 0;
        std::size_t from = 0;
        std::string_view word;
        while (next_word(line, from, word)) {
            if (n < h_.values) {
                texts_[n] = word;
                if (!number(word, tokens_[n])) {
                    reason = "line " + std::to_string(number_) + ": " + quoted(word) + " is not a number";
                    return false;
                }
            }
            ++n;
        }
        if (n != h_.values) {
            reason = "line " + std::to_string(number_) + " holds " + std::to_string(n) + " values, not the " +
                     std::to_string(h_.values) + " of the header's fields";
            return false;
        }
        return true;
    }
    // The first element of field f of the current point.
    [[nodiscard]] double value(std::size_t f) const
    {
        const Field& field = h_.fields[f];
        if (base_)
            return element(at(f), field.type, field.size);
        return tokens_[field.column];
    }
    // The 4 bytes of a packed colour, as an unsigned int.
    [[nodiscard]] std::uint32_t packed(std::size_t f) const
    {
        const Field& field = h_.fields[f];
        std::uint32_t v = 0;
        if (base_) {
            std::memcpy(&v, at(f), 4);
            return v;
        }
        // A float's bits, when written as a float; PCL writes them as the
        // unsigned int they make.
        const std::string_view word = texts_[field.column];
        const double d = tokens_[field.column];
        if (field.type == 'F' && word.find_first_of(".eEnN") != std::string_view::npos) {
            const float single = float(d);
            std::memcpy(&v, &single, 4);
        } else if (d >= 0 && d <= 4294967295.0) {
            v = std::uint32_t(d);
        } else if (d < 0 && d >= -2147483648.0) {
            v = std::uint32_t(std::int32_t(d));
        }
        return v;
    }
    [[nodiscard]] const char* at_text() const { return p_; }
    [[nodiscard]] std::size_t bytes_passed() const { return std::size_t(point_ + 1) * h_.point_bytes; }

private:
    [[nodiscard]] const unsigned char* at(std::size_t f) const { return base_ + first_[f] + std::size_t(point_) * stride_[f]; }

    const Header& h_;
    std::int64_t point_ = -1;
    const unsigned char* base_ = nullptr;
    std::vector<std::size_t> stride_;
    std::vector<std::size_t> first_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    std::size_t number_ = 0;
    std::vector<double> tokens_;
    std::vector<std::string_view> texts_;
};

// VIEWPOINT's rotation as a matrix (the quaternion made of unit length)
// and its translation, applied to a point where they change anything.
class Pose {
public:
    explicit Pose(const double vp[7]) : moves_(vp[0] != 0 || vp[1] != 0 || vp[2] != 0)
    {
        std::copy(vp, vp + 3, t_);
        double w = vp[3];
        double x = vp[4];
        double y = vp[5];
        double z = vp[6];
        const double length = std::sqrt(w * w + x * x + y * y + z * z);
        if (!(length > 0) || (w == 1 && x == 0 && y == 0 && z == 0))
            return;
        w /= length;
        x /= length;
        y /= length;
        z /= length;
        moves_ = true;
        const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                                {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                                {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
        std::copy(&m[0][0], &m[0][0] + 9, &r_[0][0]);
    }
    void apply(double p[3]) const
    {
        if (!moves_)
            return;
        double q[3];
        for (int k = 0; k < 3; ++k)
            q[k] = r_[k][0] * p[0] + r_[k][1] * p[1] + r_[k][2] * p[2] + t_[k];
        std::copy(q, q + 3, p);
    }

private:
    bool moves_;
    double r_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t_[3] = {0, 0, 0};
};

// The data's points: the header read, the cursor set on them, compressed
// data unpacked into `unpacked`.
std::string open_points(const char* data, std::size_t size, const Header& h, Cursor& cursor,
                        std::vector<unsigned char>& unpacked)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    if (h.data == Data::binary) {
        cursor.bytes(bytes + h.start, false);
    } else if (h.data == Data::compressed) {
        std::uint32_t stored[2];
        std::memcpy(stored, data + h.start, sizeof stored);
        size_fresh(unpacked, stored[1]);
        if (stored[1] > 0 && lzf_decompress(data + h.start + 8, stored[0], unpacked.data(), stored[1]) != stored[1])
            return "the compressed PCD data does not unpack to the size it claims";
        cursor.bytes(unpacked.data(), true);
    } else {
        cursor.text(data + h.start, data + size);
    }
    return "";
}

// Gives back the whole pages inside [from, to) of memory that holds only
// zeros, or bytes no longer needed: they are zeros when next touched.
// Returns the end of the last page given back (`to` rounded down).
std::uintptr_t give_back(const void* from, const void* to)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): page arithmetic needs the addresses as numbers
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    return end;
}

// Sizes a vector that holds nothing yet to n elements (zeros) without
// holding them: sized a slice at a time, each slice's pages given back at
// once, to be touched when the reader writes them.
template <class T>
void size_untouched(std::vector<T>& v, std::size_t n)
{
    v.reserve(n);
    advise_huge(v.data(), n * sizeof(T));
    const std::size_t slice = (std::size_t(32) << 20) / sizeof(T);
    for (std::size_t done = 0; done < n;) {
        const std::size_t next = std::min(n, done + slice);
        v.resize(next);
        give_back(v.data() + done, v.data() + next);
        done = next;
    }
}

// The unpacked copy of compressed data is laid out field by field; as the
// points are read, the bytes of each field behind them go, whole pages at a
// time.
class UnpackedRelease {
public:
    UnpackedRelease(const Header& h, std::vector<unsigned char>& unpacked) : h_(h), unpacked_(unpacked)
    {
        if (h.data == Data::compressed)
            released_.assign(h.fields.size(), 0);
    }

    // The first `points` points have been read.
    void behind(std::size_t points)
    {
        for (std::size_t f = 0; f < released_.size(); ++f) {
            const Field& field = h_.fields[f];
            const std::size_t start = std::size_t(h_.points) * field.offset;
            const std::size_t read = start + points * field.size * field.count;
            const unsigned char* at = unpacked_.data();
            const std::uintptr_t end = give_back(at + std::max(start, released_[f]), at + read);
            const auto base = reinterpret_cast<std::uintptr_t>(at);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            if (end > base)
                released_[f] = std::max(released_[f], std::size_t(end - base));
        }
    }

private:
    const Header& h_;
    std::vector<unsigned char>& unpacked_;
    std::vector<std::size_t> released_;  // each field's bytes let go, from the copy's start
};

// Every field of the cursor's point but x, y, z and padding, rgb and rgba
// as their channels.
void point_values(const Header& h, const Cursor& cursor, std::vector<PcdValue>& values)
{
    for (std::size_t f = 0; f < h.fields.size(); ++f) {
        const Field& field = h.fields[f];
        if (int(f) == h.xyz[0] || int(f) == h.xyz[1] || int(f) == h.xyz[2] || field.name == "_")
            continue;
        if (int(f) == h.rgb) {
            const std::uint32_t c = cursor.packed(f);
            const char* const names[4] = {"r", "g", "b", "a"};
            const int shifts[4] = {16, 8, 0, 24};
            for (int k = 0; k < (field.name == "rgba" ? 4 : 3); ++k)
                values.push_back({names[k], double((c >> shifts[k]) & 0xff), false});
            continue;
        }
        values.push_back({field.name, cursor.value(f), field.type == 'F' && field.size == 4});
    }
}

}  // namespace

bool looks_like_pcd(const char* data, std::size_t size)
{
    const char* p = data;
    const char* const end = data + std::min<std::size_t>(size, 4096);
    std::string_view line;
    while (next_line(p, end, line)) {
        const std::vector<std::string_view> w = words(line);
        if (w.empty())
            continue;
        if (w[0][0] == '#') {
            if (line.find(".PCD") != std::string_view::npos)
                return true;
            continue;
        }
        return w[0] == "VERSION" || w[0] == "FIELDS" || w[0] == "COLUMNS";
    }
    return false;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the fields found, then one pass over the points
std::string read_pcd(const char* data, std::size_t size, const ReadOptions& options, Mesh& mesh)
{
    Header h;
    std::string reason = read_header(data, size, h);
    if (!reason.empty())
        return reason;
    mesh.format = h.data == Data::ascii ? "ASCII PCD" : h.data == Data::binary ? "binary PCD" : "compressed binary PCD";
    int value = -1;
    for (std::size_t f = 0; f < h.fields.size(); ++f) {
        const std::string& name = h.fields[f].name;
        if (int(f) == h.xyz[0] || int(f) == h.xyz[1] || int(f) == h.xyz[2] || int(f) == h.rgb || name == "_")
            continue;
        mesh.properties.push_back(name);
        if (name == options.color_by && value < 0)
            value = int(f);
    }
    const auto points = std::size_t(h.points);
    // Compressed data: the arrays are sized before the data is unpacked,
    // their pages untouched until the points are written into them, and the
    // unpacked copy lets go of its bytes behind the points read, so that the
    // copy and the arrays are never held whole together.
    if (h.data == Data::compressed) {
        size_untouched(mesh.vertices, 3 * points);
        size_untouched(mesh.colors, 3 * points);
        if (value >= 0)
            size_untouched(mesh.values, points);
    } else {
        size_vertices(mesh, points);
        if (value >= 0)
            size_fresh(mesh.values, points);
    }
    if (value >= 0)
        mesh.value_name = options.color_by;
    Cursor cursor(h);
    std::vector<unsigned char> unpacked;
    reason = open_points(data, size, h, cursor, unpacked);
    if (!reason.empty())
        return reason;
    // The unpacked copy holds every byte the reader needs.
    if (h.data == Data::compressed)
        pass(options, size);
    UnpackedRelease release(h, unpacked);
    const Pose pose(h.viewpoint);
    float* out = mesh.vertices.data();
    float* colour = mesh.colors.data();
    std::size_t kept = 0;
    bool centred = false;
    const auto x = std::size_t(h.xyz[0]);
    const auto y = std::size_t(h.xyz[1]);
    const auto z = std::size_t(h.xyz[2]);
    for (std::size_t i = 0; i < points; ++i) {
        if (!cursor.next(reason))
            return reason;
        double p[3] = {cursor.value(x), cursor.value(y), cursor.value(z)};
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
            continue;
        pose.apply(p);
        if (!centred) {
            // Large coordinates lose centimetres as floats: taken from the
            // first point's, in whole units, as for XYZ files.
            centred = true;
            for (int k = 0; k < 3; ++k)
                mesh.origin[k] = options.origin_given                            ? options.origin[k]
                                 : std::isfinite(p[k]) && std::fabs(p[k]) > 1e5 ? std::round(p[k])
                                                                                 : 0;
        }
        for (int k = 0; k < 3; ++k)
            out[k] = float(p[k] - mesh.origin[k]);
        if (h.rgb >= 0) {
            const std::uint32_t c = cursor.packed(std::size_t(h.rgb));
            colour[0] = float((c >> 16) & 0xff) / 255;
            colour[1] = float((c >> 8) & 0xff) / 255;
            colour[2] = float(c & 0xff) / 255;
        } else {
            colour[0] = colour[1] = colour[2] = default_grey;
        }
        if (value >= 0)
            mesh.values[kept] = float(cursor.value(std::size_t(value)));
        out += 3;
        colour += 3;
        ++kept;
        // The bytes behind go every 64K points.
        if ((i & 0xffff) == 0xffff) {
            const std::size_t passed =
                h.data == Data::ascii ? std::size_t(cursor.at_text() - data) : h.data == Data::binary ? h.start + cursor.bytes_passed() : size;
            report(options, double(passed) / double(size));
            pass(options, passed);
            release.behind(i + 1);
        }
    }
    if (kept == 0)
        return points == 0 ? "no points" : "no point has coordinates (every one is NaN)";
    mesh.vertices.resize(3 * kept);
    mesh.colors.resize(3 * kept);
    if (value >= 0)
        mesh.values.resize(kept);
    mesh.mode = vorn::DRAW_POINTS;
    report(options, 1);
    return "";
}

std::string read_pcd_vertex(const char* data, std::size_t size, std::uint64_t vertex, double position[3],
                            std::vector<PcdValue>& values)
{
    values.clear();
    Header h;
    std::string reason = read_header(data, size, h);
    if (!reason.empty())
        return reason;
    Cursor cursor(h);
    std::vector<unsigned char> unpacked;
    reason = open_points(data, size, h, cursor, unpacked);
    if (!reason.empty())
        return reason;
    const auto x = std::size_t(h.xyz[0]);
    const auto y = std::size_t(h.xyz[1]);
    const auto z = std::size_t(h.xyz[2]);
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < h.points; ++i) {
        if (!cursor.next(reason))
            return reason;
        double p[3] = {cursor.value(x), cursor.value(y), cursor.value(z)};
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
            continue;
        if (kept++ < vertex)
            continue;
        Pose(h.viewpoint).apply(p);
        std::copy(p, p + 3, position);
        point_values(h, cursor, values);
        return "";
    }
    return "no vertex " + std::to_string(vertex) + " (the file holds " + std::to_string(kept) + " points)";
}

}  // namespace view
