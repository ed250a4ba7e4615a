#include "automation.h"

#include <string>

#include "identity.h"

namespace folvo::automation {
namespace {

bool automation_requested = false;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return *static_cast<WebKitWebView**>(data);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(identity::kProductName).c_str());
  webkit_application_info_set_version(info, identity::kVersionMajor, identity::kVersionMinor, identity::kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

std::vector<std::string> take_arguments(std::vector<std::string> arguments) {
  std::erase_if(arguments, [](const std::string& argument) {
    if (argument != "--automation") return false;
    automation_requested = true;
    return true;
  });
  return arguments;
}

bool requested() { return automation_requested; }

void enable(WebKitWebContext* context, WebKitWebView** main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), main_view);
}

void close_window_with_view(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
}

}  // namespace folvo::automation
