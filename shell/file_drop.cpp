#include "file_drop.h"

#include <optional>
#include <string>

#include "command_line.h"
#include "navigation_policy.h"

namespace folvo::file_drop {
namespace {

constexpr const char* kDropKey = "folvo-file-drop";

// The drag over the view: the web view asks for its data while the pointer moves over it, and
// the drop may come before or after that data has arrived.
struct Drop {
  WebKitWebView* view;
  bridge::Bridge* bridge;
  GdkDragContext* context = nullptr;  // a reference, while a drag is followed
  bool listed = false;                // its "text/uri-list" has arrived
  std::optional<std::string> file;    // what that list names
  bool dropped = false;               // the user has let go over the view
  double x = 0, y = 0;                // where, in the page's CSS pixels

  void follow(GdkDragContext* drag) {
    if (context == drag) return;
    forget();
    context = GDK_DRAG_CONTEXT(g_object_ref(drag));
  }
  void forget() {
    g_clear_object(&context);
    listed = false;
    file.reset();
    dropped = false;
  }
};

void on_opened(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    g_message("cannot hand the dropped file to the editor: %s", error->message);
  } else if (!jsc_value_to_boolean(value)) {
    g_message("the dropped file was not opened: the editor has not started");
  }
}

void hand_over(Drop* drop) {
  const std::optional<std::string> file = std::move(drop->file);
  drop->forget();
  if (!file) return;
  const char* shown = webkit_web_view_get_uri(drop->view);
  if (!shown || !navigation::is_editor_address(shown)) return;
  drop->bridge->admit_dropped_file(*file);
  const std::string page_path = command_line::page_path(*file);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "path", g_variant_new_string(page_path.c_str()));
  // Where it was let go, so that the page can put the file where it landed (between two pages
  // of its page list) instead of opening it.
  g_variant_builder_add(&arguments, "{sv}", "x", g_variant_new_double(drop->x));
  g_variant_builder_add(&arguments, "{sv}", "y", g_variant_new_double(drop->y));
  const std::string body = std::string("const open = globalThis.") + kPageHook +
                           ";\n"
                           "if (typeof open !== 'function') return false;\n"
                           "open(path, { x, y });\n"
                           "return true;";
  webkit_web_view_call_async_javascript_function(drop->view, body.c_str(), -1, g_variant_builder_end(&arguments),
                                                 nullptr, nullptr, nullptr, on_opened, nullptr);
}

// A drag that starts in this program carries what the page put in it: never a file to admit.
bool from_another_program(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                      gpointer user_data) {
  auto* drop = static_cast<Drop*>(user_data);
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  if (!from_another_program(context)) return;
  drop->follow(context);
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  drop->listed = true;
  drop->file = bytes && length > 0
                   ? command_line::dropped_file(std::string_view(reinterpret_cast<const char*>(bytes), length))
                   : std::nullopt;
  if (drop->dropped) hand_over(drop);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer user_data) {
  auto* drop = static_cast<Drop*>(user_data);
  if (from_another_program(context)) {
    drop->follow(context);
    drop->dropped = true;
    const double zoom = webkit_web_view_get_zoom_level(drop->view);
    drop->x = zoom > 0 ? x / zoom : x;
    drop->y = zoom > 0 ? y / zoom : y;
    if (drop->listed) hand_over(drop);
  }
  return FALSE;  // the web view goes on: the page sees its drop events as before
}

}  // namespace

void open_dropped_files(WebKitWebView* view, bridge::Bridge& bridge) {
  auto* drop = new Drop{view, &bridge, nullptr, false, std::nullopt, false};
  g_object_set_data_full(G_OBJECT(view), kDropKey, drop, [](gpointer data) {
    auto* gone = static_cast<Drop*>(data);
    gone->forget();
    delete gone;
  });
  // Before the web view's own handlers, which run last.
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), drop);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), drop);
}

}  // namespace folvo::file_drop
