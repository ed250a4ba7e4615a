/*
 * Reloads the editor after its web process dies, and asks the user when the crash counter stops
 * allowing automatic recovery. Recovery is owned by the view through object data and holds the
 * window, the counter, the last app address and the pending load handler. On termination the
 * address is remembered and the counter consulted. A recover outcome reloads at navigation's
 * recovery address, and a one-shot load handler then calls the page hook. Otherwise a modal dialog
 * offers retry, which clears the counter and reloads, or closes the window.
 */
#include "crash_recovery.h"

#include <string>

#include "navigation_policy.h"

namespace folvo::crash_recovery {
namespace {

constexpr const char* kRecoveryKey = "folvo-recovery";

struct Recovery {
  WebKitWebView* view;
  GtkWindow* window;
  navigation::CrashCounter crashes;
  std::string last_uri;     // where the view was when its process died
  gulong load_handler = 0;  // waiting for the reloaded editor
};

// Runs in the reloaded editor, in its main world: the page's hook.
// The page's script may still be starting when the load has finished: then the hook is waited
// for, and the page announces it with the event of the same name once it is defined.
std::string hook_call_body() {
  // The hook is read as a property of globalThis, so a missing hook yields undefined rather than a
  // reference error.
  const std::string hook = std::string("globalThis.") + kPageHook;
  return "if (typeof " + hook +
         " !== 'function') {\n"
         "  await new Promise((done) => globalThis.addEventListener('" +
         kPageHook +
         "', done, { once: true }));\n"
         "}\n"
         "return await " +
         hook + "();";
}

void on_told(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    g_message("after the web process ended: cannot write the status line: %s", error->message);
  } else {
    g_message("the editor is back on %s", webkit_web_view_get_uri(WEBKIT_WEB_VIEW(source)));
  }
}

void on_reloaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Disconnected on the first finished load, so the hook runs once per reload; reset to zero so
  // the next crash connects again.
  g_signal_handler_disconnect(view, recovery->load_handler);
  recovery->load_handler = 0;
  const std::string body = hook_call_body();
  // No arguments and no world name are given, so the body runs in the page's main world; its
  // result only reaches on_told for logging.
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, on_told,
                                                 nullptr);
}

void reload_editor(Recovery* recovery) {
  const std::string address = navigation::recovery_address(recovery->last_uri);
  // A crash during a reload already under way keeps the existing handler, so the hook is not
  // called twice.
  if (recovery->load_handler == 0) {
    recovery->load_handler = g_signal_connect(recovery->view, "load-changed", G_CALLBACK(on_reloaded), recovery);
  }
  webkit_web_view_load_uri(recovery->view, address.c_str());
}

void on_loop_answered(GtkDialog* dialog, int response, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_ACCEPT) {
    // Clearing the counter gives the user a fresh run of automatic reloads before the dialog can
    // appear again.
    recovery->crashes = {};
    reload_editor(recovery);
  } else {
    gtk_window_close(recovery->window);
  }
}

void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  // A termination requested through the API is deliberate, so it is neither counted nor recovered.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* uri = webkit_web_view_get_uri(view);
  // The address the view was on; a reload under way after an earlier crash keeps the first one.
  if (uri && navigation::is_app_url(uri) && recovery->load_handler == 0) recovery->last_uri = uri;
  g_message("the web process ended (%s) on %s", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit",
            recovery->last_uri.c_str());
  // The counter gets milliseconds from the monotonic clock, which wall-clock changes do not move;
  // g_get_monotonic_time counts microseconds, hence the division.
  if (recovery->crashes.record(g_get_monotonic_time() / 1000) == navigation::CrashCounter::Outcome::kRecover) {
    reload_editor(recovery);
    return;
  }
  // The counter refused another automatic reload, so the choice goes to the user in a dialog that
  // is modal over the window.
  GtkWidget* dialog = gtk_message_dialog_new(
      recovery->window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", "El editor se ha detenido varias veces seguidas");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      "Se detuvo tres veces en menos de un minuto. Los cambios guardados en la biblioteca local se "
      "conservan. Puede volver a intentarlo o cerrar FolvoPDF.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Cerrar", GTK_RESPONSE_CLOSE, "Volver a intentarlo", GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), "FolvoPDF");
  g_signal_connect(dialog, "response", G_CALLBACK(on_loop_answered), recovery);
  gtk_widget_show(dialog);
}

}  // namespace

void recover_from_crashes(WebKitWebView* view, GtkWindow* window) {
  // The destroy notify frees this state together with the view's data when the view is finalized.
  auto* recovery = new Recovery{view, window, {}, {}, 0};
  g_object_set_data_full(G_OBJECT(view), kRecoveryKey, recovery,
                         [](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), recovery);
}

}  // namespace folvo::crash_recovery
