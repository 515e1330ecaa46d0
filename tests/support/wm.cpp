/*
 * Runs openbox as a child process and speaks to the X server over one connection, opened at first
 * use and shared by every function here. start() forks, then polls the root window until a window
 * manager has named itself there, the child has ended or time is up.
 */
#include "wm.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "process.h"

namespace vt {

namespace {

Display* display()
{
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

// Whether a window manager has named itself on the root window.
bool managed()
{
    Display* d = display();
    Atom type = None;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    // A missing property also returns Success, with no items, so the count must be checked too.
    const bool named = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                                          0, 1, False, XA_WINDOW, &type, &format, &n, &left, &data) == Success &&
                       data && n == 1;
    if (data)
        XFree(data);
    return named;
}

}  // namespace

bool WindowManager::start(double patience_s)
{
    if (!display())
        return false;
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (const double end = now() + patience_s; now() < end;) {
        if (managed())
            return true;
        int status = 0;
        // The child has ended, with 127 if openbox could not be run, and this call has reaped it.
        // pid_ goes back to -1 so that the destructor does not signal a number the system may have
        // given to another process. After a timeout pid_ stays set, and the destructor ends the
        // child.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

WindowManager::~WindowManager()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        // Back to the server's own focus, which follows the pointer, for
        // the programs that run on this display next.
        Display* d = display();
        XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
        // managed() only asks whether this property is there, so one left behind would make the
        // next start() succeed before its openbox is ready.
        XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
        XSync(d, False);
    }
}

void maximise(unsigned long window)
{
    Display* d = display();
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 1;  // from an application
    // Sent to the root window with these masks, the event reaches the window manager, which
    // listens there, rather than the client. XSync() then waits for the server, not for the window
    // manager to act, so the new size may show only later.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
}

bool window_size(unsigned long window, int& width, int& height)
{
    XWindowAttributes wa;
    if (!XGetWindowAttributes(display(), window, &wa))
        return false;
    width = wa.width;
    height = wa.height;
    return true;
}

}  // namespace vt
