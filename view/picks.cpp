// picks.cpp: the line a pick prints.
#include "picks.h"

#include <cmath>
#include <cstdio>

#include "inspect.h"

namespace view {

namespace {

// turn_up() of one position, and its inverse.
void turn(const Up& up, const float in[3], float out[3])
{
    std::vector<float> v(in, in + 3);
    turn_up(v, up);
    std::copy(v.begin(), v.end(), out);
}

// With axis 2 and sign 1, (1, 2, 3) becomes (1, -3, 2). The two arrays must not overlap: out is
// written while in is still being read.
void unturn(const Up& up, const double in[3], double out[3])
{
    const double s = up.sign < 0 ? -1 : 1;
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    if (up.axis == 2) {
        out[2] = s * in[1];
        out[1] = -s * in[2];
    } else if (up.axis == 0) {
        out[1] = -s * in[0];
        out[0] = s * in[1];
    } else if (up.sign < 0) {
        out[0] = -in[0];
        out[1] = -in[1];
    }
}

// A position worked out from the canvas's floats: ten significant digits,
// more than they hold.
std::string computed(double v)
{
    char text[32];
    // %g drops trailing zeros, so 512345.6780123 prints as 512345.678.
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

std::string position(const double p[3], bool exact)
{
    std::string s;
    for (int k = 0; k < 3; ++k)
        s += (k ? " " : "") + (exact ? number_text(p[k]) : computed(p[k]));
    return s;
}

}  // namespace

void to_canvas(const Placement& file, const float made[3], float out[3])
{
    // As move_to(), turn_up() and fit_to_view() did it.
    float moved[3];
    for (int k = 0; k < 3; ++k) {
        // Subtracted in double before the float is touched: with own_origin 500000 and origin
        // 499990, a made value of 2.5 moves by 10 to 12.5.
        const double by = file.own_origin[k] - file.origin[k];
        moved[k] = by == 0 ? made[k] : float(double(made[k]) + by);
    }
    float turned[3];
    turn(file.up, moved, turned);
    // Worked in double and rounded to float once, at the end. pick_line() compares the result for
    // equality, so a different rounding here would make unchanged points look changed.
    for (int k = 0; k < 3; ++k)
        out[k] = float((turned[k] - file.centre[k]) * file.scale);
}

// Undoes to_canvas() in reverse order, scale and centre first, then the turn, then the shared
// origin. It works in double but cannot bring back digits the canvas's floats lost, and scale must
// not be zero.
void to_file(const Placement& file, const double canvas[3], double out[3])
{
    double turned[3];
    for (int k = 0; k < 3; ++k)
        turned[k] = canvas[k] / file.scale + file.centre[k];
    unturn(file.up, turned, out);
    for (int k = 0; k < 3; ++k)
        out[k] += file.origin[k];
}

std::string pick_line(const Placement& file, const vorn::picked& pick, int x, int y, LastPick& last)
{
    // A miss returns before last is touched, so the next hit still measures from the last real
    // pick.
    if (!pick.hit)
        return "nothing at " + std::to_string(x) + "," + std::to_string(y);
    std::string line = file.shown + ": ";
    double at[3];
    // The position from the canvas stands unless a point's own record replaces it below.
    to_file(file, pick.point, at);
    bool exact = false;
    std::string values;
    switch (pick.mode) {
    case vorn::DRAW_TRIANGLES:
    case vorn::DRAW_WIREFRAME:
        line += "triangle " + std::to_string(pick.element) + " (vertices " + std::to_string(pick.vertex[0]) + " " +
                std::to_string(pick.vertex[1]) + " " + std::to_string(pick.vertex[2]) + ")";
        break;
    case vorn::DRAW_LINES:
        line += "segment " + std::to_string(pick.element) + " (vertices " + std::to_string(pick.vertex[0]) + " " +
                std::to_string(pick.vertex[1]) + ")";
        break;
    default: {
        line += "point " + std::to_string(pick.element);
        // The file's own record, if it is still the one that was loaded.
        VertexValues v;
        float made[3];
        const std::string reason = read_vertex_made(file.path, pick.element, file.own_origin, v, made);
        if (reason.empty()) {
            float canvas[3];
            to_canvas(file, made, canvas);
            // The record just read is put through the load's steps again and must land on the
            // picked floats exactly; one differing coordinate means its values are not shown.
            const bool same = canvas[0] == float(pick.point[0]) && canvas[1] == float(pick.point[1]) &&
                              canvas[2] == float(pick.point[2]);
            if (same) {
                std::copy(v.position, v.position + 3, at);
                exact = true;
                const std::string tail = format_values(v);
                values = tail.empty() ? "" : ", " + tail;
            } else {
                values = std::string(", no values: ") + file_changed;
            }
        } else if (reason != no_values_kept) {
            // A reason equal to no_values_kept adds nothing to the line; any other is printed.
            values = ", no values: " + reason;
        }
        break;
    }
    }
    line += " at " + position(at, exact) + values;
    if (last.have) {
        // Measured in file coordinates, so the view's scale does not matter: from (0, 0, 0) to (3,
        // 4, 0) gives 5.
        const double d = std::sqrt((at[0] - last.at[0]) * (at[0] - last.at[0]) + (at[1] - last.at[1]) * (at[1] - last.at[1]) +
                                   (at[2] - last.at[2]) * (at[2] - last.at[2]));
        line += ", " + computed(d) + " from the last pick";
    }
    // Stored only after the distance is taken, or it would come out as zero.
    last.have = true;
    std::copy(at, at + 3, last.at);
    return line;
}

}  // namespace view
