// platform.h: the canvas's side of SDL, X and GL that its files share: the
// event stream and its queue, the window's X connection, signals and the
// way set-up fails. Not installed; portable logic is in canvas_detail.h.
#ifndef VORN_PLATFORM_H
#define VORN_PLATFORM_H

#include <functional>

#include <SDL.h>

#include "OpenGL_lib.h"

struct SDL_SysWMinfo;  // SDL_syswm.h, which needs the X11 headers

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

// While a window is open, gives SIGINT and SIGTERM SDL's handlers (which
// end the event stream as a close does) where the program left them as
// they were when SDL started; open() and show() call it.
void window_signals();

// Whether any event waiting in SDL's queue would be delivered by the stream
// (a key, mouse or timer event) before it ends: events behind a close do not
// count. Pumps the platform's events first. Needs SDL's video subsystem.
bool delivery_waiting();

// Whether a frame drawn in pieces should give way: a key or the mouse waits
// in SDL's queue, or the window's close (the user is not kept waiting for a
// frame to end). Timer ticks wait for the frame: a timer faster than it
// would otherwise keep it from ever being shown. The same look at the queue
// as delivery_waiting(), and the same pumping first.
bool input_or_close_waiting();

// Starts SDL (its timer, video and event queue) unless it runs already:
// for an offscreen canvas on its dummy video driver, which contacts no
// display server, else on the driver a window needs. Every operation that
// reaches SDL calls it first; the first call's driver stays.
void start_sdl(bool offscreen);

// Whether SDL has started.
bool sdl_running();

// Whether SDL, started for a window, would start on X11 (the display
// server that DISPLAY names).
bool starts_on_x11();

// SDL's event filter, set once SDL starts: notes every close SDL reports,
// even one its full queue then drops, so that the stream still ends on it.
// Lets every event through.
int note_close(const SDL_Event* e);

// Takes the window exposes out of SDL's queue, pumping the platform's events
// first: a frame drawn next paints all that they ask for.
void drop_exposes();

// GL lighting on or off.
void set_lighting(bool on);

// SDL's description of the canvas window when SDL draws on X11; false,
// with `info` not to be read, when it does not.
bool x11_info(SDL_SysWMinfo& info);

// The canvas's X window, watched from an X connection of the library's
// own, so that a window destroyed without a close request (a crashed
// window manager, xdotool windowclose) ends the event stream. Called after
// every SDL_SetVideoMode: watches the window SDL now draws into. Also takes
// over X's error handler, passing on every error except those about the
// canvas's windows once they are gone (SDL and GL still name them, up to
// SDL's shutdown); without it Xlib would end the process on the first.
void watch_window();

// Whether the X server has said that the watched window is gone. Does not
// block; false when nothing is watched.
bool window_destroyed();

// Whether window_destroyed() has found the window gone; asks nothing of the
// X server (for use at exit, where the server may be gone too).
bool window_reported_destroyed();

// The program's file name, the window's default title.
const char* program_name();

// Prints `format` with SDL's error text for its %s on standard error and ends
// the process with status 1.
[[noreturn]] void fail(const char* format);

}  // namespace detail

// What the event stream calls back while show() reads it; read_event()
// without them (as wait_event() reads) does neither. The stream still
// delivers nothing for an expose or a resize.
struct GLcanvas::stream_hooks {
    // Called for every window expose the stream skips, and after a resize
    // in place of refresh(): show() paints its window again from it.
    std::function<void()> repaint;
    // Called with the window's new size after a resize, once the projection
    // is set for it and before the window is painted again: show(handler)
    // hands it to the handler as an ev_resize event.
    std::function<void(int, int)> resized;
};

}  // namespace vorn

#endif
