// Owning a GObject reference from C++: the object is unreferenced with its owner.
#pragma once

#include <glib-object.h>

#include <memory>

namespace folvo {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A reference of its own to `object`.
template <typename T>
GObjectPtr<T> take_ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace folvo
