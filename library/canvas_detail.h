// canvas_detail.h: the canvas's portable logic, kept apart from the GL and
// SDL calls so it can be tested without a window. Not installed.
#ifndef VORN_CANVAS_DETAIL_H
#define VORN_CANVAS_DETAIL_H

#include <cstddef>
#include <functional>
#include <vector>

#include <SDL.h>

#include "OpenGL_lib.h"

namespace vorn {
namespace detail {

// What the event stream does with one SDL event.
enum class fate {
    skipped,    // not for the caller (expose, activation, a key with symbol 0, ...)
    delivered,  // `out` holds the record
    ended       // the window was closed: the stream ends
};

// Translates one SDL event into a record. `out` is written only when the
// result is `delivered`; fields the event does not set are left alone.
fate translate(const SDL_Event& in, event& out);

// Expands index triples into two triangles each (the caller's winding, then
// the reverse with the first two corners swapped), with parallel colours and
// one unit face normal per vertex (negated for the reverse copy, zero for a
// degenerate triangle). Triangles naming a vertex without a complete position
// are left out; corners without a complete colour get `missing_color`.
// The output buffers are cleared and reserved at their final size first, so
// buffers that held a scene before are reused without reallocating.
void expand_triangles(const std::vector<float>& vertices, const std::vector<float>& colors,
                      const std::vector<unsigned>& indices, std::vector<float>& out_vertices,
                      std::vector<float>& out_colors, std::vector<float>& out_normals);

// Keeps the index pairs whose two vertices have a complete position among
// `vertex_floats` floats. An unpaired last index is kept (it is never drawn).
// Valid input comes back unchanged.
void keep_segments(std::vector<unsigned>& indices, std::size_t vertex_floats);

// 0, 1, ..., m-1 for the m whole vertices in `vertex_floats` floats.
void number_points(std::vector<unsigned>& indices, std::size_t vertex_floats);

// Pads a colour array that is shorter than its vertex array so that every
// whole vertex has a colour: an incomplete last colour and every missing one
// become `missing_color`. Longer or equal arrays are left as they are.
void fit_colors(std::vector<float>& colors, std::size_t vertex_floats);

// The largest width or height open() takes: X carries window sizes in 16
// bits.
const int largest_window_side = 65535;

// Number of vertices drawn from a triangle buffer of `floats` floats: whole
// triangles only.
inline std::size_t triangle_vertex_count(std::size_t floats) { return floats / 9 * 3; }

// Whether any event waiting in SDL's queue would be delivered by the stream
// (a key, mouse or timer event) before it ends: events behind a close do not
// count. Pumps the platform's events first. Needs SDL's video subsystem.
bool delivery_waiting();

// While set, the event stream calls `repaint` for every window expose it
// skips (show() paints its window again from it); an empty one unsets it.
// The stream still delivers nothing for an expose.
void on_expose(std::function<void()> repaint);

// Takes the window exposes out of SDL's queue, pumping the platform's events
// first: a frame drawn next paints all that they ask for.
void drop_exposes();

// GL lighting on or off.
void set_lighting(bool on);

// Whether SDL must be kept away from its console drivers: no video driver
// chosen by the user, no X display and, where SDL 2 runs under the SDL 1.2
// interface (`sdl2_below`), no Wayland display either. Arguments are the
// values of SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY (null when unset).
bool no_display_server(const char* driver, const char* x11, const char* wayland, bool sdl2_below);

// The program's file name, the window's default title.
const char* program_name();

// Prints `format` with SDL's error text for its %s on standard error and ends
// the process with status 1.
[[noreturn]] void fail(const char* format);

}  // namespace detail
}  // namespace vorn

#endif
