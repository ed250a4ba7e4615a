#include <condition_variable>
#include <mutex>

#include "bridge/bridge.h"

namespace folvo::bridge {
namespace {

class NativeDialogs final : public DialogPresenter {
 public:
  explicit NativeDialogs(const Bridge& bridge) : bridge_(bridge) {}

  std::optional<std::vector<std::string>> show(const DialogRequest& request) override {
    Pending pending(this, &request);
    g_idle_add_full(G_PRIORITY_DEFAULT, open_on_main_thread, &pending, nullptr);
    std::unique_lock guard(pending.lock);
    pending.answered.wait(guard, [&] { return pending.done; });
    return std::move(pending.result);
  }

 private:
  struct Pending {
    Pending(NativeDialogs* owner, const DialogRequest* shown) : self(owner), request(shown) {}
    NativeDialogs* self;
    const DialogRequest* request;
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    std::optional<std::vector<std::string>> result;
  };

  static gboolean open_on_main_thread(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    const DialogRequest& request = *pending->request;
    const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        request.title.c_str(), pending->self->bridge_.dialog_parent(), action, nullptr, nullptr);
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
    g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return G_SOURCE_REMOVE;
  }

  static void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    std::optional<std::vector<std::string>> result;
    if (response == GTK_RESPONSE_ACCEPT) {
      result.emplace();
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
      for (GSList* item = names; item; item = item->next) {
        result->emplace_back(static_cast<const char*>(item->data));
      }
      g_slist_free_full(names, g_free);
    }
    g_object_unref(native);
    std::lock_guard guard(pending->lock);
    pending->result = std::move(result);
    pending->done = true;
    pending->answered.notify_one();
  }

  const Bridge& bridge_;
};

}  // namespace

std::unique_ptr<DialogPresenter> native_dialogs(const Bridge& bridge) {
  return std::make_unique<NativeDialogs>(bridge);
}

}  // namespace folvo::bridge
