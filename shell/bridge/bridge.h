// The shell bridge: serves the page's commands on the "ipc:" scheme to web views it is attached
// to, and defines the bridge global in every document of the app origin.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/commands.h"
#include "bridge/transport.h"

namespace folvo::bridge {

class Bridge {
 public:
  void register_dialog_facility(std::unique_ptr<DialogPresenter> presenter);
  void register_file_access_facility();

  // Draws the per-run key from the system's random source and starts the worker pool. Throws
  // std::runtime_error when the random source fails.
  void prepare();

  // Serves the "ipc:" scheme on `context`; call before any page loads.
  void serve(WebKitWebContext* context);

  // The file named on the program's command line. `path`, when the argument names a local file,
  // joins the file scope; the start-up script hands `page_path` to the page, which opens it.
  void set_startup_file(const std::optional<std::string>& path, std::string page_path);

  // A content manager for a web view: its start-up script defines the bridge global in documents
  // of the app origin, and only there.
  WebKitUserContentManager* create_content_manager() const;

  // Lets `view`, shown in `window` labelled `label`, call the bridge; dialogs are put over `window`.
  void attach(WebKitWebView* view, GtkWindow* window, std::string_view label);

  GtkWindow* dialog_parent() const { return parent_; }

  // The per-run key. Only the automation build hands it out, so that tests can call the bridge
  // from places that must be refused for other reasons than the key.
  const std::string& key() const { return key_; }

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  static void run_on_worker(gpointer job, gpointer self);
  void handle(WebKitURISchemeRequest* request);

  std::unique_ptr<DialogPresenter> dialogs_;
  Facilities facilities_;
  PieceStore pieces_;
  std::string key_;
  std::optional<std::string> startup_file_;
  GThreadPool* workers_ = nullptr;
  GtkWindow* parent_ = nullptr;
};

// GtkFileChooserNative, run on the main thread while the calling worker waits.
std::unique_ptr<DialogPresenter> native_dialogs(const Bridge& bridge);

}  // namespace folvo::bridge
