#include "bridge/bridge.h"

namespace folvo::bridge {
namespace {

class NativeDialogs final : public DialogPresenter {
 public:
  explicit NativeDialogs(const Bridge& bridge) : bridge_(bridge) {}

  // The chooser is modal and runs its own loop only while shown: this returns at once and the
  // answer comes through the "response" signal.
  void show(const DialogRequest& request, std::function<void(DialogAnswer)> answered) override {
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
      gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    }
    for (const auto& entry : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.name.c_str());
      for (const auto& pattern : entry.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (request.folder) gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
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

 private:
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

  const Bridge& bridge_;
};

}  // namespace

std::unique_ptr<DialogPresenter> native_dialogs(const Bridge& bridge) {
  return std::make_unique<NativeDialogs>(bridge);
}

}  // namespace folvo::bridge
