// Big scenes like the ones users bring: a scanner's point cloud (scan lines
// across a terrain, coloured, in the order the scanner wrote them) and a
// height-field mesh (rows of squares, two triangles each), made in memory or
// written as binary PLY files.
#ifndef VORN_BENCH_BIG_SCENES_H
#define VORN_BENCH_BIG_SCENES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The terrain both scenes show over [-2, 2] x [-1.5, 1.5]: hills, a ridge
// and some roughness, heights within about +-0.4.
inline float terrain(float x, float y)
{
    return 0.25f * std::sin(1.7f * x) * std::cos(2.1f * y) + 0.12f * std::sin(5.0f * x + 3.0f * y) +
           0.03f * std::sin(23.0f * x) * std::sin(19.0f * y);
}

// Earth colours by height: green low, brown middle, white high.
inline void terrain_colour(float z, float* rgb)
{
    const float t = std::fmin(1.0f, std::fmax(0.0f, (z + 0.4f) / 0.8f));
    rgb[0] = 0.25f + 0.7f * t;
    rgb[1] = 0.55f + 0.35f * t - 0.2f * t * (1 - t);
    rgb[2] = 0.2f + 0.75f * t * t;
}

struct Cloud {
    std::vector<float> xyz, rgb;
};

// About n points in scan order: lines across the terrain (along x), one
// after another along y, each line's points left to right, with the small
// wobble of a real scanner's spacing.
inline Cloud scan_cloud(std::size_t n)
{
    const std::size_t per_line = std::size_t(std::sqrt(double(n) * 4.0 / 3.0));
    const std::size_t lines = (n + per_line - 1) / per_line;
    Cloud c;
    c.xyz.reserve(3 * n);
    c.rgb.reserve(3 * n);
    std::uint32_t seed = 12345;
    auto jitter = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) - 0.5f;
    };
    for (std::size_t l = 0; l < lines && c.xyz.size() < 3 * n; ++l) {
        const float y0 = -1.5f + 3.0f * (float(l) + 0.5f) / float(lines);
        for (std::size_t p = 0; p < per_line && c.xyz.size() < 3 * n; ++p) {
            const float x = -2.0f + 4.0f * (float(p) + 0.5f + 0.3f * jitter()) / float(per_line);
            const float y = y0 + 0.3f * jitter() * 3.0f / float(lines);
            const float z = terrain(x, y);
            float rgb[3];
            terrain_colour(z, rgb);
            c.xyz.insert(c.xyz.end(), {x, y, z});
            c.rgb.insert(c.rgb.end(), {rgb[0], rgb[1], rgb[2]});
        }
    }
    return c;
}

struct Field {
    std::vector<float> xyz, rgb;
    std::vector<unsigned> tri;
};

// A height field of about n triangles: a grid of squares over the terrain,
// two triangles each, listed row by row.
inline Field height_field(std::size_t n)
{
    const std::size_t across = std::size_t(std::sqrt(double(n) / 2.0 * 4.0 / 3.0));
    const std::size_t down = std::max<std::size_t>(1, n / 2 / across);
    Field f;
    f.xyz.reserve(3 * (across + 1) * (down + 1));
    f.rgb.reserve(3 * (across + 1) * (down + 1));
    f.tri.reserve(6 * across * down);
    for (std::size_t r = 0; r <= down; ++r)
        for (std::size_t c = 0; c <= across; ++c) {
            const float x = -2.0f + 4.0f * float(c) / float(across);
            const float y = -1.5f + 3.0f * float(r) / float(down);
            const float z = terrain(x, y);
            float rgb[3];
            terrain_colour(z, rgb);
            f.xyz.insert(f.xyz.end(), {x, y, z});
            f.rgb.insert(f.rgb.end(), {rgb[0], rgb[1], rgb[2]});
        }
    for (std::size_t r = 0; r < down; ++r)
        for (std::size_t c = 0; c < across; ++c) {
            const unsigned a = unsigned(r * (across + 1) + c), b = a + 1;
            const unsigned d = a + unsigned(across) + 1, e = d + 1;
            f.tri.insert(f.tri.end(), {a, b, e, a, e, d});
        }
    return f;
}

// Writes a binary little-endian PLY file: float x, y, z and uchar red,
// green, blue per vertex, and faces of three int corners when `tri` is not
// empty. False when it cannot be written.
inline bool write_ply(const std::string& path, const std::vector<float>& xyz,
                      const std::vector<float>& rgb, const std::vector<unsigned>& tri)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const std::size_t vertices = xyz.size() / 3, faces = tri.size() / 3;
    std::fprintf(f,
                 "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\n"
                 "property float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
                 "property uchar blue\n",
                 vertices);
    if (faces > 0)
        std::fprintf(f, "element face %zu\nproperty list uchar int vertex_indices\n", faces);
    std::fprintf(f, "end_header\n");
    std::vector<unsigned char> buffer;
    const std::size_t batch = 1 << 16;
    for (std::size_t v = 0; v < vertices; v += batch) {
        buffer.clear();
        for (std::size_t i = v; i < std::min(vertices, v + batch); ++i) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(&xyz[3 * i]);
            buffer.insert(buffer.end(), p, p + 12);
            for (int k = 0; k < 3; ++k)
                buffer.push_back((unsigned char)std::lround(255 * rgb[3 * i + k]));
        }
        std::fwrite(buffer.data(), 1, buffer.size(), f);
    }
    for (std::size_t t = 0; t < faces; t += batch) {
        buffer.clear();
        for (std::size_t i = t; i < std::min(faces, t + batch); ++i) {
            buffer.push_back(3);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(&tri[3 * i]);
            buffer.insert(buffer.end(), p, p + 12);
        }
        std::fwrite(buffer.data(), 1, buffer.size(), f);
    }
    return std::fclose(f) == 0;
}

}  // namespace bench

#endif
