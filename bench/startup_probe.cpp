#include "startup_probe.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace folvo {

void report_load_finished(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::puts("load-finished");
                     std::fflush(stdout);
                     gtk_main_quit();
                   }),
                   nullptr);
}

}  // namespace folvo
