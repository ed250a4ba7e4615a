#include "view_guard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "navigation_policy.h"

namespace folvo::view_guard {
namespace {

navigation::Kind kind_of(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return navigation::Kind::kLinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return navigation::Kind::kFormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return navigation::Kind::kBackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return navigation::Kind::kReload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return navigation::Kind::kFormResubmitted;
    default:
      return navigation::Kind::kOther;
  }
}

void open_in_browser(WebKitWebView* view, const char* uri) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  g_autoptr(GError) error = nullptr;
  if (!gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, uri, GDK_CURRENT_TIME,
                              &error)) {
    g_message("cannot open %s in the browser: %s", uri, error->message);
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show would become a download; and the window shows pages only, never
    // a data file of the app on its own.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* media_type = webkit_uri_response_get_mime_type(webkit_response_policy_decision_get_response(response));
    if (!webkit_response_policy_decision_is_mime_type_supported(response) ||
        (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
         g_strcmp0(media_type, "text/html") != 0)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const navigation::Request request{uri ? uri : "", kind_of(webkit_navigation_action_get_navigation_type(action)),
                                    type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                    webkit_navigation_action_is_user_gesture(action) != FALSE,
                                    webkit_navigation_action_get_mouse_button(action) == 2};
  switch (navigation::decide(request)) {
    case navigation::Verdict::kAllow:
      webkit_policy_decision_use(decision);
      break;
    case navigation::Verdict::kOpenInBrowser:
      webkit_policy_decision_ignore(decision);
      open_in_browser(view, uri);
      break;
    case navigation::Verdict::kRefuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// Never a second window or view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

bool keeps(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return true;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (!keeps(entry)) dropped.push_back(entry);
  }
  for (auto* entry : dropped) webkit_context_menu_remove(menu, entry);
  // Separators only between kept items.
  bool previous_separator = true;
  dropped.clear();
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    const bool separator = webkit_context_menu_item_is_separator(entry);
    if (separator && (previous_separator || !item->next)) dropped.push_back(entry);
    previous_separator = separator;
  }
  for (auto* entry : dropped) webkit_context_menu_remove(menu, entry);
  if (webkit_context_menu_get_n_items(menu) > 0 &&
      webkit_context_menu_item_is_separator(webkit_context_menu_last(menu))) {
    webkit_context_menu_remove(menu, webkit_context_menu_last(menu));
  }
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

// The mouse's back (8) and forward (9) buttons move through the view's history.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer) {
  return event->button == 8 || event->button == 9;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  g_message("download refused: %s", request ? webkit_uri_request_get_uri(request) : "");
  webkit_download_cancel(download);
}

// Crash recovery.

constexpr const char* kRecoveryKey = "folvo-recovery";

struct Recovery {
  WebKitWebView* view;
  GtkWindow* window;
  navigation::CrashCounter crashes;
  std::string last_uri;     // where the view was when its process died
  gulong load_handler = 0;  // waiting for the reloaded editor
  bool with_document = false;
};

// Runs in the reloaded editor: once the page has reopened its stored document (its last status
// text, which says it is back or that the opening failed) or after 15 s, the status line says what
// happened. Written earlier, the message would be replaced at once by the opening's own texts.
constexpr const char* kTellInStatusLine = R"JS(
const status = document.getElementById('statusText');
if (!status) return false;
const ended = ['Documento recuperado del almacenamiento local', 'Error al abrir el documento'];
if (withDocument === 'yes' && !ended.includes(status.textContent)) {
  await new Promise((done) => {
    const observer = new MutationObserver(() => {
      if (!ended.includes(status.textContent)) return;
      observer.disconnect();
      done();
    });
    observer.observe(status, { childList: true, characterData: true, subtree: true });
    setTimeout(() => { observer.disconnect(); done(); }, 15000);
  });
}
status.textContent = message;
return true;
)JS";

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
  g_signal_handler_disconnect(view, recovery->load_handler);
  recovery->load_handler = 0;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "withDocument", "s", recovery->with_document ? "yes" : "no");
  g_variant_dict_insert(&arguments, "message", "s",
                        recovery->with_document
                            ? "El editor se detuvo inesperadamente y se ha vuelto a abrir con el documento."
                            : "El editor se detuvo inesperadamente y se ha vuelto a abrir.");
  webkit_web_view_call_async_javascript_function(view, kTellInStatusLine, -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, on_told, nullptr);
}

void reload_editor(Recovery* recovery) {
  const std::string address = navigation::recovery_address(recovery->last_uri);
  recovery->with_document = address.find("?doc=") != std::string::npos;
  if (recovery->load_handler == 0) {
    recovery->load_handler = g_signal_connect(recovery->view, "load-changed", G_CALLBACK(on_reloaded), recovery);
  }
  webkit_web_view_load_uri(recovery->view, address.c_str());
}

void on_loop_answered(GtkDialog* dialog, int response, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_ACCEPT) {
    recovery->crashes = {};
    reload_editor(recovery);
  } else {
    gtk_window_close(recovery->window);
  }
}

void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* uri = webkit_web_view_get_uri(view);
  // The address the view was on; a reload under way after an earlier crash keeps the first one.
  if (uri && navigation::is_app_url(uri) && recovery->load_handler == 0) recovery->last_uri = uri;
  g_message("the web process ended (%s) on %s", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit",
            recovery->last_uri.c_str());
  if (recovery->crashes.record(g_get_monotonic_time() / 1000) == navigation::CrashCounter::Outcome::kRecover) {
    reload_editor(recovery);
    return;
  }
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

void lock_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
}

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void recover_from_crashes(WebKitWebView* view, GtkWindow* window) {
  auto* recovery = new Recovery{view, window, {}, {}, 0, false};
  g_object_set_data_full(G_OBJECT(view), kRecoveryKey, recovery,
                         [](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), recovery);
}

}  // namespace folvo::view_guard
