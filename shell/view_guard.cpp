/*
 * Attaches signal handlers that keep a web view and its context on the app. Response decisions are
 * settled here: the editor loaded outside the main frame, a type WebKit cannot show, and any
 * main-frame response other than text/html are ignored. Navigation and new-window decisions are
 * turned into a navigation::Request and settled by navigation::decide's verdict. The create
 * handler refuses every new view, the button handler swallows buttons 8 and 9, and each download
 * is cancelled as it starts. The handlers share no state and get no user data.
 */
#include "view_guard.h"

#include "navigation_policy.h"

namespace folvo::view_guard {
namespace {

// Any navigation type not listed here maps to kOther.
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

// When the view's top-level widget is not a GtkWindow, no parent window is passed; a failed launch
// is only logged.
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
  // Returning FALSE lets WebKit's default handling show the response; TRUE after ignore claims the
  // decision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show would become a download; and the window shows pages only, never
    // a data file of the app on its own.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* media_type = webkit_uri_response_get_mime_type(webkit_response_policy_decision_get_response(response));
    // The editor carries the bridge: it is shown in the window's own top frame and never inside
    // another page (the web view does not hold the app scheme to the editor's frame-ancestors).
    const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    // A response without a URI is checked as an empty address.
    if (!main_frame && navigation::is_editor_address(uri ? uri : "")) {
      g_message("the editor was refused as a frame of another page: %s", uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Subframes may load any type WebKit can show; the main frame takes only text/html. A null
    // MIME type differs from "text/html" under g_strcmp0, so it is refused.
    if (!webkit_response_policy_decision_is_mime_type_supported(response) ||
        (main_frame && g_strcmp0(media_type, "text/html") != 0)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Passes the address, the kind, whether a new window was asked for, whether a user gesture
  // caused it, and whether the middle button (2) was used.
  const navigation::Request request{uri ? uri : "", kind_of(webkit_navigation_action_get_navigation_type(action)),
                                    type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                    webkit_navigation_action_is_user_gesture(action) != FALSE,
                                    webkit_navigation_action_get_mouse_button(action) == 2};
  // Every verdict settles the decision itself, so TRUE is returned and WebKit applies no default.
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

// The mouse's back (8) and forward (9) buttons move through the view's history.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer) {
  // TRUE stops the press here, so nothing after this handler sees buttons 8 and 9; every other
  // button passes on.
  return event->button == 8 || event->button == 9;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  // The address is logged before cancelling; a download without a request logs an empty address.
  g_message("download refused: %s", request ? webkit_uri_request_get_uri(request) : "");
  webkit_download_cancel(download);
}

}  // namespace

void lock_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
}

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace folvo::view_guard
