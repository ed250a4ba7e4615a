#include "app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app_context.h"
#include "bridge/bridge.h"
#include "close_guard.h"
#include "data_directory.h"
#include "desktop_theme.h"
#include "identity.h"
#include "main_window.h"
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

[[noreturn]] void fail(const std::string& description) {
  std::fprintf(stderr, "error while running %s: %s\n", std::string(identity::kProductName).c_str(),
               description.c_str());
  std::exit(kFailedStart);
}

struct ContextBuild {
  std::optional<AppContext> context;
  std::string error;
};

void* build_context_thread(void* data) {
  auto* build = static_cast<ContextBuild*>(data);
  try {
    build->context = build_app_context();
  } catch (const std::exception& error) {
    build->error = error.what();
  }
  return nullptr;
}

// Builds the context on a short-lived thread with a large stack and waits for it.
AppContext build_context_on_large_stack() {
  ContextBuild build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context_thread, &build);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(started));
    std::exit(kFailedStart);
  }
  pthread_join(thread, nullptr);
  if (!build.context) {
    std::fprintf(stderr, "error: the application context failed during creation: %s\n",
                 build.error.c_str());
    std::exit(kFailedStart);
  }
  return std::move(*build.context);
}

std::string web_view_data_directory() {
  const char* xdg = g_getenv("XDG_DATA_HOME");
  return data_directory_for(xdg ? std::optional<std::string_view>(xdg) : std::nullopt,
                            g_get_home_dir(), identity::kIdentifier);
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
    const auto share = storage_quota::share_for(
        *quota, g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_FILESYSTEM_SIZE));
    if (!share) fail("cannot measure the data directory's volume: its size is unknown");
    return *share;
  }
#endif
  return storage_quota::kOriginShare;
}

gboolean create_main_window_when_ready(gpointer data) {
  auto* app = static_cast<Application*>(data);
  const std::string directory = web_view_data_directory();
  if (auto error = create_directory_with_parents(directory)) fail(*error);
  app->web_context = create_web_context(app->context, directory, origin_storage_share(directory));
  app->bridge->serve(app->web_context);
  bool automation = false;
#ifdef FOLVO_AUTOMATION
  automation = automation::requested();
  if (automation) automation::enable(app->web_context, &app->main_window.view);
#endif
  g_autoptr(WebKitUserContentManager) content = app->bridge->create_content_manager();
  app->main_window = create_main_window(app->context, app->web_context, content, automation);
  app->bridge->attach(app->main_window.view, app->main_window.window, main_window::kLabel);
  g_signal_connect(app->main_window.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  close_guard::guard(app->main_window.window, app->main_window.view);
#ifdef FOLVO_AUTOMATION
  if (automation) automation::close_window_with_view(app->main_window.window, app->main_window.view);
#endif
#ifdef FOLVO_STARTUP_PROBE
  report_load_finished(app->main_window.view);
#endif
  return G_SOURCE_REMOVE;
}

}  // namespace

void run(const std::optional<StartupFile>& startup_file) {
  static bridge::Bridge shell_bridge;
  shell_bridge.register_dialog_facility(dialog_presenter(shell_bridge));
  shell_bridge.register_file_access_facility();
  if (startup_file) shell_bridge.set_startup_file(startup_file->path, startup_file->page_path);
  static Application app{build_context_on_large_stack(), &shell_bridge};
#ifdef FOLVO_BRIDGE_BENCH
  app.context.assets = &bench::table_with_large_asset();
#endif

  // The window's WM_CLASS and application id: the desktop entry's name, so the desktop groups
  // the window under it.
  g_set_prgname(std::string(identity::kIdentifier).c_str());
  g_set_application_name(std::string(identity::kProductName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    fail(std::string("cannot open display: ") + (display ? display : ""));
  }
  // After the toolkit's start, which derives a capitalised class from the program name.
  gdk_set_program_class(std::string(identity::kIdentifier).c_str());
  follow_desktop_color_scheme();
  try {
    shell_bridge.prepare();
  } catch (const std::exception& error) {
    fail(error.what());
  }
#ifdef FOLVO_AUTOMATION
  if (const char* directory = g_getenv("FOLVO_TEST_DIALOGS")) {
    const std::string path = std::string(directory) + "/key";
    g_file_set_contents(path.c_str(), shell_bridge.key().c_str(), -1, nullptr);
  }
#endif

  g_idle_add_full(G_PRIORITY_HIGH, create_main_window_when_ready, &app, nullptr);
  gtk_main();
  std::exit(0);
}

}  // namespace folvo
