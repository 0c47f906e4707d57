// A user's hand on the mouse and keyboard, through the XTest extension: the
// X server, not the page, decides which window and which element gets it.
//   fake_input click X Y   the first button at device pixels from the top left
//   fake_input key NAME    a key by its X name (Return, Escape), pressed and let go
// Exits 0 when sent, 1 without a display or XTest or for an unknown key, 2
// for bad usage.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* verb = argc >= 2 ? argv[1] : "";
    bool click = std::strcmp(verb, "click") == 0 && argc == 4;
    bool key = std::strcmp(verb, "key") == 0 && argc == 3;
    if (!click && !key) {
        std::fprintf(stderr, "usage: %s click X Y | key NAME\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (display == nullptr ||
        !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "no display with XTest\n");
        return 1;
    }
    int status = 0;
    if (click) {
        XTestFakeMotionEvent(display, -1, std::atoi(argv[2]), std::atoi(argv[3]), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    } else {
        KeySym symbol = XStringToKeysym(argv[2]);
        KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0) {
            std::fprintf(stderr, "no key %s\n", argv[2]);
            status = 1;
        } else {
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return status;
}
