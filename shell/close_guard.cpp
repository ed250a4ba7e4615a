#include "close_guard.h"

#include <string>

namespace folvo::close_guard {
namespace {

// Runs in the page's main world, where the page's own scripts define the hook. Whatever the hook
// does, the promise of this body settles when the hook's does (or at once without a hook).
std::string hook_call_body() {
  return std::string("const f = globalThis.") + kPageHook + "; if (typeof f === 'function') await f();";
}

// One close request under way. Owned by the window; freed with it.
struct Closing {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool waiting = false;
  guint timer = 0;
  guint hide_timer = 0;
  GCancellable* cancellable = nullptr;
};

void stop_waiting(Closing* closing) {
  if (closing->timer != 0) g_source_remove(closing->timer);
  closing->timer = 0;
  if (closing->hide_timer != 0) g_source_remove(closing->hide_timer);
  closing->hide_timer = 0;
  if (closing->cancellable) {
    g_cancellable_cancel(closing->cancellable);
    g_clear_object(&closing->cancellable);
  }
}

void close_now(Closing* closing) {
  stop_waiting(closing);
  gtk_widget_destroy(GTK_WIDGET(closing->window));
}

// However the window goes (also when an automation session closes its view), nothing of a close
// request may run after it.
void on_destroy(GtkWidget*, gpointer data) { stop_waiting(static_cast<Closing*>(data)); }

void free_closing(gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  stop_waiting(closing);
  delete closing;
}

void on_hook_settled(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Cancelled: the window is closed or closing already, and `data` may be gone.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  if (error) g_message("closing the window: the page's hook failed: %s", error->message);
  close_now(static_cast<Closing*>(data));
}

gboolean on_time_up(gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  closing->timer = 0;
  g_message("closing the window: the page took longer than %u ms", kLimitMs);
  close_now(closing);
  return G_SOURCE_REMOVE;
}

gboolean on_hide_time(gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  closing->hide_timer = 0;
  gtk_widget_hide(GTK_WIDGET(closing->window));
  return G_SOURCE_REMOVE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  if (closing->waiting) return FALSE;  // asked again: the default handler destroys the window
  closing->waiting = true;
  closing->cancellable = g_cancellable_new();
  closing->timer = g_timeout_add(kLimitMs, on_time_up, closing);
  closing->hide_timer = g_timeout_add(kHideAfterMs, on_hide_time, closing);
  const std::string body = hook_call_body();
  webkit_web_view_call_async_javascript_function(closing->view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 closing->cancellable, on_hook_settled, closing);
  return TRUE;
}

}  // namespace

void guard(GtkWindow* window, WebKitWebView* view) {
  auto* closing = new Closing{window, view};
  g_object_set_data_full(G_OBJECT(window), "folvo-closing", closing, free_closing);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), closing);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), closing);
}

}  // namespace folvo::close_guard
