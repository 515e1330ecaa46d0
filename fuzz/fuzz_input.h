// Reads a fuzzer's bytes as the scene arrays of the fuzz targets.
#ifndef VORN_FUZZ_INPUT_H
#define VORN_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fz {

// The bytes, read in order; past the end every read gives 0.
class bytes {
public:
    bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return size_ > 0 ? (--size_, *data_++) : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    bool empty() const { return size_ == 0; }

    // A float: any bit pattern (NaN, infinities, huge, denormal), or with
    // `tame` a multiple of 1/1024 within +-32, so that scenes show.
    float f32(bool tame)
    {
        if (tame)
            return float(int16_t(u16())) / 1024.0f;
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
};

struct scene {
    std::vector<float> vertices, colors;
    std::vector<unsigned> indices;
};

// `vertex_floats` and `color_floats` floats, then indices for the rest of the
// bytes: each one a vertex that exists or the one after the last (when its
// top bit is clear, so that most triangles and segments are drawn) or any
// value at all.
inline scene read_scene(bytes& in, std::size_t vertex_floats, std::size_t color_floats, bool tame)
{
    scene s;
    for (std::size_t i = 0; i < vertex_floats; ++i)
        s.vertices.push_back(in.f32(tame));
    for (std::size_t i = 0; i < color_floats; ++i)
        s.colors.push_back(tame ? float(in.u8()) / 255.0f : in.f32(false));
    const uint32_t vertices = uint32_t(vertex_floats / 3);
    while (!in.empty()) {
        const uint32_t x = in.u32();
        s.indices.push_back(x >> 31 != 0 ? x : x % (vertices + 1));
    }
    return s;
}

}  // namespace fz

#endif
