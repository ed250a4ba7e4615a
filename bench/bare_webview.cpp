// The baseline for the start-up benchmark: a bare GTK window with a WebKitGTK view that loads a
// one-line page, prints "load-finished" when the load finishes and quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main() {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::puts("load-finished");
                     std::fflush(stdout);
                     gtk_main_quit();
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>FolvoPDF</p>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
