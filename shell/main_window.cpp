#include "main_window.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assets/app_origin.h"
#include "assets/app_scheme.h"
#include "context_menu.h"
#include "crash_recovery.h"
#include "gl_renderer.h"
#include "identity.h"
#include "network_seal.h"
#include "render_mode.h"
#include "renderer_cache.h"
#include "sandbox_check.h"
#include "view_guard.h"
#include "window_title.h"

namespace folvo {
namespace {

std::string cache_directory() { return std::string(g_get_user_cache_dir()) + "/" + std::string(identity::kIdentifier); }

// Whether the web process goes in WebKit's bubblewrap sandbox (sandbox_check.h): a kept answer
// takes a file read; a fresh try (the first start of a boot) runs in line, before any other
// process is started, so that none of them holds the try's output pipe open.
bool sandbox_available() {
  const auto answer = sandbox_check::answer_for_this_boot(cache_directory() + "/sandbox-check");
  if (!answer.available) g_message("the web process runs without a sandbox: %s", answer.reason.c_str());
  return answer.available;
}

// How the view draws: through the GPU or on the CPU (render_mode.h). The display's GL renderer is
// asked on a worker thread while the web context is made, and awaited when the view is; its
// answer is kept for the rest of the boot (renderer_cache.h), so later starts ask nothing.
struct RendererAnswer {
  std::optional<std::string> renderer;
  double asked_ms = 0;
};

// What the worker thread is given: the display to ask, and where to keep the answer.
struct RendererQuestion {
  gl_renderer::Target target;
  std::string display;
  std::string cache_file;
};

std::string renderer_cache_file() { return cache_directory() + "/gl-renderer"; }

void ask_renderer(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* question = static_cast<const RendererQuestion*>(data);
  const auto started = std::chrono::steady_clock::now();
  auto* answer = new RendererAnswer{gl_renderer::query(question->target)};
  answer->asked_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  renderer_cache::keep_answer(question->cache_file, question->display, answer->renderer);
  g_task_return_pointer(task, answer, [](gpointer p) { delete static_cast<RendererAnswer*>(p); });
}

// Asking takes tens of milliseconds; a display whose GL hangs must not keep the window away, so
// past this the view draws on the CPU and the question is left to finish on its own.
constexpr guint kLongestWaitSeconds = 3;

// The question under way. Its answer comes back on a main context of its own, which only the
// wait for it runs: waiting dispatches nothing else of the program's.
struct RendererQuery {
  std::optional<std::string> override_value;  // FOLVO_RENDERING, if set
  GMainContext* context = nullptr;            // set while a question is under way
  bool answered = false;
  bool kept = false;  // the answer was kept from an earlier start of this boot
  RendererAnswer answer;
};

RendererQuery& renderer_query() {
  static RendererQuery query;
  return query;
}

void on_renderer_answered(GObject*, GAsyncResult* result, gpointer data) {
  auto* query = static_cast<RendererQuery*>(data);
  std::unique_ptr<RendererAnswer> answer(
      static_cast<RendererAnswer*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  if (answer) query->answer = std::move(*answer);
  query->answered = true;
}

void start_renderer_query() {
  auto& query = renderer_query();
  if (query.context || query.kept) return;
  const char* value = g_getenv(std::string(render_mode::kOverrideVariable).c_str());
  if (value) query.override_value = value;
  if (!render_mode::needs_renderer(query.override_value)) return;
  auto question = std::make_unique<RendererQuestion>();
  question->target = gl_renderer::target_of(gdk_display_get_default());
  question->display = gl_renderer::display_key(question->target);
  question->cache_file = renderer_cache_file();
  if (auto kept = renderer_cache::kept_answer(question->cache_file, question->display)) {
    query.kept = true;
    query.answer.renderer = std::move(*kept);
    return;
  }
  query.context = g_main_context_new();
  // A task calls back on the thread-default context of where it was made.
  g_main_context_push_thread_default(query.context);
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, on_renderer_answered, &query);
  g_main_context_pop_thread_default(query.context);
  g_task_set_task_data(task, question.release(), [](gpointer data) { delete static_cast<RendererQuestion*>(data); });
  g_task_run_in_thread(task, ask_renderer);
}

// Runs the query's context until the answer is in or kLongestWaitSeconds have passed; true when
// it came in time. A late answer is never delivered: its task and context are left to it.
bool await_renderer_answer(RendererQuery& query) {
  bool timed_out = false;
  g_autoptr(GSource) timer = g_timeout_source_new_seconds(kLongestWaitSeconds);
  g_source_set_callback(
      timer,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out, nullptr);
  g_source_attach(timer, query.context);
  while (!query.answered && !timed_out) g_main_context_iteration(query.context, TRUE);
  g_source_destroy(timer);
  return query.answered;
}

// The choice and why are said on standard error: always when the view is driven by automation
// (tests and benchmarks read it), else only with G_MESSAGES_DEBUG.
bool draw_accelerated(bool controlled_by_automation) {
  start_renderer_query();
  auto& query = renderer_query();
  RendererAnswer answer;
  std::string asked = "nothing asked";
  if (query.kept) {
    answer = query.answer;
    asked = "kept from an earlier start of this boot";
  } else if (query.context) {
    const auto waiting = std::chrono::steady_clock::now();
    if (await_renderer_answer(query)) {
      answer = query.answer;
      const double waited_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - waiting).count();
      asked = "asked in " + std::to_string(static_cast<int>(answer.asked_ms)) + " ms, " +
              std::to_string(static_cast<int>(waited_ms)) + " ms of it waited for";
    } else {
      asked = "no answer within " + std::to_string(kLongestWaitSeconds) + " s";
    }
  }
  const auto override_value =
      query.override_value ? std::optional<std::string_view>(*query.override_value) : std::nullopt;
  const auto choice = render_mode::choose(answer.renderer, override_value);
  const char* path = choice.accelerated ? "drawing through the GPU" : "drawing on the CPU";
  if (controlled_by_automation) {
    g_message("%s: %s (%s)", path, choice.reason.c_str(), asked.c_str());
  } else {
    g_debug("%s: %s (%s)", path, choice.reason.c_str(), asked.c_str());
  }
  return choice.accelerated;
}

WebKitSettings* create_settings(bool accelerated) {
  WebKitSettings* settings = webkit_settings_new();
  // WebKit's default is hardware acceleration always on; where GL is only emulated that path is
  // far slower than drawing on the CPU (bench/render-modes.mjs).
  if (!accelerated) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The editor reads the storage estimate; the web view offers it only with these features on.
  // A page's hints to connect ahead (preconnect, DNS prefetch) are never followed: the setting
  // for DNS prefetching is a relic that does nothing, the features are what counts.
  g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "StorageAPI" || id == "StorageAPIEstimate") {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    for (const auto speculative : network_seal::kSpeculativeFeatures) {
      if (id == speculative) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  return settings;
}

// The window's title follows the page's (the editor names the open file in it).
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* page_title = webkit_web_view_get_title(view);
  const std::string title = window_title::for_page_title(page_title ? page_title : "");
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
}

GdkPixbuf* create_icon(const AppContext& context) {
  g_autoptr(GBytes) pixels = g_bytes_new_static(context.window_icon_rgba.data(), context.window_icon_rgba.size());
  return gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
}

}  // namespace

WebKitWebContext* create_web_context(const AppContext& context, const std::string& data_directory,
                                     const std::string& dead_end_proxy, double origin_storage_share,
                                     assets::RequestGate gate) {
  start_renderer_query();  // answered by the time the view is made
  const std::string cache = cache_directory();
  g_autoptr(WebKitWebsiteDataManager) data_manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_directory.c_str(),
                   "base-cache-directory", cache.c_str(), "origin-storage-ratio", origin_storage_share,
                   "total-storage-ratio", storage_quota::kTotalShare, nullptr));
  // Every request of the network session, whatever its scheme, goes to the dead end; none
  // bypasses it, not even one for a loopback address.
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(dead_end_proxy.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data_manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web process parses untrusted PDFs: it sees no more of the system than it needs.
  if (sandbox_available()) webkit_web_context_set_sandbox_enabled(web_context, TRUE);
  assets::register_app_scheme_security(web_context);
  assets::register_app_scheme(web_context, *context.assets, context.content_security_policy, std::move(gate));
  view_guard::refuse_downloads(web_context);
  return web_context;
}

MainWindow create_main_window(const AppContext& context, WebKitWebContext* web_context,
                              WebKitUserContentManager* content_manager, bool controlled_by_automation) {
  g_autoptr(WebKitSettings) settings = create_settings(draw_accelerated(controlled_by_automation));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings,
                                            "user-content-manager", content_manager, "is-controlled-by-automation",
                                            controlled_by_automation ? TRUE : FALSE, nullptr));

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const std::string title(main_window::kTitle);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_role(window, std::string(main_window::kLabel).c_str());
  gtk_window_set_default_size(window, main_window::kWidth, main_window::kHeight);
  GdkGeometry limits{};
  limits.min_width = main_window::kMinWidth;
  limits.min_height = main_window::kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  g_autoptr(GdkPixbuf) icon = create_icon(context);
  gtk_window_set_icon(window, icon);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect_object(view, "notify::title", G_CALLBACK(on_title_changed), window, GConnectFlags{});
  view_guard::lock_navigation(view);
  context_menu::keep_editing_actions(view);
  crash_recovery::recover_from_crashes(view, window);
  const std::string address = std::string(assets::kAppOrigin) + std::string(main_window::kContentPath);
  webkit_web_view_load_uri(view, address.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return {window, view};
}

}  // namespace folvo
