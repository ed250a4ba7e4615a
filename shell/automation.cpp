/*
 * Test-only automation hooks. take_arguments removes the switch and records it in a file-level
 * flag that requested reports. enable turns automation on and, for each session, hands out
 * whatever `*main_view` holds at that moment. hold_assets builds a request gate: it answers
 * unlisted requests at once and delays listed ones, polling for a release file.
 */
#include "automation.h"

#include <sstream>
#include <string>
#include <utility>

#include "identity.h"

namespace folvo::automation {
namespace {

// Set only by take_arguments, so requested reports false before that runs.
bool automation_requested = false;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The pointer is read when the driver asks, not when enable runs, so the `WebKitWebView*` it
  // points to must outlive the context.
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

// An unreadable list counts as listing nothing. Lines must match exactly, so a trailing "\r" or
// space stops a match, and empty lines never match.
bool listed(const std::string& list_file, const std::string& path) {
  g_autofree char* text = nullptr;
  if (!g_file_get_contents(list_file.c_str(), &text, nullptr, nullptr)) return false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line == path) return true;
  }
  return false;
}

// The path stays percent-encoded, so hold lines must be written encoded. A URL that fails to parse
// gives an empty path, which matches nothing.
std::string path_of(const std::string& url) {
  g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  return uri ? g_uri_get_path(uri) : std::string();
}

}  // namespace

assets::RequestGate hold_assets(std::string directory) {
  return [directory = std::move(directory)](const std::string& url, std::function<void()> answer) {
    if (!listed(directory + "/hold", path_of(url))) {
      answer();
      return;
    }
    struct Held {
      std::string release;
      std::function<void()> answer;
    };
    // Polls every 20 ms. After G_SOURCE_REMOVE the destroy notify deletes the Held. Nothing here
    // removes the release file, so once it exists, later held requests are answered at their first
    // tick.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
          const auto* held = static_cast<const Held*>(data);
          if (!g_file_test(held->release.c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
          held->answer();
          return G_SOURCE_REMOVE;
        },
        new Held{directory + "/release", std::move(answer)}, [](gpointer data) { delete static_cast<Held*>(data); });
  };
}

std::vector<std::string> take_arguments(std::vector<std::string> arguments) {
  // Every "--automation" in the list is removed, wherever it stands.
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
  // Swapped, so gtk_widget_destroy receives the window rather than the view.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
}

}  // namespace folvo::automation
