// Real X input and X screenshots for tests on Xvfb.
#ifndef VORN_TEST_XWIN_H
#define VORN_TEST_XWIN_H

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame.h"

namespace vt {

// The X window of this process's canvas (needs an opened canvas).
unsigned long canvas_window();

// Runs xdotool with these arguments (no shell), waits, returns its status.
int xdotool(const std::vector<std::string>& args);

// Runs xdotool with these arguments; fails the running test if it fails.
void input(const std::vector<std::string>& args);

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

// A private Xvfb for the whole test program (no reset when its last client
// leaves): DISPLAY points at it before any test starts, so xdotool, the
// screenshots and the programs under test all use it, and no other test
// program's window covers theirs or takes their input. Register one with
// ::testing::AddGlobalTestEnvironment; SetUp waits up to `patience_s` for
// Xvfb to accept clients. Xvfb ends when the test program does.
class PrivateDisplay : public ::testing::Environment {
public:
    explicit PrivateDisplay(double patience_s) : patience_s_(patience_s) {}
    void SetUp() override;
    void TearDown() override;

private:
    double patience_s_;
    pid_t pid_ = -1;
};

}  // namespace vt

#endif
