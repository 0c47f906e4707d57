// A user's hand on the mouse and keyboard, through the XTest extension: the
// X server, not the page, decides which window and which element gets it.
//   fake_input click X Y   the first button at device pixels from the top left
//   fake_input key NAME    a key by its X name (Return, Escape), pressed and let go
//   fake_input type TEXT   ASCII text typed key by key, with Shift where it needs it
// Exits 0 when sent, 1 without a display or XTest or for an unknown key, 2
// for bad usage.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Presses and lets go the key of the symbol, with Shift when the key's plain
// symbol is another; false when no key makes it.
bool tap(Display* display, KeySym symbol) {
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) return false;
    bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
    KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    return true;
}

// The symbol of an ASCII character: Latin-1 symbols are the characters' codes.
KeySym symbol_of(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f
               ? static_cast<KeySym>(c)
               : NoSymbol;
}

}  // namespace

int main(int argc, char** argv) {
    const char* verb = argc >= 2 ? argv[1] : "";
    bool click = std::strcmp(verb, "click") == 0 && argc == 4;
    bool key = std::strcmp(verb, "key") == 0 && argc == 3;
    bool type = std::strcmp(verb, "type") == 0 && argc == 3;
    if (!click && !key && !type) {
        std::fprintf(stderr, "usage: %s click X Y | key NAME | type TEXT\n", argv[0]);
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
    } else if (key) {
        if (!tap(display, XStringToKeysym(argv[2]))) {
            std::fprintf(stderr, "no key %s\n", argv[2]);
            status = 1;
        }
    } else {
        for (const char* c = argv[2]; *c != '\0' && status == 0; ++c) {
            if (!tap(display, symbol_of(*c))) {
                std::fprintf(stderr, "no key for %c\n", *c);
                status = 1;
            }
            XSync(display, False);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return status;
}
