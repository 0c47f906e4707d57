// The parts of a window manager the end-to-end tests need, which run under
// Xvfb without one:
//   fake_window_manager close PID    WM_DELETE_WINDOW to each shown top-level
//                                    window of the process, as a close button
//   fake_window_manager unfocus      takes the input focus from every window,
//                                    as when the user turns to another program
//   fake_window_manager focus PID    gives the input focus to the process's window
//   fake_window_manager focused PID  prints "yes" when the input focus is in a
//                                    window of the process, else "no"
// Exits 0 when done, 1 when close or focus found no window, 2 for bad usage.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The _NET_WM_PID of a window, or 0.
unsigned long window_pid(Display* display, Window window) {
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &left, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return pid;
}

// The shown top-level windows of the process.
std::vector<Window> shown_windows(Display* display, unsigned long pid) {
    std::vector<Window> found;
    Window root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_back, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && window_pid(display, children[i]) == pid)
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

// The top-level window (a child of the root) that holds window.
Window top_level_of(Display* display, Window window) {
    Window root = DefaultRootWindow(display);
    while (window != None && window != PointerRoot && window != root) {
        Window root_back = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root_back, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return None;
}

int close_windows(Display* display, unsigned long pid) {
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    auto windows = shown_windows(display, pid);
    for (Window window : windows) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    if (windows.empty()) std::fprintf(stderr, "no shown window of process %lu\n", pid);
    return windows.empty() ? 1 : 0;
}

int focus_window(Display* display, unsigned long pid) {
    auto windows = shown_windows(display, pid);
    if (windows.empty()) {
        std::fprintf(stderr, "no shown window of process %lu\n", pid);
        return 1;
    }
    XRaiseWindow(display, windows.front());
    XSetInputFocus(display, windows.front(), RevertToParent, CurrentTime);
    return 0;
}

bool focus_is_in(Display* display, unsigned long pid) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    Window top = top_level_of(display, focus);
    return top != None && window_pid(display, top) == pid;
}

}  // namespace

int main(int argc, char** argv) {
    const char* verb = argc >= 2 ? argv[1] : "";
    bool with_pid = std::strcmp(verb, "close") == 0 || std::strcmp(verb, "focus") == 0 ||
                    std::strcmp(verb, "focused") == 0;
    if ((with_pid && argc != 3) ||
        (!with_pid && (argc != 2 || std::strcmp(verb, "unfocus") != 0))) {
        std::fprintf(stderr, "usage: %s close PID | focus PID | unfocus | focused PID\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    int status = 0;
    if (std::strcmp(verb, "close") == 0) {
        status = close_windows(display, std::strtoul(argv[2], nullptr, 10));
    } else if (std::strcmp(verb, "focus") == 0) {
        status = focus_window(display, std::strtoul(argv[2], nullptr, 10));
    } else if (std::strcmp(verb, "focused") == 0) {
        std::printf("%s\n",
                    focus_is_in(display, std::strtoul(argv[2], nullptr, 10)) ? "yes" : "no");
    } else {
        XSetInputFocus(display, None, RevertToNone, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return status;
}
