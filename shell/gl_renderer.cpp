/*
 * Finds the GL renderer string of the window's display. It opens a private X11 or Wayland
 * connection, creates a surfaceless OpenGL ES 2 context through EGL and reads GL_RENDERER.
 * target_of records GTK's display on the main thread. query then picks the platform path, which
 * checks the client EGL extensions, connects, and hands the connection to platform_display and
 * renderer_of before disconnecting. display_key names a target so an answer can be cached.
 */
#include "gl_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace folvo::gl_renderer {
namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned);

// Matches whole space-separated tokens, so "EGL_KHR_no_config" does not match inside
// "EGL_KHR_no_config_context".
bool has_extension(const char* extensions, std::string_view name) {
  if (!extensions) return false;
  std::string_view rest(extensions);
  while (!rest.empty()) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// The renderer of an OpenGL ES context on `display`, made current without a surface.
std::optional<std::string> renderer_of(EGLDisplay display) {
  // Nothing has been set up yet, so an early return here needs no eglTerminate.
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> renderer;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (has_extension(extensions, "EGL_KHR_surfaceless_context") && eglBindAPI(EGL_OPENGL_ES_API)) {
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLConfig config = nullptr;  // EGL_NO_CONFIG_KHR
    EGLint found = 0;
    // With no-config support the null config is passed on as it is; otherwise a config able to
    // render ES 2 is chosen, and without one no context is made.
    if (!has_extension(extensions, "EGL_KHR_no_config_context")) {
      const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
      if (!eglChooseConfig(display, wanted, &config, 1, &found) || found < 1) config = nullptr;
    }
    if (config || has_extension(extensions, "EGL_KHR_no_config_context")) {
      EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
      if (context != EGL_NO_CONTEXT) {
        // Binding no draw or read surface is what EGL_KHR_surfaceless_context allows, so no window
        // is needed.
        if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
          auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
          const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
          if (name) renderer = reinterpret_cast<const char*>(name);
          // The context is unbound before it is destroyed, so EGL frees it now rather than when it
          // stops being current.
          eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display, context);
      }
    }
  }
  eglTerminate(display);
  // Every path that reached eglInitialize ends here, which also drops this thread's EGL state,
  // since query may run on a worker thread.
  eglReleaseThread();
  return renderer;
}

EGLDisplay platform_display(EGLenum platform, void* native, const EGLint* attributes) {
  // Passing EGL_NO_DISPLAY asks for the client extensions, which exist before any display is
  // opened.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_EXT_platform_base")) return EGL_NO_DISPLAY;
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  return get_display ? get_display(platform, native, attributes) : EGL_NO_DISPLAY;
}

std::optional<std::string> query_x11(const std::string& name) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_EXT_platform_xcb")) return std::nullopt;
  int screen = 0;
  // xcb_connect returns a connection object even when it fails, and that object must still be
  // disconnected.
  xcb_connection_t* connection = xcb_connect(name.c_str(), &screen);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return std::nullopt;
  }
  const EGLint attributes[] = {EGL_PLATFORM_XCB_SCREEN_EXT, screen, EGL_NONE};
  auto renderer = renderer_of(platform_display(EGL_PLATFORM_XCB_EXT, connection, attributes));
  xcb_disconnect(connection);
  return renderer;
}

std::optional<std::string> query_wayland() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_KHR_platform_wayland") && !has_extension(client, "EGL_EXT_platform_wayland")) {
    return std::nullopt;
  }
  // A null name connects to the display that WAYLAND_DISPLAY names, or to the default one.
  wl_display* connection = wl_display_connect(nullptr);
  if (!connection) return std::nullopt;
  auto renderer = renderer_of(platform_display(EGL_PLATFORM_WAYLAND_KHR, connection, nullptr));
  wl_display_disconnect(connection);
  return renderer;
}

}  // namespace

Target target_of(GdkDisplay* display) {
  if (display && GDK_IS_X11_DISPLAY(display)) {
    // The display name is copied into the Target, so the Target can move to another thread without
    // touching GTK.
    return {Target::Kind::kX11, DisplayString(gdk_x11_display_get_xdisplay(display))};
  }
  if (display && GDK_IS_WAYLAND_DISPLAY(display)) return {Target::Kind::kWayland, {}};
  return {};
}

std::string display_key(const Target& target) {
  switch (target.kind) {
    case Target::Kind::kX11:
      return "x11 " + target.name;
    case Target::Kind::kWayland: {
      const char* name = g_getenv("WAYLAND_DISPLAY");
      // This follows libwayland's default, so an unset WAYLAND_DISPLAY keys as "wayland
      // wayland-0", matching the connection query_wayland makes.
      return std::string("wayland ") + (name ? name : "wayland-0");
    }
    case Target::Kind::kNone:
      break;
  }
  return "none";
}

std::optional<std::string> query(const Target& target) {
  // Connections of their own, so that ending EGL on them cannot touch what GTK or WebKit set up
  // on the toolkit's connection, and so that this may run beside the main thread.
  switch (target.kind) {
    case Target::Kind::kX11:
      return query_x11(target.name);
    case Target::Kind::kWayland:
      return query_wayland();
    case Target::Kind::kNone:
      break;
  }
  return std::nullopt;
}

}  // namespace folvo::gl_renderer
