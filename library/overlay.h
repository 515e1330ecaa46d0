// overlay.h: the overlays (label(), overlay_image(), axes()) as a frame
// draws them over the scene, and the pieces of their text that are plain
// logic. Not installed.
#ifndef VORN_OVERLAY_H
#define VORN_OVERLAY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {
namespace detail {

// Draws the overlays, then the axes cross when it is on, over the frame
// drawn so far on a canvas of width x height pixels whose view is `view`
// (the modelview matrix). Depth test off, in a pixel projection of its own;
// every piece of GL state, both matrices included, is as it was after.
void draw_overlays(const float view[16], int width, int height);

// The code point that starts at byte `at` of UTF-8 text, `at` moved past
// it. A byte that starts no valid sequence (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, a value past U+10FFFF)
// is U+FFFD and takes that one byte.
std::uint32_t next_code_point(const std::string& text, std::size_t& at);

// Whether a code point is a control character (C0, DEL, C1), which labels
// draw as nothing.
inline bool control_character(std::uint32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Where the axes cross's arm for the scene's axis `axis` (0: x, 1: y,
// 2: z) points as `view` turns it: its direction in the viewer's axes
// (right, up, towards the viewer), of length 1; (0, 0, 0) when the view
// squashes that axis to nothing or holds numbers that are not finite.
void axis_direction(const float view[16], int axis, float out[3]);

// The font file labels are drawn with from the next use on, loaded anew
// then (and its failure told anew); null: DejaVu Sans, the default. For
// tests of a missing font.
void use_font(const char* path);

}  // namespace detail
}  // namespace vorn

#endif
