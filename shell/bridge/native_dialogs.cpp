/*
 * Shows the bridge's GTK dialogs: a native file chooser for opening, saving or picking a folder,
 * and a question before a link opens in the browser. Each call builds its dialog, ties a heap-held
 * answer handler to the "response" signal with a destroy notifier, shows it and returns. The
 * response handler reports the answer first and only then destroys or releases the dialog, which
 * frees the handler with it. Every dialog is parented to the window the bridge gives through
 * dialog_parent.
 */
#include "bridge/bridge.h"
#include "localization.h"

namespace folvo::bridge {
namespace {

class NativeDialogs final : public DialogPresenter {
 public:
  explicit NativeDialogs(const Bridge& bridge) : bridge_(bridge) {}

  // The chooser is modal and runs its own loop only while shown: this returns at once and the
  // answer comes through the "response" signal.
  void show(const DialogRequest& request, std::function<void(DialogAnswer)> answered) override {
    // A request marked both save and directory gets a save dialog.
    const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.c_str(), bridge_.dialog_parent(), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_create_folders(chooser, request.can_create_directories);
    if (request.save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    } else {
      // Multiple selection is set only for open and folder choosers.
      gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    }
    for (const auto& entry : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.name.c_str());
      for (const auto& pattern : entry.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
      // The chooser takes ownership of each filter.
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (request.folder) gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
    // For an open dialog a name is preselected only together with a folder, joined with one slash:
    // folder "/home/a/" and name "x.pdf" give "/home/a/x.pdf".
    if (request.name) {
      if (request.save) {
        gtk_file_chooser_set_current_name(chooser, request.name->c_str());
      } else if (request.folder) {
        const std::string path = *request.folder + (request.folder->back() == '/' ? "" : "/") + *request.name;
        gtk_file_chooser_select_filename(chooser, path.c_str());
      }
    }
    // The dialog keeps itself and its answer handler until it has answered.
    g_signal_connect_data(
        native, "response", G_CALLBACK(on_response), new std::function<void(DialogAnswer)>(std::move(answered)),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void(DialogAnswer)>*>(data); },
        GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  }

  // A modal question over the window with the whole address under it; "Cancel" is the default,
  // so Enter or Escape alone opens nothing.
  void confirm_and_open_link(const std::string& address, std::function<void(bool)> answered) override {
    GtkWidget* dialog = gtk_message_dialog_new(
        bridge_.dialog_parent(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", g_dgettext(kTextDomain, "Open this address in the browser?"));
    // The address goes through "%s" so that a '%' in it is not read as a conversion.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", address.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), g_dgettext(kTextDomain, "Open Link"));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), g_dgettext(kTextDomain, "_Cancel"), GTK_RESPONSE_CANCEL,
                           g_dgettext(kTextDomain, "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    // The question keeps the parent so the browser can be opened over that window when the answer
    // comes.
    auto* pending = new LinkQuestion{address, std::move(answered), bridge_.dialog_parent()};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_link_response), pending,
        [](gpointer data, GClosure*) { delete static_cast<LinkQuestion*>(data); }, GConnectFlags{});
    gtk_widget_show(dialog);
  }

 private:
  struct LinkQuestion {
    std::string address;
    std::function<void(bool)> answered;
    GtkWindow* parent;
  };

  // Only Open followed by a successful gtk_show_uri_on_window reports true; Cancel, closing the
  // dialog or a failed launch reports false.
  static void on_link_response(GtkDialog* dialog, gint response, gpointer data) {
    const auto& question = *static_cast<LinkQuestion*>(data);
    bool opened = false;
    if (response == GTK_RESPONSE_ACCEPT) {
      g_autoptr(GError) error = nullptr;
      opened = gtk_show_uri_on_window(question.parent, question.address.c_str(), GDK_CURRENT_TIME, &error) != FALSE;
      if (!opened) g_message("cannot open %s in the browser: %s", question.address.c_str(), error->message);
    }
    question.answered(opened);
    // Last: this frees the question too.
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }

  // The answer stays empty unless the user accepted; an accepted chooser gives every chosen file
  // name, copied into strings before GLib frees its list and names.
  static void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    const auto& answered = *static_cast<std::function<void(DialogAnswer)>*>(data);
    DialogAnswer result;
    if (response == GTK_RESPONSE_ACCEPT) {
      result.emplace();
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
      for (GSList* item = names; item; item = item->next) {
        result->emplace_back(static_cast<const char*>(item->data));
      }
      g_slist_free_full(names, g_free);
    }
    answered(std::move(result));
    // Last: this frees the handler too.
    g_object_unref(native);
  }

  // Held by reference, so the bridge must outlive this presenter.
  const Bridge& bridge_;
};

}  // namespace

// The presenter is tied to `bridge` for as long as it lives.
std::unique_ptr<DialogPresenter> native_dialogs(const Bridge& bridge) {
  return std::make_unique<NativeDialogs>(bridge);
}

}  // namespace folvo::bridge
