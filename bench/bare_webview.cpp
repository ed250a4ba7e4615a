// The baseline for the start-up benchmark: a bare GTK window with a WebKitGTK view, as WebKit
// sets it up by default, that prints "load-finished" when its first load finishes and quits; it
// says its phases as the program's probe does (startup_probe.h).
//
//   bare-webview                    loads a one-line page
//   bare-webview FOLDER [cpu]       loads the editor page, folvopdf://app/editor/, with the files
//                                   of FOLDER (the front end's build) answering the app scheme
//                                   as they are, read from disk: no asset table, no policy, no
//                                   bridge, no sandbox, no settings of the program's; with "cpu"
//                                   the view draws without hardware acceleration
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "startup_probe.h"

namespace {

std::string page_folder;

const char* media_type(std::string_view path) {
  const auto ends_with = [path](std::string_view end) { return path.ends_with(end); };
  if (ends_with(".html")) return "text/html";
  if (ends_with(".js") || ends_with(".mjs")) return "text/javascript";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".woff2")) return "font/woff2";
  if (ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

void answer_from_folder(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path.back() == '/') path += "index.html";
  gchar* contents = nullptr;
  gsize size = 0;
  g_autoptr(GError) error = nullptr;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((page_folder + path).c_str(), &contents, &size, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), media_type(path));
}

}  // namespace

int main(int argc, char** argv) {
  folvo::report_phase("main");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  folvo::report_phase("gtk-init");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  if (argc > 1) {
    // The editor page's modules and workers need the scheme to be secure and CORS-enabled, as
    // the program registers it.
    page_folder = argv[1];
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
    webkit_web_context_register_uri_scheme(context, "folvopdf", answer_from_folder, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "folvopdf");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "folvopdf");
    if (argc > 2 && std::string_view(argv[2]) == "cpu") {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  if (argc > 1) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "folvopdf://app/editor/");
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>FolvoPDF</p>", "about:blank");
  }
  gtk_widget_show_all(window);
  folvo::report_phase("window-made");
  folvo::report_load_finished(WEBKIT_WEB_VIEW(view));
  gtk_main();
  return 0;
}
