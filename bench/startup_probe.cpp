#include "startup_probe.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>

namespace folvo {
namespace {

// The page's own phases, as wall-clock times in milliseconds (the page's clock), once the page
// is ready: its markup read (dom-interactive), DOMContentLoaded, the load event, the first
// contentful paint, the editor's handlers bound (data-started) and its start-up work done
// (data-ready), and the first frame drawn after that. A page without a script of its own (the
// bare window's) is ready at its load. As one line "page-phases JSON".
constexpr const char* kPagePhases = R"js(
  const root = document.documentElement;
  const clock = () => performance.timeOrigin + performance.now();
  const seen = {};
  const when = (name, test, event) =>
    new Promise((resolve) => {
      const mark = () => {
        seen[name] ??= clock();
        resolve();
      };
      if (test()) return mark();
      if (event) return addEventListener(event, mark, { once: true });
      const observer = new MutationObserver(() => {
        if (!test()) return;
        observer.disconnect();
        mark();
      });
      observer.observe(root, { attributes: true });
    });
  const scripted = document.querySelector('script[src]') !== null;
  await Promise.all([
    when('load-event', () => document.readyState === 'complete', 'load'),
    scripted ? when('started', () => root.dataset.started === 'true') : null,
    scripted ? when('ready', () => root.dataset.ready === 'true') : null,
  ]);
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  seen['frame-after-ready'] = clock();
  const [navigation] = performance.getEntriesByType('navigation');
  const fromStart = (ms) => (ms ? performance.timeOrigin + ms : undefined);
  return JSON.stringify({
    'dom-interactive': fromStart(navigation?.domInteractive),
    'dom-content-loaded': fromStart(navigation?.domContentLoadedEventEnd),
    'first-contentful-paint': fromStart(
      performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint')?.startTime,
    ),
    ...seen,
  });
)js";

// Says each of the page's phases on the monotonic clock's axis, then quits.
void report_page_phases(GObject* view, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value && jsc_value_is_string(value)) {
    g_autofree gchar* text = jsc_value_to_string(value);
    std::printf("page-phases %s %lld %lld\n", text, static_cast<long long>(g_get_real_time()),
                static_cast<long long>(g_get_monotonic_time()));
  } else if (error) {
    std::printf("page-phases-failed %s\n", error->message);
  }
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

void report_phase(const char* name) {
  std::printf("phase %s %lld\n", name, static_cast<long long>(g_get_monotonic_time()));
  std::fflush(stdout);
}

void report_load_finished(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* loaded, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) report_phase("load-committed");
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     report_phase("load-finished");
                     std::puts("load-finished");
                     std::fflush(stdout);
                     webkit_web_view_call_async_javascript_function(loaded, kPagePhases, -1, nullptr, nullptr, nullptr,
                                                                    nullptr, report_page_phases, nullptr);
                   }),
                   nullptr);
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     report_phase("window-mapped");
                     return FALSE;
                   }),
                   nullptr);
}

}  // namespace folvo
