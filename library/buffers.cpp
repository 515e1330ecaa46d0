// buffers.cpp: the scene's draw buffers, built by plain functions over
// plain arrays: triangles expanded (expand.h), segments and points checked
// against the vertices, colours padded, and the face normal.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "canvas_detail.h"
#include "expand.h"

namespace vorn {

namespace detail {

std::size_t storable_triangles(const std::vector<unsigned>& indices, std::size_t vertex_floats)
{
    // Index i names a whole vertex when 3 * i + 3 <= vertex_floats.
    const std::size_t vertices = vertex_floats / 3;
    const std::size_t triangles = indices.size() / 3;
    const unsigned* idx = indices.data();
    std::size_t n = 0;
    // The three tests are joined with & rather than &&, so the loop has no branch on the data;
    // each is 0 or 1, and a triangle adds 1 only when all three corners pass.
    for (std::size_t t = 0; t < triangles; ++t)
        n += std::size_t(idx[3 * t] < vertices) & std::size_t(idx[3 * t + 1] < vertices) &
             std::size_t(idx[3 * t + 2] < vertices);
    return n;
}

void expand_triangles(const std::vector<float>& vertices, const std::vector<float>& colors,
                      const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                      std::vector<float>& out_colors, std::vector<float>& out_normals,
                      const float* vertex_normals)
{
    expand_from(split_corners(vertices, colors, vertex_normals), indices, out_vertices, out_colors,
                out_normals);
}

void keep_segments(std::vector<unsigned>& indices, std::size_t vertex_floats)
{
    const std::size_t vertices = vertex_floats / 3;
    const std::size_t pairs_end = indices.size() / 2 * 2;
    // Pairs are compacted in place: kept never passes i, so a write cannot reach a pair that is
    // still unread.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pairs_end; i += 2) {
        if (indices[i] < vertices && indices[i + 1] < vertices) {
            indices[kept++] = indices[i];
            indices[kept++] = indices[i + 1];
        }
    }
    // With 7 indices and one bad pair among the first 6, kept is 4 here and the odd index moves
    // from place 6 to place 4.
    if (pairs_end < indices.size())
        indices[kept++] = indices[pairs_end];  // unpaired: kept, never drawn
    indices.resize(kept);
}

void number_points(std::vector<unsigned>& indices, std::size_t vertex_floats)
{
    const std::size_t m = vertex_floats / 3;
    indices.clear();
    indices.reserve(m);
    for (std::size_t i = 0; i < m; ++i)
        indices.push_back(unsigned(i));
}

void fit_colors(std::vector<float>& colors, std::size_t vertex_floats)
{
    const std::size_t needed = vertex_floats / 3 * 3;
    if (colors.size() >= needed)
        return;
    // A partial colour is cut first, or its leftover floats would shift every colour after it: 5
    // floats for 3 vertices become 3, then two missing colours bring them to 9.
    colors.resize(colors.size() / 3 * 3);
    colors.reserve(needed);
    while (colors.size() < needed)
        colors.insert(colors.end(), missing_color, missing_color + 3);
}

void gather_segments(const float* vertices, const float* colors, const unsigned* indices,
                     std::size_t count, float* out_vertices, float* out_colors)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Widened before the multiplication, as an index above 1,431,655,765 times 3 would wrap in
        // 32 bits.
        const std::size_t f = std::size_t(indices[i]) * 3;
        std::copy(vertices + f, vertices + f + 3, out_vertices + 3 * i);
        std::copy(colors + f, colors + f + 3, out_colors + 3 * i);
    }
}

bool long_triangles(const std::vector<float>& vertices)
{
    const std::size_t n = vertices.size() / 18;
    const std::size_t m = std::min<std::size_t>(n, 256);
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    double edges = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < m; ++i) {
        // Spreads the m samples evenly: for n = 1000 and m = 256 they are triangles 0, 3, 7 and so
        // on up to 996. With n = 0 the loop does not run, so nothing is divided by zero. Only the
        // first 9 of the 18 floats are read, since the reverse copy has the same corners.
        const float* p = vertices.data() + 18 * (i * n / m);
        if (!std::all_of(p, p + 9, [](float v) { return std::isfinite(v); }))
            continue;
        float longest = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const float* a = p + 3 * c;
            const float* b = p + 3 * ((c + 1) % 3);
            const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            // Squared lengths are compared, which leaves one square root a triangle.
            longest = std::max(longest, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < 3; ++k) {
                // The first corner counted starts the box; starting from the zeros above would
                // stretch it to the origin and make a distant scene's triangles look short.
                lo[k] = counted == 0 && c == 0 ? a[k] : std::min(lo[k], a[k]);
                hi[k] = counted == 0 && c == 0 ? a[k] : std::max(hi[k], a[k]);
            }
        }
        edges += std::sqrt(double(longest));
        ++counted;
    }
    const double diagonal = std::sqrt(double(hi[0] - lo[0]) * (hi[0] - lo[0]) + double(hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                      double(hi[2] - lo[2]) * (hi[2] - lo[2]));
    // The box holds the sampled corners only. With a diagonal of 10, a mean longest edge of 0.6
    // passes the bound of 0.5; counted is tested first, so the division is never by zero.
    return counted > 0 && diagonal > 0 && edges / double(counted) > diagonal / 20;
}

}  // namespace detail

void face_normal(const float* a, const float* b, const float* c, float normal[3])
{
    detail::unit_normal(a, b, c, normal[0], normal[1], normal[2]);
    // One component that is not finite clears all three, so the caller never receives NaN or
    // infinity.
    if (!(std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2])))
        normal[0] = normal[1] = normal[2] = 0.0f;
}


}  // namespace vorn
