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

namespace {

// Joins the vertices of equal position and colour, renumbering the indices.
// Everything that may fail comes before the mesh is changed.
void join_equal(Mesh& mesh)
{
    const std::size_t n = mesh.vertices.size() / 3;
    float* pos = mesh.vertices.data();
    float* rgb = mesh.colors.data();
    auto hash_at = [pos, rgb](std::size_t v) { return std::size_t(hash_of(pos + 3 * v, rgb + 3 * v)); };
    // renumber[v]: the vertex's number once joined. Numbers are given in
    // the order of the vertices that first show each position and colour.
    std::vector<unsigned> renumber(n);
    // Open addressing over those first vertices, at most half full: sized
    // for a loader's output, where each vertex stands for several corners,
    // and doubled as needed. A small table stays in the processor's caches.
    const unsigned empty = std::numeric_limits<unsigned>::max();
    std::size_t size = 1024;
    while (size < n / 2)
        size *= 2;
    std::vector<unsigned> table(size, empty);
    auto insert = [&table, &size, empty](std::size_t h, unsigned v) {
        std::size_t slot = h & (size - 1);
        while (table[slot] != empty)
            slot = (slot + 1) & (size - 1);
        table[slot] = v;
    };
    unsigned kept = 0;
    const std::size_t ahead = 8;
    for (std::size_t v = 0; v < n; ++v) {
        if (2 * std::size_t(kept) >= size) {
            size *= 2;
            table.assign(size, empty);
            unsigned seen = 0;
            for (std::size_t u = 0; u < v; ++u)
                if (renumber[u] == seen) {
                    insert(hash_at(u), unsigned(u));
                    ++seen;
                }
        }
#if defined(__GNUC__)
        if (v + ahead < n)
            __builtin_prefetch(table.data() + (hash_at(v + ahead) & (size - 1)));
#endif
        const float* p = pos + 3 * v;
        const float* c = rgb + 3 * v;
        std::size_t slot = hash_at(v) & (size - 1);
        while (table[slot] != empty) {
            const std::size_t u = table[slot];
            if (std::memcmp(pos + 3 * u, p, 3 * sizeof(float)) == 0 &&
                std::memcmp(rgb + 3 * u, c, 3 * sizeof(float)) == 0)
                break;
            slot = (slot + 1) & (size - 1);
        }
        if (table[slot] == empty) {
            table[slot] = unsigned(v);
            renumber[v] = kept++;
        } else {
            renumber[v] = renumber[table[slot]];
        }
    }
    // The first vertex of each number moves to its place: at or before its
    // own.
    unsigned next = 0;
    for (std::size_t v = 0; v < n; ++v)
        if (renumber[v] == next) {
            std::memmove(pos + 3 * std::size_t(next), pos + 3 * v, 3 * sizeof(float));
            std::memmove(rgb + 3 * std::size_t(next), rgb + 3 * v, 3 * sizeof(float));
            ++next;
        }
    for (unsigned& i : mesh.indices)
        if (i < n)
            i = renumber[i];
    mesh.vertices.resize(3 * std::size_t(kept));
    mesh.colors.resize(3 * std::size_t(kept));
}

// Gives each vertex one copy per group of its triangles whose normals lie
// within the crease angle of the group's first (cosine `within`), and each
// corner the copy of its triangle's group.
void split_creases(Mesh& mesh, double within)
{
    const std::size_t n = mesh.vertices.size() / 3;
    const std::size_t triangles = mesh.indices.size() / 3;
    unsigned* idx = mesh.indices.data();
    // Unit face normals; zero for a degenerate triangle or one naming a
    // vertex that is not there.
    std::vector<float> normal(3 * triangles, 0.0f);
    for (std::size_t t = 0; t < triangles; ++t) {
        const unsigned* i = idx + 3 * t;
        if (i[0] >= n || i[1] >= n || i[2] >= n)
            continue;
        const float* a = &mesh.vertices[3 * std::size_t(i[0])];
        const float* b = &mesh.vertices[3 * std::size_t(i[1])];
        const float* c = &mesh.vertices[3 * std::size_t(i[2])];
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        const double m[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        if (len > 0 && len <= 1e300)
            for (int k = 0; k < 3; ++k)
                normal[3 * t + k] = float(m[k] / len);
    }
    // The corners of each vertex, vertex by vertex.
    std::vector<unsigned> first(n + 1, 0);
    for (std::size_t c = 0; c < 3 * triangles; ++c)
        if (idx[c] < n)
            ++first[idx[c] + 1];
    for (std::size_t v = 0; v < n; ++v)
        first[v + 1] += first[v];
    std::vector<unsigned> corners(first[n]);
    {
        std::vector<unsigned> next(first.begin(), first.end() - 1);
        for (std::size_t c = 0; c < 3 * triangles; ++c)
            if (idx[c] < n)
                corners[next[idx[c]]++] = unsigned(c);
    }
    struct Group {
        const float* normal;
        unsigned vertex;
    };
    std::vector<Group> groups;
    for (std::size_t v = 0; v < n; ++v) {
        groups.clear();
        for (unsigned k = first[v]; k < first[v + 1]; ++k) {
            const unsigned c = corners[k];
            const float* f = &normal[3 * std::size_t(c / 3)];
            const bool none = f[0] == 0 && f[1] == 0 && f[2] == 0;
            // A triangle without a normal joins any group; a group begun by
            // one takes the first normal that comes.
            Group* g = nullptr;
            for (Group& h : groups) {
                const float* r = h.normal;
                const bool open = r[0] == 0 && r[1] == 0 && r[2] == 0;
                if (none || open || double(f[0]) * r[0] + double(f[1]) * r[1] + double(f[2]) * r[2] >= within) {
                    if (open)
                        h.normal = f;
                    g = &h;
                    break;
                }
            }
            if (g == nullptr) {
                unsigned copy = unsigned(v);
                if (!groups.empty()) {
                    copy = unsigned(mesh.vertices.size() / 3);
                    for (int j = 0; j < 3; ++j) {
                        mesh.vertices.push_back(mesh.vertices[3 * v + j]);
                        mesh.colors.push_back(mesh.colors[3 * v + j]);
                    }
                }
                groups.push_back({f, copy});
                g = &groups.back();
            }
            idx[c] = g->vertex;
        }
    }
}

}  // namespace

void share_vertices(Mesh& mesh, double crease_degrees)
{
    const std::size_t n = mesh.vertices.size() / 3;
    if (mesh.colors.size() != mesh.vertices.size() || n >= std::size_t(std::numeric_limits<unsigned>::max() / 2))
        return;
    join_equal(mesh);
    split_creases(mesh, std::cos(crease_degrees * 3.14159265358979323846 / 180));
}

}  // namespace view
