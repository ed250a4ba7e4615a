// drag-source uris URI_LIST | drag-source text TEXT
// A small window of another program that can be dragged from, as a file manager's file or a
// browser's link or selected text: `uris` offers "text/uri-list" (and the same list as text),
// `text` offers text only. The tests press, move and release the pointer with xdotool; this
// program says on standard output, one line each, what the drag has reached:
//   ready X Y      the window is on screen; (X, Y) is a point to press on, in root coordinates
//   begun          the drag has started
//   accepted       the window under the pointer takes the drop (XDND status with an action)
//   ended OK|FAILED  the drop was made and taken, or the drag failed
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum Info : guint { kUriList = 1, kText = 2 };

std::string payload;
bool failed = false;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == kUriList) {
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                           reinterpret_cast<const guchar*>(payload.data()), static_cast<gint>(payload.size()));
  } else {
    gtk_selection_data_set_text(data, payload.c_str(), static_cast<gint>(payload.size()));
  }
}

void on_action_changed(GdkDragContext*, GdkDragAction action, gpointer) {
  if (action != 0) say("accepted");
}

void on_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), nullptr);
  say("begun");
}

// Also after a failure, which has been told already.
void on_end(GtkWidget*, GdkDragContext*, gpointer) {
  if (!failed) say("ended OK");
  failed = false;
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  failed = true;
  say("ended FAILED");
  return TRUE;  // no animation of the icon flying back
}

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  gint x = 0;
  gint y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  const std::string line = "ready " + std::to_string(x + 40) + " " + std::to_string(y + 40);
  say(line.c_str());
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3 || (std::strcmp(argv[1], "uris") != 0 && std::strcmp(argv[1], "text") != 0)) {
    std::fprintf(stderr, "usage: %s uris URI_LIST | text TEXT\n", argv[0]);
    return 2;
  }
  payload = argv[2];
  const bool uris = std::strcmp(argv[1], "uris") == 0;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), gtk_label_new(uris ? "archivo" : "texto"));
  gtk_container_add(GTK_CONTAINER(window), source);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (uris) gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
  gtk_target_list_add_text_targets(targets, kText);
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(source, targets);
  gtk_target_list_unref(targets);

  g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
  g_signal_connect(source, "drag-begin", G_CALLBACK(on_begin), nullptr);
  g_signal_connect(source, "drag-end", G_CALLBACK(on_end), nullptr);
  g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
