// look.cpp: the up axis, the background colour, the point size and joined
// corners for smooth shading.
#include "look.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace view {

bool parse_up(const std::string& text, Up& up)
{
    std::string t = text;
    int sign = 1;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        sign = t[0] == '-' ? -1 : 1;
        t.erase(0, 1);
    }
    if (t.size() != 1 || t[0] < 'x' || t[0] > 'z')
        return false;
    up.axis = t[0] - 'x';
    up.sign = sign;
    return true;
}

void turn_up(std::vector<float>& vertices, Up up)
{
    const std::size_t n = vertices.size() / 3;
    float* v = vertices.data();
    for (std::size_t i = 0; i < n; ++i) {
        float* p = v + 3 * i;
        const float x = p[0], y = p[1], z = p[2];
        float out[3] = {x, y, z};
        if (up.axis == 2) {
            out[1] = up.sign * z;
            out[2] = -up.sign * y;
        } else if (up.axis == 0) {
            out[0] = -up.sign * y;
            out[1] = up.sign * x;
        } else if (up.sign < 0) {
            out[0] = -x;
            out[1] = -y;
        }
        std::memcpy(p, out, sizeof out);
    }
}

bool parse_colour(const std::string& text, float rgb[3])
{
    int c[3] = {0, 0, 0};
    if (!text.empty() && text[0] == '#') {
        if (text.size() != 7 || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
            return false;
        for (int k = 0; k < 3; ++k)
            c[k] = std::stoi(text.substr(1 + 2 * k, 2), nullptr, 16);
    } else {
        std::size_t at = 0;
        for (int k = 0; k < 3; ++k) {
            const std::size_t end = k < 2 ? text.find(',', at) : text.size();
            if (end == std::string::npos || end == at || end - at > 3 ||
                text.find_first_not_of("0123456789", at) < end)
                return false;
            c[k] = std::stoi(text.substr(at, end - at));
            if (c[k] > 255)
                return false;
            at = end + 1;
        }
    }
    for (int k = 0; k < 3; ++k)
        rgb[k] = float(c[k]) / 255.0f;
    return true;
}

float default_point_size(std::size_t points, int width, int height)
{
    if (points == 0 || width <= 0 || height <= 0)
        return 1;
    // The fit makes a model fill most of the narrower side; seen from one
    // side, a cloud shows about half its points over about half the window.
    const double spacing = std::sqrt(0.5 * double(width) * double(height) / double(points));
    return float(std::min(8.0, std::max(1.0, std::round(spacing))));
}

namespace {

// A hash of the six floats' bits (position and colour).
inline uint64_t hash_of(const float* p, const float* c)
{
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (int k = 0; k < 6; ++k) {
        uint32_t bits = 0;
        std::memcpy(&bits, k < 3 ? p + k : c + k - 3, sizeof bits);
        h = (h ^ bits) * 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    }
    return h;
}

}  // namespace

bool join_corners(Mesh& mesh)
{
    const std::size_t n = mesh.vertices.size() / 3;
    if (mesh.colors.size() != mesh.vertices.size() || n < 2 ||
        n >= std::size_t(std::numeric_limits<unsigned>::max()))
        return false;
    {
        std::vector<bool> named(n, false);
        for (const unsigned i : mesh.indices) {
            if (i >= n)
                continue;
            if (named[i])
                return false;
            named[i] = true;
        }
    }
    // Open addressing over the kept vertices, at most half full.
    std::size_t size = 1;
    while (size < 2 * n)
        size *= 2;
    const unsigned empty = std::numeric_limits<unsigned>::max();
    std::vector<unsigned> table(size, empty);
    std::vector<unsigned> renumber(n);
    float* pos = mesh.vertices.data();
    float* rgb = mesh.colors.data();
    unsigned kept = 0;
    for (std::size_t v = 0; v < n; ++v) {
        // Copies first: vertex `kept` (at or before v) is written below.
        float p[3], c[3];
        std::memcpy(p, pos + 3 * v, sizeof p);
        std::memcpy(c, rgb + 3 * v, sizeof c);
        std::size_t slot = std::size_t(hash_of(p, c)) & (size - 1);
        while (table[slot] != empty) {
            const unsigned u = table[slot];
            if (std::memcmp(pos + 3 * std::size_t(u), p, sizeof p) == 0 &&
                std::memcmp(rgb + 3 * std::size_t(u), c, sizeof c) == 0)
                break;
            slot = (slot + 1) & (size - 1);
        }
        if (table[slot] == empty) {
            std::memcpy(pos + 3 * std::size_t(kept), p, sizeof p);
            std::memcpy(rgb + 3 * std::size_t(kept), c, sizeof c);
            table[slot] = kept++;
        }
        renumber[v] = table[slot];
    }
    for (unsigned& i : mesh.indices)
        if (i < n)
            i = renumber[i];
    mesh.vertices.resize(3 * std::size_t(kept));
    mesh.colors.resize(3 * std::size_t(kept));
    return true;
}

}  // namespace view
