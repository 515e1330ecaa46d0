// window_watch.cpp: noticing that the canvas's X window is gone.
//
// SDL reports a window's close request, but not the window's destruction:
// destroyed without a request (a crashed window manager, a session's end,
// xdotool windowclose), it leaves the program waiting for events that never
// come, and the X errors that SDL's and GL's later requests about the window
// bring end the process through Xlib's default handler. The library watches
// the window from an X connection of its own, which the X server tells of
// the destruction, and takes those errors over.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "canvas_detail.h"
#include "platform.h"

namespace vorn {
namespace detail {

namespace {

Display* watcher = nullptr;  // the library's own connection to SDL's X server
Window watched = 0;          // the window GL draws into
Window frame = 0;            // SDL 1.2's managed window around it; 0 where there is none
bool gone = false;           // the X server said `watched` is destroyed
int glx_first_error = -1;    // GLX's first error code on that server; -1 without GLX
XErrorHandler passed_on = nullptr;
bool handler_set = false;

bool ours(XID id) { return id != 0 && (id == watched || id == frame); }

// Whether an error says that the window it names does not exist: X's own
// BadWindow and BadDrawable, GLX's GLXBadDrawable (2) and GLXBadWindow (12).
bool no_such_window(int code)
{
    if (code == BadWindow || code == BadDrawable)
        return true;
    return glx_first_error >= 0 && (code == glx_first_error + 2 || code == glx_first_error + 12);
}

int on_x_error(Display* display, XErrorEvent* e)
{
    if (ours(e->resourceid) && (gone || no_such_window(e->error_code))) {
        gone = true;
        return 0;
    }
    return passed_on ? passed_on(display, e) : 0;
}

}  // namespace

void watch_window()
{
    SDL_SysWMinfo info;
    if (!x11_info(info))
        return;
    const auto& x11 = info.info.x11;  // NOLINT(cppcoreguidelines-pro-type-union-access): SDL's own union
    if (!x11.display || !x11.window)
        return;
    if (!watcher) {
        watcher = XOpenDisplay(DisplayString(x11.display));
        if (!watcher)
            return;  // the window works as before, unwatched
        int opcode = 0;
        int first_event = 0;
        int first_error = 0;
        if (XQueryExtension(watcher, "GLX", &opcode, &first_event, &first_error))
            glx_first_error = first_error;
    }
    if (!handler_set) {
        passed_on = XSetErrorHandler(on_x_error);
        handler_set = true;
    }
    // sdl12-compat leaves wmwindow unset; SDL 1.2.15 draws into a child of it.
    frame = x11.wmwindow != x11.window ? x11.wmwindow : 0;
    if (x11.window != watched) {
        watched = x11.window;
        // A window already gone answers with BadWindow, which sets `gone`.
        XSelectInput(watcher, watched, StructureNotifyMask);
    }
    XFlush(watcher);
}

bool window_destroyed()
{
    if (!watcher)
        return false;
    while (!gone && XPending(watcher) > 0) {
        XEvent e;
        XNextEvent(watcher, &e);
        // The window is destroyed with the window it was given to, too.
        if (e.type == DestroyNotify && e.xdestroywindow.window == watched)
            gone = true;
    }
    return gone;
}

bool window_reported_destroyed() { return gone; }

}  // namespace detail
}  // namespace vorn
