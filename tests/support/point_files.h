// Small point-cloud files for the tests of vorn-view's readers.
#ifndef VORN_TEST_POINT_FILES_H
#define VORN_TEST_POINT_FILES_H

#include <cstdint>
#include <cstring>
#include <string>

namespace vt {

// A LAS file of three points in `format`, at survey coordinates near
// (500000, 4000000, 100); scale 0.001.
inline std::string las_file(unsigned format, unsigned minor, bool colours_8bit = false)
{
    // Indexed by point format, which must be 0 to 10. Format 3 gives 34 + 2 = 36 bytes a point.
    const std::size_t records[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    const std::size_t header = minor >= 4 ? 375 : 227;
    const std::size_t record = records[format] + 2;  // two extra bytes a point
    std::string h(header, '\0');
    std::memcpy(&h[0], "LASF", 4);
    h[24] = 1;
    h[25] = char(minor);
    // Copies as many bytes as the argument's type has, so the casts at the calls fix each field's
    // width. Bytes go in host order, and LAS is little-endian.
    auto set = [&h](std::size_t at, auto v) { std::memcpy(&h[at], &v, sizeof v); };
    set(94, uint16_t(header));
    set(96, uint32_t(header + 10));  // 10 bytes between header and points
    set(104, uint8_t(format));
    set(105, uint16_t(record));
    set(107, uint32_t(minor >= 4 ? 0 : 3));
    const double scale = 0.001;
    const double offset[3] = {500000, 4000000, 100};
    for (int k = 0; k < 3; ++k) {
        set(131 + 8 * std::size_t(k), scale);
        set(155 + 8 * std::size_t(k), offset[k]);
    }
    const double bounds[6] = {500002, 500000, 4000002, 4000000, 104, 100};  // max, min by axis
    for (int k = 0; k < 6; ++k)
        set(179 + 8 * std::size_t(k), bounds[k]);
    // From minor version 4 the count goes here as 64 bits, and the older field at 107 stays 0.
    if (minor >= 4)
        set(247, uint64_t(3));
    // The filler must match the point offset stored at 96: 227 + 10 = 237 for the shorter header.
    std::string s = h + std::string(10, 'v');
    for (int i = 0; i < 3; ++i) {
        std::string r(record, '\0');
        auto rec = [&r](std::size_t at, auto v) { std::memcpy(&r[at], &v, sizeof v); };
        rec(0, int32_t(1000 * i + 1));     // x: 500000.001, 500001.001, 500002.001
        rec(4, int32_t(2000 * i));         // y
        // Stored value times scale plus offset: the last point has 3250 * 0.001 + 100 = 103.25.
        rec(8, int32_t(1500 * i + 250));   // z
        rec(12, uint16_t(100 * (i + 1)));  // intensity
        const bool extended = format >= 6;
        // The return count sits one bit higher in formats 6 and up: the second point gets 2 | 48 =
        // 50 there, 26 otherwise.
        r[14] = char(extended ? (i + 1) | (3 << 4) : (i + 1) | (3 << 3));  // return i+1 of 3
        r[extended ? 16 : 15] = char(2 + i);                               // classification
        // 0 stands for a format without this field, as for `rgb` below.
        const std::size_t gps = format == 1 || format == 3 || format == 4 || format == 5 ? 20 : extended ? 22 : 0;
        if (gps)
            rec(gps, 1e5 + i);
        const std::size_t rgb = format == 2 ? 20 : format == 3 || format == 5 ? 28 : format == 7 || format == 8 || format == 10 ? 30 : 0;
        if (rgb) {
            // Each point lights one channel: full red, full green, then half blue (32767, or 127
            // with 8-bit colours).
            const uint16_t full = colours_8bit ? 255 : 65535;
            rec(rgb, uint16_t(i == 0 ? full : 0));
            rec(rgb + 2, uint16_t(i == 1 ? full : 0));
            rec(rgb + 4, uint16_t(i == 2 ? full / 2 : 0));
        }
        s += r;
    }
    return s;
}

}  // namespace vt

#endif
