/* x11_close_window WINDOW_ID
 *
 * Asks a top-level window to close the way a window manager does when the
 * user clicks its close button: a WM_PROTOCOLS client message carrying
 * WM_DELETE_WINDOW. Xvfb runs no window manager, so the smoke test needs this
 * to close the editor as a user would, rather than killing it.
 *
 * Exits 0 once the message has reached the server, 1 on any error. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

static int x_error_seen = 0;

static int remember_error(Display* display, XErrorEvent* event) {
    char text[256];
    XGetErrorText(display, event->error_code, text, sizeof text);
    fprintf(stderr, "x11_close_window: X error: %s (request %d)\n", text, event->request_code);
    x_error_seen = 1;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
        return 1;
    }
    char* end = NULL;
    errno = 0;
    unsigned long id = strtoul(argv[1], &end, 0);
    if (errno != 0 || end == argv[1] || *end != '\0' || id == 0) {
        fprintf(stderr, "x11_close_window: not a window id: %s\n", argv[1]);
        return 1;
    }
    Window window = (Window)id;

    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x11_close_window: cannot open display %s\n", XDisplayName(NULL));
        return 1;
    }
    XSetErrorHandler(remember_error);

    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || x_error_seen) {
        fprintf(stderr, "x11_close_window: no such window: 0x%lx\n", id);
        XCloseDisplay(display);
        return 1;
    }

    Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

    /* A window manager only sends WM_DELETE_WINDOW to a window that asks for
     * it; one that does not would be killed instead, which is a different
     * thing to test. */
    Atom* protocols = NULL;
    int count = 0;
    int supported = 0;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) {
            if (protocols[i] == wm_delete_window) {
                supported = 1;
            }
        }
        XFree(protocols);
    }
    if (!supported) {
        fprintf(stderr, "x11_close_window: window 0x%lx does not take WM_DELETE_WINDOW\n", id);
        XCloseDisplay(display);
        return 1;
    }

    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wm_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)wm_delete_window;
    event.xclient.data.l[1] = CurrentTime;

    if (!XSendEvent(display, window, False, NoEventMask, &event)) {
        fprintf(stderr, "x11_close_window: XSendEvent failed\n");
        XCloseDisplay(display);
        return 1;
    }
    XFlush(display);
    XSync(display, False);
    int failed = x_error_seen;
    XCloseDisplay(display);
    if (failed) {
        return 1;
    }
    return 0;
}
