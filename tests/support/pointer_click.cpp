// A click of the pointer's first button at a point of the X screen, made
// through the XTest extension the way a hand on the mouse makes it: the X
// server, not the page, decides which window and which element it lands on.
//   pointer_click X Y    device pixels from the screen's top left corner
// Exits 0 when the click was sent, 1 without a display or XTest, 2 for bad usage.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s X Y\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (display == nullptr ||
        !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "no display with XTest\n");
        return 1;
    }
    XTestFakeMotionEvent(display, -1, std::atoi(argv[1]), std::atoi(argv[2]), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
