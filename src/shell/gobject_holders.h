// Owners for the GLib, GDK and WebKit objects the shell keeps or hands on:
// each is released once, by its holder, on every path.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

template <typename T, void (*Release)(T*)>
struct ReleaseWith {
    void operator()(T* object) const {
        if (object != nullptr) Release(object);
    }
};

template <typename T, void (*Release)(T*)>
using Held = std::unique_ptr<T, ReleaseWith<T, Release>>;

using HeldEvent = Held<GdkEvent, gdk_event_free>;
using HeldUserScript = Held<WebKitUserScript, webkit_user_script_unref>;

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

// A GObject reference of our own (one from a _new or a g_object_ref).
template <typename T>
using HeldObject = std::unique_ptr<T, GObjectUnref>;
