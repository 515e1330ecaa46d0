/*
 * Builds one fixed set of shapes and loads it into vorn::glout, with the draw mode, lighting and
 * view all worked out from the scene number. The numbers come from k alone, so processes that walk
 * the scenes alike ask for the same pictures.
 */
#include "scenes.h"

namespace vt {

namespace {

using vorn::DrawMode;

// Three coloured unit cubes in an L, every corner its own colour, and a
// tilted triangle in front: smooth shading, depth and lighting all show.
void geometry(std::vector<float>& xyz, std::vector<float>& rgb, std::vector<unsigned>& idx,
              DrawMode mode)
{
    // Corner k of a cube has x in bit 4, y in bit 2 and z in bit 1, so corner 6 is (1, 1, 0). Two
    // triangles make a face: 0 1 3 and 0 2 3 cover x = 0. Each pair in `edges` differs in one bit.
    static const unsigned faces[36] = {0, 1, 3, 0, 2, 3, 0, 1, 5, 0, 4, 5, 0, 2, 6, 0, 4, 6,
                                       7, 3, 1, 7, 5, 1, 7, 3, 2, 7, 6, 2, 7, 5, 4, 7, 6, 4};
    static const unsigned edges[24] = {0, 1, 0, 2, 0, 4, 1, 3, 1, 5, 2, 3,
                                       2, 6, 3, 7, 4, 5, 4, 6, 5, 7, 6, 7};
    const float origins[3][3] = {{-1, -1, -1}, {0, -1, -1}, {-1, 0, -1}};
    for (const auto& o : origins) {
        // Indices count vertices, not floats: the cubes start at 0, 8 and 16, the triangle at 24.
        const unsigned base = unsigned(xyz.size() / 3);
        for (unsigned k = 0; k < 8; ++k) {
            const float x = k & 4 ? 1.0f : 0.0f, y = k & 2 ? 1.0f : 0.0f, z = k & 1 ? 1.0f : 0.0f;
            xyz.insert(xyz.end(), {o[0] + x, o[1] + y, o[2] + z});
            rgb.insert(rgb.end(), {0.3f + 0.6f * x, 0.3f + 0.6f * y, 0.3f + 0.6f * z});
        }
        if (mode == vorn::DRAW_LINES)
            for (unsigned e : edges)
                idx.push_back(base + e);
        else
            for (unsigned f : faces)
                idx.push_back(base + f);
    }
    const unsigned base = unsigned(xyz.size() / 3);
    xyz.insert(xyz.end(), {-1.5f, -1.2f, 1.2f, 1.4f, -0.8f, 0.6f, 0.2f, 1.3f, 1.5f});
    rgb.insert(rgb.end(), {1, 0.2f, 0.2f, 0.2f, 1, 0.2f, 0.2f, 0.2f, 1});
    if (mode == vorn::DRAW_LINES)
        idx.insert(idx.end(), {base, base + 1, base + 1, base + 2, base + 2, base});
    else
        idx.insert(idx.end(), {base, base + 1, base + 2});
}

const DrawMode modes[4] = {vorn::DRAW_POINTS, vorn::DRAW_LINES, vorn::DRAW_TRIANGLES,
                           vorn::DRAW_WIREFRAME};
const char* const mode_names[4] = {"points", "lines", "triangles", "wireframe"};

}  // namespace

void set_picture_scene(int k)
{
    // Two scenes share a mode, the odd one lit: k = 5 gives 5 / 2 = 2, triangles, with lighting.
    const DrawMode mode = modes[k / 2 % 4];
    std::vector<float> xyz, rgb;
    std::vector<unsigned> idx;
    geometry(xyz, rgb, idx, mode);
    if (k == 0)
        vorn::glout.translate_abs(0, 0, -6);
    vorn::glout.lighting(k % 2 == 1);
    vorn::glout.setVertices(xyz, rgb, idx, mode);
    vorn::glout.rotate_abs_OC(17.0f + 3 * k, 29.0f - 2 * k, 4.0f * k);
    vorn::glout.translate_abs_pixel(float(k), -float(k) / 2);
}

std::string picture_scene_name(int k)
{
    return std::string(mode_names[k / 2 % 4]) + (k % 2 ? "_lit" : "_unlit");
}

}  // namespace vt
