// Frames as the user sees them: every SDL_GL_SwapBuffers() of the program is
// intercepted, the back buffer is read just before the real swap (the front
// buffer reads back black on Mesa after a swap), and kept here.
#ifndef VORN_TEST_FRAME_H
#define VORN_TEST_FRAME_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vt {

struct rgb {
    int r, g, b;
};

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // RGB, rows from the top of the window down

    rgb at(int x, int y) const;   // x from the left, y from the top
    bool empty() const { return width == 0; }
};

// The frame shown by the last swap, and how many swaps have happened (the
// count may be read from any thread).
const Frame& last_frame();
int swap_count();

// What the canvas has drawn so far into the buffer it draws to (the
// window's back buffer, or the offscreen canvas), at the viewport's size:
// a frame drawn and not shown.
Frame read_back();

// Calls `fn` at every swap, on the drawing thread, after the frame is kept
// and before it is shown and counted; an empty `fn` removes it.
void on_swap(std::function<void()> fn);

// Writes a frame as a PNG file.
void save_png(const Frame& f, const std::string& path);

// Decodes a PNG file (libpng) into a frame of 8-bit RGB; an empty frame, and
// libpng's reason in `error`, when it cannot.
Frame load_png(const std::string& path, std::string* error = nullptr);

// Saves `f` under the build's test output folder as NAME.png and returns the
// path, for messages of failing pixel checks.
std::string keep(const Frame& f, const std::string& name);

// A new empty folder NAME-XXXXXX under the build's test output folder, for
// the files a test writes; "" if it cannot be made.
std::string scratch_dir(const std::string& name);

// Whether each channel of a and b differs by at most tol.
bool near(rgb a, rgb b, int tol = 2);

// Pixels of the frame within tol of colour c, in the rectangle
// [x0, x1) x [y0, y1) (the whole frame by default).
int count(const Frame& f, rgb c, int tol = 2, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);

// Pixels that are not black in the rectangle.
int count_lit(const Frame& f, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);

std::string str(rgb c);

// Whether c is exactly black.
bool is_black(rgb c);

// Whether two frames are the same size and every pixel is the same.
bool same(const Frame& a, const Frame& b);

// Pixels where two frames differ by more than `tol` in some channel; every
// pixel of the larger one if their sizes differ.
int differing(const Frame& a, const Frame& b, int tol);

// Colours other than black that cover at least `min_pixels` pixels each.
int shades(const Frame& f, int min_pixels);

// In a sanitized build, keeps the system's GL (libGL, libGLX_mesa and Mesa's
// software driver) loaded until the process ends. SDL unloads them when it
// shuts down at exit, before LeakSanitizer's check runs; the check then can
// neither see the references they still hold nor name their frames, and
// reports their blocks as leaks of an unknown module, which no suppression
// can match. Every program that links the test support calls it before
// main(); it does nothing in other builds, and after its first call.
void keep_gl_driver_loaded();

}  // namespace vt

#endif
