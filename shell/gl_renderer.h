// The GL renderer of the display the window is on, as WebKit's compositor would get it: EGL on a
// connection of its own to the same X11 or Wayland display, an OpenGL ES context without a
// surface, GL_RENDERER. Nothing when any step fails (no EGL, another kind of display, no
// context): the program then draws on the CPU.
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <string>

namespace folvo::gl_renderer {

// Which display to ask, taken from GTK's on the main thread.
struct Target {
  enum class Kind { kNone, kX11, kWayland } kind = Kind::kNone;
  std::string name;  // X11: the display name (":99"); Wayland: unused (WAYLAND_DISPLAY, as GTK)
};
Target target_of(GdkDisplay* display);

// Which display `target` is, as a short text ("x11 :99", "wayland wayland-0", "none"): what an
// answer kept for the rest of the boot is keyed by (renderer_cache.h).
std::string display_key(const Target& target);

// Asks on any thread: it touches neither GTK nor the toolkit's connection.
std::optional<std::string> query(const Target& target);

}  // namespace folvo::gl_renderer
