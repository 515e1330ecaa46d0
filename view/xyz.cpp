// xyz.cpp: point lists as text, a line a point, parsed with from_chars.
#include "xyz.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "lines.h"

namespace view {

namespace {

bool separator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';';
}

// The numbers of a line, up to `most`; -1 if a word is not a number.
int numbers(std::string_view line, double* out, int most)
{
    const char* p = line.data();
    const char* end = p + line.size();
    int n = 0;
    while (true) {
        while (p < end && separator(*p))
            ++p;
        if (p >= end)
            return n;
        if (*p == '+')
            ++p;
        double v = 0;
        const auto r = std::from_chars(p, end, v);
        if (r.ptr == p || (r.ptr < end && !separator(*r.ptr)))
            return -1;
        if (r.ec == std::errc::result_out_of_range)
            v = *p == '-' ? -HUGE_VAL : HUGE_VAL;
        if (n < most)
            out[n] = v;
        ++n;
        p = r.ptr;
    }
}

bool comment(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && separator(line[i]))
        ++i;
    return i == line.size() || line[i] == '#' || line.compare(i, 2, "//") == 0;
}

// A comment line without its marks: "# x y z" names the columns.
std::string_view after_marks(std::string_view line)
{
    const std::size_t i = line.find_first_not_of(" \t,;#/");
    return i == std::string_view::npos ? std::string_view() : line.substr(i);
}

const int most_columns = xyz_most_columns;

// The words of a line, in lower case, and how many there are. More than
// most_columns cannot name the columns of a point (a point has at most that
// many numbers), so past that only the count is kept: a header line of
// millions of names costs no more than a short one.
std::size_t names_in(std::string_view line, std::vector<std::string>& out)
{
    out.clear();
    std::size_t count = 0;
    for (int keep = 0; keep < 2; ++keep) {
        count = 0;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && separator(line[i]))
                ++i;
            const std::size_t start = i;
            while (i < line.size() && !separator(line[i]))
                ++i;
            if (i == start)
                continue;
            ++count;
            if (keep) {
                std::string w(line.substr(start, i - start));
                std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                out.push_back(std::move(w));
            }
        }
        if (count > std::size_t(most_columns))
            break;
    }
    return count;
}

// The lines of data[from, end) that may hold a point: every line end (LF,
// CR LF or CR alone) followed by a line that does not start with a line
// end, '#' or '/', plus the line at `from`. An upper bound of the points,
// near the count for files with CR LF ends and comment lines alike.
std::size_t point_lines(const char* from, const char* end, const ReadOptions& options, const char* data)
{
    const auto may_start = [end](const char* at) {
        return at < end && *at != '\n' && *at != '\r' && *at != '#' && *at != '/';
    };
    std::size_t lines = 1;
    const std::size_t chunk = std::size_t(16) << 20;
    for (const char* at = from; at < end;) {
        const char* const to = at + std::min(chunk, std::size_t(end - at));
        for (const char* e = at; (e = static_cast<const char*>(std::memchr(e, '\n', std::size_t(to - e)))) != nullptr;)
            lines += may_start(++e) ? 1 : 0;
        for (const char* e = at; (e = static_cast<const char*>(std::memchr(e, '\r', std::size_t(to - e)))) != nullptr;) {
            ++e;
            if (e < end && *e == '\n')
                continue;
            lines += may_start(e) ? 1 : 0;
        }
        at = to;
        pass(options, std::size_t(to - data));
    }
    return lines;
}

}  // namespace

int xyz_numbers(const char* line, std::size_t size, double* out, int most)
{
    return numbers(std::string_view(line, size), out, most);
}

bool xyz_skipped(const char* line, std::size_t size)
{
    return comment(std::string_view(line, size));
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the first lines, then which column is what
std::string xyz_layout(const char* data, std::size_t size, const std::vector<std::string>& given, XyzLayout& layout)
{
    const char* const end = data + size;
    const char* p = data;
    // A UTF-8 byte-order mark, as some Windows programs write, is no word.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    std::string_view line;
    std::size_t number = 0;  // of the line
    double v[most_columns];
    std::vector<std::string>& names = layout.names;
    names.clear();
    bool named = false;  // a line named the columns (names is empty if they were too many)
    int columns = 0;
    const char* first = nullptr;  // the first line of points
    std::size_t first_number = 0;
    bool counted = false;  // a first line with the count (.pts)
    while (next_line(p, end, line)) {
        ++number;
        if (comment(line)) {
            // "# x y z r g b" and "//X,Y,Z" name the columns too.
            if (!named && names_in(after_marks(line), names) >= 3 && numbers(after_marks(line), v, most_columns) < 0)
                named = true;
            else if (!named)
                names.clear();
            continue;
        }
        const int n = numbers(line, v, most_columns);
        if (n < 0) {
            if (named || counted)
                return "unknown format (line " + std::to_string(number) + " holds no point)";
            names_in(line, names);
            named = true;
            continue;
        }
        if (n == 1 && !counted && !named && v[0] >= 0 && v[0] == std::floor(v[0])) {
            counted = true;
            continue;
        }
        if (n < 3)
            return "unknown format (line " + std::to_string(number) + " holds " + std::to_string(n) +
                   " numbers, not a point)";
        if (n > most_columns)
            return "line " + std::to_string(number) + " holds more than " + std::to_string(most_columns) + " numbers";
        columns = n;
        first = line.data();
        first_number = number;
        break;
    }
    if (columns == 0)
        return "no points";

    // Which column is what.
    if (!given.empty()) {
        if (given.size() != std::size_t(columns))
            return "line " + std::to_string(first_number) + " holds " + std::to_string(columns) +
                   " numbers, not the " + std::to_string(given.size()) + " columns --columns names";
        names = given;
    } else if (names.size() != std::size_t(columns)) {
        names.clear();
    }
    // Columns that no line of the file named: the summary line says how
    // they were taken.
    layout.unnamed = names.empty() || !given.empty();
    int* const xyz = layout.xyz;
    int* const rgb = layout.rgb;
    for (int k = 0; k < 3; ++k) {
        xyz[k] = k;
        rgb[k] = -1;
    }
    if (!names.empty()) {
        const char* const axes[3] = {"x", "y", "z"};
        const char* const colours[2][3] = {{"r", "g", "b"}, {"red", "green", "blue"}};
        for (int k = 0; k < 3; ++k) {
            const auto at = std::find(names.begin(), names.end(), axes[k]);
            if (at != names.end())
                xyz[k] = int(at - names.begin());
            for (const auto& c : colours) {
                const auto found = std::find(names.begin(), names.end(), c[k]);
                if (found != names.end())
                    rgb[k] = int(found - names.begin());
            }
        }
        if (rgb[0] < 0 || rgb[1] < 0 || rgb[2] < 0)
            rgb[0] = rgb[1] = rgb[2] = -1;
    } else {
        for (int c = 0; c < columns; ++c)
            names.push_back(c < 3 ? std::string(1, char('x' + c)) : "c" + std::to_string(c + 1));
        if (columns == 4 || columns == 7)
            names[3] = "intensity";
        if (columns == 6 || columns == 7) {
            const int at = columns - 3;
            for (int k = 0; k < 3; ++k) {
                rgb[k] = at + k;
                names[std::size_t(at) + std::size_t(k)] = std::string(1, "rgb"[k]);
            }
        }
    }
    layout.first = std::size_t(first - data);
    layout.first_line = first_number;
    layout.columns = columns;
    return "";
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the layout from the first lines, then one pass over the points
std::string read_xyz(const char* data, std::size_t size, const ReadOptions& options, Mesh& mesh)
{
    XyzLayout layout;
    std::string reason = xyz_layout(data, size, options.columns, layout);
    if (!reason.empty())
        return reason;
    const char* const end = data + size;
    const std::vector<std::string>& names = layout.names;
    const int columns = layout.columns;
    const int* const xyz = layout.xyz;
    const int* const rgb = layout.rgb;
    const bool unnamed = layout.unnamed;
    const char* const first = data + layout.first;
    double v[most_columns];
    int value = -1;
    for (int c = 0; c < columns; ++c) {
        if (c == xyz[0] || c == xyz[1] || c == xyz[2] || names[std::size_t(c)] == "-")
            continue;
        mesh.properties.push_back(names[std::size_t(c)]);
        if (names[std::size_t(c)] == options.color_by && value < 0)
            value = c;
    }

    // At most a point a line: the lines left that may hold one bound the
    // arrays. They are written whole when sized, so a bound far above the
    // points (a line end counted twice, comment lines) costs memory.
    std::size_t bound = point_lines(first, end, options, data);
    pass(options, std::size_t(first - data));
    // And a point takes at least "0 0 0" and a line end.
    bound = std::min(bound, std::size_t(end - first) / 6 + 1);
    if (bound > std::numeric_limits<unsigned>::max())
        return "more points than 32-bit indices can number";
    size_vertices(mesh, bound);
    if (value >= 0) {
        size_fresh(mesh.values, bound);
        mesh.value_name = options.color_by;
    }
    mesh.format = "XYZ text";
    if (unnamed) {
        mesh.format += ", columns";
        for (const std::string& name : names)
            mesh.format += " " + name;
    }

    const char* p = first;
    std::string_view line;
    std::size_t number = layout.first_line - 1;
    std::size_t n = 0;
    bool centred = false;
    float* out = mesh.vertices.data();
    float* colour = mesh.colors.data();
    while (next_line(p, end, line)) {
        ++number;
        const int got = numbers(line, v, most_columns);
        if (got == 0 && comment(line))
            continue;
        if (got < 0 && comment(line))
            continue;
        if (n == bound)
            return "more points than lines";  // cannot happen: a safeguard for the arrays
        if (got != columns)
            return "line " + std::to_string(number) + ": " +
                   (got < 0 ? std::string("a word that is not a number")
                            : std::to_string(got) + " numbers where the lines before hold " + std::to_string(columns));
        if (!centred) {
            // Survey coordinates lose centimetres as floats: large ones are
            // taken from the first point's, in whole units.
            centred = true;
            // An origin given for several files is theirs.
            for (int k = 0; k < 3; ++k) {
                const double c = v[xyz[k]];
                mesh.origin[k] = options.origin_given                    ? options.origin[k]
                                 : std::isfinite(c) && std::fabs(c) > 1e5 ? std::round(c)
                                                                         : 0;
            }
        }
        for (int k = 0; k < 3; ++k)
            out[k] = float(v[xyz[k]] - mesh.origin[k]);
        if (rgb[0] >= 0) {
            for (int k = 0; k < 3; ++k)
                colour[k] = float(v[rgb[k]] / 255);
        } else {
            colour[0] = colour[1] = colour[2] = default_grey;
        }
        if (value >= 0)
            mesh.values[n] = float(v[value]);
        out += 3;
        colour += 3;
        ++n;
        // The bytes behind go every 64K points: the process holds the
        // arrays and a window of the file, not the arrays and much of it.
        if ((n & 0xffff) == 0) {
            report(options, double(p - data) / double(size));
            pass(options, std::size_t(p - data));
        }
    }
    mesh.vertices.resize(3 * n);
    mesh.colors.resize(3 * n);
    if (value >= 0)
        mesh.values.resize(n);
    mesh.mode = vorn::DRAW_POINTS;
    report(options, 1);
    return "";
}

namespace {

// One name of --columns, as the reader knows it: in lower case, "-" to
// skip, r, g, b and intensity for their other spellings. "" or what is
// wrong with it.
std::string column_name(std::string& name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (name == "-" || name == "_") {
        name = "-";
        return "";
    }
    if (name.empty())
        return "a name is missing";
    const bool word = std::isalpha(static_cast<unsigned char>(name[0])) &&
                      std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
    if (!word)
        return "'" + name + "' is no name of a column";
    const char* const spelled[][2] = {{"i", "intensity"}, {"red", "r"}, {"green", "g"}, {"blue", "b"}};
    for (const auto& other : spelled)
        if (name == other[0])
            name = other[1];
    return "";
}

}  // namespace

std::string parse_columns(const std::string& text, std::vector<std::string>& names)
{
    names.clear();
    const auto has = [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string name = text.substr(start, comma - start);
        std::string reason = column_name(name);
        if (!reason.empty())
            return reason;
        if (name != "-" && has(name))
            return "'" + name + "' names two columns";
        names.push_back(name);
        if (names.size() > std::size_t(most_columns))
            return "more than " + std::to_string(most_columns) + " columns";
        start = comma + 1;
    }
    for (const char* axis : {"x", "y", "z"})
        if (!has(axis))
            return std::string("no column is ") + axis;
    if ((has("r") || has("g") || has("b")) && !(has("r") && has("g") && has("b")))
        return "r, g and b go together";
    return "";
}

}  // namespace view
