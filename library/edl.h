// edl.h: eye-dome lighting (GLcanvas::eye_dome()) as plain functions over
// a frame's depth and colour, which need no window; edl.cpp reads the frame
// from GL, shades it here and writes it back.
#ifndef VORN_EDL_H
#define VORN_EDL_H

namespace vorn {
namespace detail {

// A pixel's response is the sum, over its 8 neighbours (the 4 at one pixel
// across and the 4 at one pixel diagonally), of how much nearer each stands:
// max(0, log2(d) - log2(d_neighbour)), d the pixel's eye distance (along the
// view axis). Background neighbours, and those off the frame, stand at the
// far plane. The pixel's colour is multiplied by
//     shade = exp(-strength * eye_dome_k * response).
// With eye_dome_k = 1, at strength 1 the last pixels of a surface along a
// straight edge of one in front of it (3 neighbours nearer) come out about
// half as bright where the front one stands 15% nearer, 0.17 where it
// stands a third nearer; a step of 1% shows 4% darker. At strength 10 the
// outline of a 1% step is a third darker, that of a 5% step nearly black.
const float eye_dome_k = 1.0f;

// The strength that eye_dome() keeps for `strength`: clamped to 0..10, NaN 0.
float eye_dome_strength(float strength);

// Shades a frame of w x h pixels: `depth` as glReadPixels reads the depth
// buffer (floats, 1 where nothing was drawn) and `rgb` its colours (3 bytes a
// pixel, rows in the same order, no padding), which it changes in place.
// Pixels of the background and those with response 0 (a flat surface facing
// the viewer) keep their bytes; the others get the shade rounded to the
// nearest byte. The work is shared by up to 8 threads over row bands; the
// scratch it keeps (4 bytes a pixel) stays for the next frame of that size.
// Does nothing when strength is not above 0. False, the colours untouched,
// when there is no memory for the scratch.
bool eye_dome_shade(const float* depth, int w, int h, float strength, double near, double far,
                    unsigned char* rgb);
// The same for pixels of `pixel_bytes` bytes (3 or 4) whose first three are
// the colour, in any order (4: as GL_BGRA reads them, the fastest way here).
bool eye_dome_shade(const float* depth, int w, int h, float strength, double near, double far,
                    unsigned char* pixels, int pixel_bytes);

// Gives back the scratch eye_dome_shade() keeps.
void release_eye_dome_scratch();

// Shades the frame drawn so far at the viewport's size, as eye_dome() says,
// for the canvas's projection; GL's state is left as it was. Does nothing
// for a strength not above 0.
void eye_dome_frame(float strength);

}  // namespace detail
}  // namespace vorn

#endif
