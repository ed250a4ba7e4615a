// The shell bridge: serves the page's commands on the "ipc:" scheme to web views it is attached
// to, and defines the bridge global in every document of the app origin.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/admission.h"
#include "bridge/commands.h"
#include "bridge/transport.h"
#include "result.h"

namespace folvo::bridge {

class Bridge {
 public:
  Bridge();
  ~Bridge();
  void register_dialog_facility(std::unique_ptr<DialogPresenter> presenter);
  void register_file_access_facility();
  void register_system_fonts_facility();
  void register_print_facility(std::unique_ptr<PrintPresenter> presenter);

  // Draws the per-run key from the system's random source and starts dropping the pieces the
  // page leaves behind. Fails when the random source does.
  Result<void> prepare();

  // Serves the "ipc:" scheme on `context`; call before any page loads.
  void serve(WebKitWebContext* context);

  // The file named on the program's command line. `path`, when the argument names a local file,
  // joins the file scope; the start-up script hands `page_path` to the page, which opens it.
  void set_startup_file(const std::optional<std::string>& path, std::string page_path);

  // A file dropped on the window from another program (file_drop.h): `path` joins the file
  // scope, exactly as a file named on the command line does.
  void admit_dropped_file(const std::string& path);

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
  struct Job;
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  static void run_in_thread(GTask* task, gpointer source, gpointer job, GCancellable* cancellable);
  static void on_done(GObject* source, GAsyncResult* result, gpointer self);
  void handle(WebKitURISchemeRequest* request);
  void handle_body_piece(WebKitURISchemeRequest* request, const Caller& caller, const std::string& id,
                         std::size_t index);
  void start(std::unique_ptr<Job> job);
  void run(std::unique_ptr<Job> job);
  void answer(WebKitURISchemeRequest* request, Result<Reply> reply);

  std::unique_ptr<DialogPresenter> dialogs_;
  std::unique_ptr<PrintPresenter> printing_;
  Facilities facilities_;
  PieceStore pieces_;
  std::string key_;
  std::optional<std::string> startup_file_;
  GtkWindow* parent_ = nullptr;
  // Calls that block run on worker threads in the slots; the rest wait here.
  std::deque<std::unique_ptr<Job>> waiting_;
  CallSlots slots_;
  // Starts the waiting calls that the slots take now.
  void start_waiting();
};

// GtkFileChooserNative, shown on the main thread; the call is answered when the user has chosen.
std::unique_ptr<DialogPresenter> native_dialogs(const Bridge& bridge);

// GTK's print dialog and a print job with the PDF as its source (native_printing.cpp). With
// `settings_file` (a GtkPrintSettings key file), the dialog starts with those settings.
std::unique_ptr<PrintPresenter> native_printing(const Bridge& bridge, const std::string& settings_file = {});

}  // namespace folvo::bridge
