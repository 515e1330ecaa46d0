// Real X input and X screenshots for tests on Xvfb.
#ifndef VORN_TEST_XWIN_H
#define VORN_TEST_XWIN_H

#include <string>
#include <vector>

#include "frame.h"

namespace vt {

// The X window of this process's canvas (needs an opened canvas).
unsigned long canvas_window();

// Runs xdotool with these arguments (no shell), waits, returns its status.
int xdotool(const std::vector<std::string>& args);

// Asks a window to close the way a window manager does: a WM_PROTOCOLS
// client message carrying WM_DELETE_WINDOW.
void close_window(unsigned long window);

// The window's pixels as the X server has them.
Frame grab_window(unsigned long window);

// The window's title as the X server holds it, decoded to UTF-8: WM_NAME
// (Latin-1 or compound text) and _NET_WM_NAME (UTF-8). "<none>" when the
// property is missing, "<bad>" when it cannot be decoded.
std::string wm_name(unsigned long window);
std::string net_wm_name(unsigned long window);

// Waits until the X server has handled every request sent so far.
void x_sync();

}  // namespace vt

#endif
