#include "app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_context.h"
#include "bridge/bridge.h"
#include "close_guard.h"
#include "data_directory.h"
#include "desktop_theme.h"
#include "file_drop.h"
#include "identity.h"
#include "main_window.h"
#include "network_seal.h"
#include "result.h"
#include "storage_quota.h"
#ifdef FOLVO_AUTOMATION
#include "automation.h"
#include "bridge/test_dialogs.h"
#endif
#ifdef FOLVO_STARTUP_PROBE
#include "startup_probe.h"
#endif
#ifdef FOLVO_BRIDGE_BENCH
#include "bridge_bench_assets.h"
#endif

namespace folvo {
namespace {

constexpr int kFailedStart = 101;
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Whether the toolkit has a display: yes, no, or not tried yet.
enum class DisplayState { kUnknown, kOpen, kNone };
DisplayState display = DisplayState::kUnknown;

bool have_display() {
  if (display == DisplayState::kUnknown) {
    display = gtk_init_check(nullptr, nullptr) ? DisplayState::kOpen : DisplayState::kNone;
  }
  return display == DisplayState::kOpen;
}

#ifdef FOLVO_AUTOMATION
// Test-only: writes the dialog's title and texts, one per line, to `<directory>/failure-dialog`
// once it is on screen.
void report_when_shown(GtkWidget* dialog, const char* directory) {
  const auto report = +[](GtkWidget* shown, GdkEvent*, gpointer data) -> gboolean {
    std::string lines = std::string(gtk_window_get_title(GTK_WINDOW(shown))) + "\n";
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(shown));
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* child = children; child; child = child->next) {
      if (GTK_IS_LABEL(child->data) && gtk_widget_get_visible(GTK_WIDGET(child->data))) {
        lines += std::string(gtk_label_get_text(GTK_LABEL(child->data))) + "\n";
      }
    }
    g_autofree gchar* path = g_build_filename(static_cast<const char*>(data), "failure-dialog", nullptr);
    g_file_set_contents(path, lines.c_str(), -1, nullptr);
    return FALSE;
  };
  g_signal_connect_data(dialog, "map-event", G_CALLBACK(report), g_strdup(directory),
                        reinterpret_cast<GClosureNotify>(+[](gpointer data, GClosure*) { g_free(data); }),
                        GConnectFlags{});
}
#endif

// A program started from the desktop has no terminal that would show standard error: when there
// is a display, the message is also shown in an error dialog, and the program ends once it is
// closed.
void show_failure(const std::string& message) {
  if (!have_display()) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(identity::kProductName).c_str());
#ifdef FOLVO_AUTOMATION
  if (const char* directory = g_getenv("FOLVO_TEST_DIALOGS")) report_when_shown(dialog, directory);
#endif
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// Ends a start that cannot go on: the message on standard error and, where it can be seen, in a
// dialog; status 101.
[[noreturn]] void fail_with(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  show_failure(message);
  std::exit(kFailedStart);
}

[[noreturn]] void fail(const std::string& description) {
  fail_with("error while running " + std::string(identity::kProductName) + ": " + description);
}

void* build_context_thread(void* data) {
  auto& built = *static_cast<Result<AppContext>*>(data);
  // What the standard library throws (no memory) ends the start like any other failure.
  try {
    built = build_app_context();
  } catch (const std::exception& error) {
    built = Failure{error.what()};
  }
  return nullptr;
}

// Builds the context on a short-lived thread with a large stack and waits for it.
AppContext build_context_on_large_stack() {
  Result<AppContext> built = Failure{"not built"};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context_thread, &built);
  pthread_attr_destroy(&attributes);
  if (started != 0) fail_with(std::string("unable to create thread with 8MiB stack: ") + std::strerror(started));
  pthread_join(thread, nullptr);
  if (!built) fail_with("error: the application context failed during creation: " + built.error());
  return std::move(built).value();
}

std::string web_view_data_directory() {
  const char* xdg = g_getenv("XDG_DATA_HOME");
  return data_directory_for(xdg ? std::optional<std::string_view>(xdg) : std::nullopt, g_get_home_dir(),
                            identity::kIdentifier);
}

struct Application {
  AppContext context;
  bridge::Bridge* bridge = nullptr;
  WebKitWebContext* web_context = nullptr;
  MainWindow main_window{};
};

std::unique_ptr<bridge::DialogPresenter> dialog_presenter(const bridge::Bridge& shell_bridge) {
#ifdef FOLVO_AUTOMATION
  // Test-only: end-to-end tests answer the dialogs through files.
  if (const char* directory = g_getenv("FOLVO_TEST_DIALOGS")) return bridge::scripted_dialogs(directory);
#endif
  return bridge::native_dialogs(shell_bridge);
}

std::unique_ptr<bridge::PrintPresenter> print_presenter(const bridge::Bridge& shell_bridge) {
#ifdef FOLVO_AUTOMATION
  // Test-only: the print dialog starts with these settings (a printer, a file to print to).
  if (const char* file = g_getenv("FOLVO_TEST_PRINT_SETTINGS")) return bridge::native_printing(shell_bridge, file);
#endif
  return bridge::native_printing(shell_bridge);
}

// The share of its volume that the app origin may fill with stored data.
double origin_storage_share([[maybe_unused]] const std::string& data_directory) {
#ifdef FOLVO_AUTOMATION
  // Test-only: a small quota in bytes, so that tests can fill it.
  if (const char* value = g_getenv("FOLVO_TEST_STORAGE_QUOTA")) {
    const auto quota = storage_quota::parse_byte_count(value);
    if (!quota) fail(std::string("FOLVO_TEST_STORAGE_QUOTA is not a byte count: ") + value);
    g_autoptr(GFile) directory = g_file_new_for_path(data_directory.c_str());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileInfo) info =
        g_file_query_filesystem_info(directory, G_FILE_ATTRIBUTE_FILESYSTEM_SIZE, nullptr, &error);
    if (!info) fail(std::string("cannot measure the data directory's volume: ") + error->message);
    const auto share =
        storage_quota::share_for(*quota, g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_FILESYSTEM_SIZE));
    if (!share) fail("cannot measure the data directory's volume: its size is unknown");
    return *share;
  }
#endif
  return storage_quota::kOriginShare;
}

// When the app protocol answers each request: at once, but for what a test holds back.
assets::RequestGate request_gate() {
#ifdef FOLVO_STARTUP_PROBE
  // Bench-only: the first request of the app protocol is a phase of the start-up.
  return [first = true](const std::string&, std::function<void()> answer) mutable {
    if (first) report_phase("first-request");
    first = false;
    answer();
  };
#endif
#ifdef FOLVO_AUTOMATION
  // Test-only: assets named in a file are held until the test lets them go.
  if (const char* directory = g_getenv("FOLVO_TEST_HOLD_ASSETS")) return automation::hold_assets(directory);
#endif
  return {};
}

gboolean create_main_window_when_ready(gpointer data) {
  auto* app = static_cast<Application*>(data);
  const std::string directory = web_view_data_directory();
  if (const auto created = create_directory_with_parents(directory); !created) fail(created.error());
  const auto dead_end = network_seal::dead_end_proxy();
  if (!dead_end) fail(dead_end.error());
  app->web_context =
      create_web_context(app->context, directory, *dead_end, origin_storage_share(directory), request_gate());
#ifdef FOLVO_STARTUP_PROBE
  report_phase("web-context");
#endif
  app->bridge->serve(app->web_context);
  bool automation = false;
#ifdef FOLVO_AUTOMATION
  automation = automation::requested();
  if (automation) automation::enable(app->web_context, &app->main_window.view);
#endif
  g_autoptr(WebKitUserContentManager) content = app->bridge->create_content_manager();
  app->main_window = create_main_window(app->context, app->web_context, content, automation);
  app->bridge->attach(app->main_window.view, app->main_window.window, main_window::kLabel);
  file_drop::open_dropped_files(app->main_window.view, *app->bridge);
  g_signal_connect(app->main_window.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  close_guard::guard(app->main_window.window, app->main_window.view);
#ifdef FOLVO_AUTOMATION
  if (automation) automation::close_window_with_view(app->main_window.window, app->main_window.view);
#endif
#ifdef FOLVO_STARTUP_PROBE
  report_phase("window-made");
  report_load_finished(app->main_window.view);
#endif
  return G_SOURCE_REMOVE;
}

}  // namespace

void run(const std::optional<StartupFile>& startup_file) {
  static bridge::Bridge shell_bridge;
  shell_bridge.register_dialog_facility(dialog_presenter(shell_bridge));
  shell_bridge.register_file_access_facility();
  shell_bridge.register_system_fonts_facility();
  shell_bridge.register_print_facility(print_presenter(shell_bridge));
  if (startup_file) shell_bridge.set_startup_file(startup_file->path, startup_file->page_path);
  static Application app{build_context_on_large_stack(), &shell_bridge};
#ifdef FOLVO_BRIDGE_BENCH
  app.context.assets = &bench::table_with_large_asset();
#endif
#ifdef FOLVO_STARTUP_PROBE
  report_phase("context-built");
#endif

  // The window's WM_CLASS and application id: the desktop entry's name, so the desktop groups
  // the window under it.
  g_set_prgname(std::string(identity::kIdentifier).c_str());
  g_set_application_name(std::string(identity::kProductName).c_str());
  if (!have_display()) {
    const char* name = g_getenv("DISPLAY");
    fail(std::string("cannot open display: ") + (name ? name : ""));
  }
#ifdef FOLVO_STARTUP_PROBE
  report_phase("gtk-init");
#endif
  // After the toolkit's start, which derives a capitalised class from the program name.
  gdk_set_program_class(std::string(identity::kIdentifier).c_str());
  follow_desktop_color_scheme();
  if (const auto prepared = shell_bridge.prepare(); !prepared) fail(prepared.error());
#ifdef FOLVO_AUTOMATION
  if (const char* directory = g_getenv("FOLVO_TEST_DIALOGS")) {
    const std::string path = std::string(directory) + "/key";
    g_file_set_contents(path.c_str(), shell_bridge.key().c_str(), -1, nullptr);
  }
#endif

#ifdef FOLVO_STARTUP_PROBE
  report_phase("bridge-prepared");
#endif
  g_idle_add_full(G_PRIORITY_HIGH, create_main_window_when_ready, &app, nullptr);
  gtk_main();
  std::exit(0);
}

}  // namespace folvo
