// A real window manager (openbox) on the test's X display, for tests of
// what users do through one: maximising, tiling, closing.
#ifndef VORN_TEST_WM_H
#define VORN_TEST_WM_H

#include <sys/types.h>

namespace vt {

// openbox, running while the object lives. start() waits up to `patience_s`
// for it to manage the screen (it names itself on the root window). When it
// ends, the focus goes back to following the pointer, as without one.
class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // False when openbox is missing or did not take the screen in time.
    bool start(double patience_s);

private:
    pid_t pid_ = -1;
};

// Asks the window manager to maximise a client window, as its title bar's
// button does (_NET_WM_STATE with both maximised states).
void maximise(unsigned long window);

// The size of an existing window as the X server has it.
bool window_size(unsigned long window, int& width, int& height);

}  // namespace vt

#endif
