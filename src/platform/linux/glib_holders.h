// Owners for the GLib values the Linux seams use: each is released once, by
// its holder, on every path.
#pragma once

#include <glib-object.h>

#include <memory>

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantRelease {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GTextFree {
    void operator()(gchar* text) const { g_free(text); }
};

using ErrorHolder = std::unique_ptr<GError, GErrorFree>;
using TextHolder = std::unique_ptr<gchar, GTextFree>;
