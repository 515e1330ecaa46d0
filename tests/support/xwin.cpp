/*
 * Lets tests act on and look at windows from outside the canvas code: input goes through an
 * xdotool child, while close requests, pixels and titles go over an X connection separate from
 * SDL's. PrivateDisplay starts an Xvfb and points DISPLAY at it, which must happen before anything
 * here opens that connection.
 */
#include "xwin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace vt {

namespace {

// A connection of the test's own, beside SDL's.
Display* display()
{
    // DISPLAY is read at the first call only and the result kept, so a later change of it has no
    // effect here.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

}  // namespace

unsigned long canvas_window()
{
    SDL_SysWMinfo info;
    // SDL_GetWMInfo() reads the version from the struct, so it must be filled in first.
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0)
        return 0;
    // sdl12-compat leaves wmwindow unset; its one window is `window`.
    return info.info.x11.wmwindow ? info.info.x11.wmwindow : info.info.x11.window;
}

int xdotool(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string name = "xdotool";
    argv.push_back(&name[0]);
    // argv points into these strings, so `copy` must stay unchanged until the child has called
    // execvp().
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp("xdotool", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 127 also stands for an xdotool that could not be started; -1 means that a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void input(const std::vector<std::string>& args)
{
    std::string line;
    for (const auto& a : args)
        line += " " + a;
    // A failed ASSERT_EQ returns from this function only: the test is marked as failed but its
    // next statements still run.
    ASSERT_EQ(xdotool(args), 0) << "xdotool" << line;
}

void close_window(unsigned long window)
{
    Display* d = display();
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, so this works without a window manager.
    XSendEvent(d, window, False, NoEventMask, &e);
    XSync(d, False);
}

Frame grab_window(unsigned long window)
{
    Frame f;
    Display* d = display();
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d, window, &wa))
        return f;
    XImage* img = XGetImage(d, window, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
    if (!img)
        return f;
    f.width = wa.width;
    f.height = wa.height;
    f.pixels.resize(size_t(f.width) * f.height * 3);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            // Rows are packed from the top with no padding: in a window 200 wide, pixel (3, 2)
            // starts at byte (2 * 200 + 3) * 3 = 1209. The shifts below expect eight bits a
            // channel with red highest, so 0x336699 gives 0x33, 0x66, 0x99.
            uint8_t* o = &f.pixels[(size_t(y) * f.width + x) * 3];
            o[0] = uint8_t((p & img->red_mask) >> 16);
            o[1] = uint8_t((p & img->green_mask) >> 8);
            o[2] = uint8_t(p & img->blue_mask);
        }
    XDestroyImage(img);
    return f;
}

std::string wm_name(unsigned long window)
{
    Display* d = display();
    XTextProperty p;
    if (!XGetWMName(d, window, &p))
        return "<none>";
    char** list = nullptr;
    int n = 0;
    std::string text = "<bad>";
    if (Xutf8TextPropertyToTextList(d, &p, &list, &n) == Success && n == 1) {
        text = list[0];
        XFreeStringList(list);
    }
    XFree(p.value);
    return text;
}

std::string net_wm_name(unsigned long window)
{
    Display* d = display();
    Atom type = None;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    // The length is in units of 32 bits, so up to 16384 bytes are read. A property of another type
    // comes back with its type but no contents, which the check below turns into "<bad>".
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), 0, 4096, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &left,
                           &data) != Success || !data)
        return "<none>";
    std::string text = type == XInternAtom(d, "UTF8_STRING", False) && format == 8
                           ? std::string(reinterpret_cast<char*>(data), n)
                           : "<bad>";
    XFree(data);
    return text;
}

void x_sync()
{
    XSync(display(), False);
}

void PrivateDisplay::SetUp()
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
        // Ends with the test program, after SDL's shutdown at exit, which
        // still talks to it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(ready[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // The descriptor stays open across exec, so Xvfb can be told its number.
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-noreset",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The test must drop its own writing end: otherwise, if Xvfb ended early, read() would not see
    // the end of the pipe and the loop would wait out its patience.
    close(ready[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd p = {ready[0], POLLIN, 0};
    char c = 0;
    // The patience applies to each byte afresh. "99" and a newline make DISPLAY ":99"; an end or
    // timeout before the first digit leaves `number` empty and fails the set-up.
    while (poll(&p, 1, int(patience_s_ * 1000)) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

void PrivateDisplay::TearDown()
{
    // The canvas's window and SDL's connection outlive the tests; Xvfb
    // ends when the program does.
}

}  // namespace vt
