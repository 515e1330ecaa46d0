// look.cpp: the up axis, the background colour, the point size and joined
// corners for smooth shading.
#include "look.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "OpenGL_lib.h"
#include "fit.h"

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
        const float x = p[0];
        const float y = p[1];
        const float z = p[2];
        const float sign = up.sign < 0 ? -1.0f : 1.0f;
        float out[3] = {x, y, z};
        if (up.axis == 2) {
            out[1] = sign * z;
            out[2] = -sign * y;
        } else if (up.axis == 0) {
            out[0] = -sign * y;
            out[1] = sign * x;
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

double fit_distance(int width, int height)
{
    // A sphere at distance d spans the same angle as one d / home_distance
    // times as big at show()'s distance, home_distance.
    return double(vorn::home_distance) * view_radius(1, 1) / view_radius(width, height);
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

// No vertex: an empty slot of a VertexTable.
const unsigned no_vertex = std::numeric_limits<unsigned>::max();

// Vertices of a mesh's two arrays, found by position and colour in an open
// addressing table of vertex numbers, at most half full. It starts sized
// for a loader's output, where each vertex stands for several corners, and
// doubles as needed: a small table stays in the processor's caches.
class VertexTable {
public:
    VertexTable(const float* pos, const float* rgb, std::size_t expected) : pos_(pos), rgb_(rgb)
    {
        while (size_ < expected)
            size_ *= 2;
        table_.assign(size_, no_vertex);
    }

    // The vertex of v's position and colour entered so far, or no_vertex
    // after entering v itself.
    unsigned find_or_enter(std::size_t v)
    {
        if (2 * entered_ >= size_)
            grow();
        std::size_t slot = hash(v) & (size_ - 1);
        for (; table_[slot] != no_vertex; slot = (slot + 1) & (size_ - 1))
            if (same(table_[slot], v))
                return table_[slot];
        table_[slot] = unsigned(v);
        ++entered_;
        return no_vertex;
    }

    // Asks for the slot where v will be looked for.
    void prefetch(std::size_t v) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(table_.data() + (hash(v) & (size_ - 1)));
#else
        (void)v;
#endif
    }

private:
    [[nodiscard]] std::size_t hash(std::size_t v) const { return std::size_t(hash_of(pos_ + 3 * v, rgb_ + 3 * v)); }

    // The same bits (as hashed), compared without a branch per float.
    [[nodiscard]] bool same(std::size_t u, std::size_t v) const
    {
        uint32_t a[6];
        uint32_t b[6];
        std::memcpy(a, pos_ + 3 * u, 3 * sizeof(float));
        std::memcpy(a + 3, rgb_ + 3 * u, 3 * sizeof(float));
        std::memcpy(b, pos_ + 3 * v, 3 * sizeof(float));
        std::memcpy(b + 3, rgb_ + 3 * v, 3 * sizeof(float));
        uint32_t differ = 0;
        for (int k = 0; k < 6; ++k)
            differ |= a[k] ^ b[k];
        return differ == 0;
    }

    void grow()
    {
        std::vector<unsigned> old(size_ * 2, no_vertex);
        old.swap(table_);
        size_ *= 2;
        for (const unsigned v : old) {
            if (v == no_vertex)
                continue;
            std::size_t slot = hash(v) & (size_ - 1);
            while (table_[slot] != no_vertex)
                slot = (slot + 1) & (size_ - 1);
            table_[slot] = v;
        }
    }

    const float* pos_;
    const float* rgb_;
    std::size_t size_ = 1024;
    std::size_t entered_ = 0;
    std::vector<unsigned> table_;
};

// Joins the vertices of equal position and colour, renumbering the indices.
// Everything that may fail comes before the mesh is changed.
void join_equal(Mesh& mesh)
{
    const std::size_t n = mesh.vertices.size() / 3;
    float* pos = mesh.vertices.data();
    float* rgb = mesh.colors.data();
    // renumber[v]: the vertex's number once joined, given in the order of
    // the vertices that first show each position and colour.
    std::vector<unsigned> renumber(n);
    VertexTable table(pos, rgb, n / 2);
    unsigned kept = 0;
    const std::size_t ahead = 8;
    for (std::size_t v = 0; v < n; ++v) {
        if (v + ahead < n)
            table.prefetch(v + ahead);
        const unsigned first = table.find_or_enter(v);
        renumber[v] = first == no_vertex ? kept++ : renumber[first];
    }
    // The first vertex of each number moves to its place, at or before its
    // own.
    unsigned next = 0;
    for (std::size_t v = 0; v < n; ++v)
        if (renumber[v] == next) {
            std::memmove(pos + 3 * std::size_t(next), pos + 3 * v, 3 * sizeof(float));
            std::memmove(rgb + 3 * std::size_t(next), rgb + 3 * v, 3 * sizeof(float));
            ++next;
        }
    std::transform(mesh.indices.begin(), mesh.indices.end(), mesh.indices.begin(),
                   [n, &renumber](unsigned i) { return i < n ? renumber[i] : i; });
    mesh.vertices.resize(3 * std::size_t(kept));
    mesh.colors.resize(3 * std::size_t(kept));
}

// Unit face normals of the triangles, as the canvas lights them; zero for a
// degenerate one, one with a corner that is not finite, or one that names a
// vertex that is not there.
std::vector<float> face_normals(const Mesh& mesh)
{
    const std::size_t n = mesh.vertices.size() / 3;
    const std::size_t triangles = mesh.indices.size() / 3;
    std::vector<float> normal(3 * triangles, 0.0f);
    for (std::size_t t = 0; t < triangles; ++t) {
        const unsigned* i = &mesh.indices[3 * t];
        if (i[0] >= n || i[1] >= n || i[2] >= n)
            continue;
        vorn::face_normal(&mesh.vertices[3 * std::size_t(i[0])], &mesh.vertices[3 * std::size_t(i[1])],
                          &mesh.vertices[3 * std::size_t(i[2])], &normal[3 * t]);
    }
    return normal;
}

// The corners (positions in the index array) of each vertex: those of
// vertex v are corners[first[v] .. first[v + 1]).
void corners_by_vertex(const std::vector<unsigned>& indices, std::size_t n, std::vector<unsigned>& first,
                       std::vector<unsigned>& corners)
{
    const std::size_t count = indices.size() / 3 * 3;
    first.assign(n + 1, 0);
    for (std::size_t c = 0; c < count; ++c)
        if (indices[c] < n)
            ++first[indices[c] + 1];
    for (std::size_t v = 0; v < n; ++v)
        first[v + 1] += first[v];
    corners.resize(first[n]);
    std::vector<unsigned> next(first.begin(), first.end() - 1);
    for (std::size_t c = 0; c < count; ++c)
        if (indices[c] < n)
            corners[next[indices[c]]++] = unsigned(c);
}

// The triangles around one vertex, in groups that do not meet at a crease.
struct Group {
    const float* normal;  // of the group's first triangle with one
    unsigned vertex;      // the copy of the vertex its corners take
};

bool is_zero(const float* f) { return f[0] == 0 && f[1] == 0 && f[2] == 0; }

// The group whose normal lies within the crease (cosine `within`) of face
// normal f. A triangle without a normal joins any group; a group begun by
// one takes the first normal that comes. Null if none.
Group* group_of(std::vector<Group>& groups, const float* f, double within)
{
    for (Group& g : groups) {
        const float* r = g.normal;
        if (is_zero(f) || is_zero(r) || double(f[0]) * r[0] + double(f[1]) * r[1] + double(f[2]) * r[2] >= within) {
            if (is_zero(r))
                g.normal = f;
            return &g;
        }
    }
    return nullptr;
}

// Gives each vertex one copy per group of its triangles and each corner the
// copy of its triangle's group. Copies go at the end of the arrays, each
// before any corner names it.
void split_creases(Mesh& mesh, double within)
{
    const std::size_t n = mesh.vertices.size() / 3;
    const std::vector<float> normal = face_normals(mesh);
    std::vector<unsigned> first;
    std::vector<unsigned> corners;
    corners_by_vertex(mesh.indices, n, first, corners);
    std::vector<Group> groups;
    for (std::size_t v = 0; v < n; ++v) {
        groups.clear();
        for (unsigned k = first[v]; k < first[v + 1]; ++k) {
            const unsigned c = corners[k];
            const float* f = &normal[3 * std::size_t(c / 3)];
            const Group* g = group_of(groups, f, within);
            if (g == nullptr) {
                unsigned copy = unsigned(v);
                if (!groups.empty()) {
                    copy = unsigned(mesh.vertices.size() / 3);
                    for (std::size_t j = 0; j < 3; ++j) {
                        mesh.vertices.push_back(mesh.vertices[3 * v + j]);
                        mesh.colors.push_back(mesh.colors[3 * v + j]);
                    }
                }
                groups.push_back({f, copy});
                g = &groups.back();
            }
            mesh.indices[c] = g->vertex;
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
