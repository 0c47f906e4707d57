// Owners for GLib values and GObject references (and, in the window shell,
// GDK and WebKit ones): each is released once, by its holder, on every path.
#pragma once

#include <glib-object.h>

#include <memory>

template <typename T, void (*Release)(T*)>
struct ReleaseWith {
    void operator()(T* value) const {
        if (value != nullptr) Release(value);
    }
};

// A value released by `Release`, e.g. Held<GBytes, g_bytes_unref>.
template <typename T, void (*Release)(T*)>
using Held = std::unique_ptr<T, ReleaseWith<T, Release>>;

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

// A GObject reference of our own (one from a _new or a g_object_ref).
template <typename T>
using HeldObject = std::unique_ptr<T, GObjectUnref>;

inline void free_text(gchar* text) {
    g_free(text);
}

using HeldError = Held<GError, g_error_free>;
using HeldText = Held<gchar, free_text>;
using HeldVariant = Held<GVariant, g_variant_unref>;
using HeldBytes = Held<GBytes, g_bytes_unref>;
