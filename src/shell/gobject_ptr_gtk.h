#pragma once
// Owning pointers for the GLib objects of the GTK backend: the reference is given back when the
// pointer goes, on every path. GObjectPtr holds one reference of a GObject (a web view's
// settings, a stream, a JavaScript value); GBytesPtr and GVariantPtr hold those reference-counted
// GLib values. Take over a reference the caller owns (a _new() function's result, or one made
// with g_object_ref()); never one that is only borrowed.
//
// Threads: as the object held (the GTK backend's are the main thread's).

#include <glib-object.h>

#include <memory>

namespace mavlin::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace mavlin::shell
