/* xclose: asks X windows to close the way a window manager does, with a
 * WM_PROTOCOLS client message carrying WM_DELETE_WINDOW (no window manager
 * runs on Xvfb, and xdotool has no command for it).
 *
 *   xclose WINDOW_ID     close that window (decimal or 0x hex)
 *   xclose --all         close every mapped top-level window that accepts it
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

static int accepts_delete(Display* d, Window w, Atom del)
{
    Atom* protocols = NULL;
    int n = 0, found = 0;
    if (XGetWMProtocols(d, w, &protocols, &n)) {
        for (int i = 0; i < n; ++i)
            found |= protocols[i] == del;
        XFree(protocols);
    }
    return found;
}

static void send_delete(Display* d, Window w, Atom protocols, Atom del)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)del;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: xclose WINDOW_ID | --all\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xclose: cannot open display\n");
        return 1;
    }
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    int sent = 0;
    if (strcmp(argv[1], "--all") == 0) {
        Window root, parent, *children = NULL;
        unsigned n = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes wa;
            if (XGetWindowAttributes(d, children[i], &wa) && wa.map_state == IsViewable &&
                accepts_delete(d, children[i], del)) {
                send_delete(d, children[i], protocols, del);
                ++sent;
            }
        }
        if (children)
            XFree(children);
    } else {
        send_delete(d, (Window)strtoul(argv[1], NULL, 0), protocols, del);
        sent = 1;
    }
    XSync(d, False);
    XCloseDisplay(d);
    if (!sent) {
        fprintf(stderr, "xclose: no window to close\n");
        return 1;
    }
    return 0;
}
