// The bridge's facilities and the commands they carry out once a call has been admitted.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.h"
#include "bridge/file_scope.h"
#include "bridge/system_fonts.h"
#include "result.h"

namespace folvo::bridge {

struct DialogFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.pdf"
};

struct DialogRequest {
  bool save = false;
  std::string title;  // "Open File" / "Save File" unless given
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
  bool can_create_directories = true;
  std::optional<std::string> folder;  // where the chooser opens
  std::optional<std::string> name;    // the file name filled in (saving) or selected (opening)
};

using DialogAnswer = std::optional<std::vector<std::string>>;  // the chosen paths, nothing when cancelled

// Shows a native dialog on the main thread and returns at once; `answered` is called on the main
// thread once the user has chosen.
class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;
  virtual void show(const DialogRequest& request, std::function<void(DialogAnswer)> answered) = 0;
  // Asks the user whether to open the web address `address` (checked already) in the desktop's
  // browser, showing it in full, and opens it only on a yes; `answered` is told whether it was
  // opened. A presenter that cannot ask opens nothing.
  virtual void confirm_and_open_link(const std::string& address, std::function<void(bool)> answered) {
    static_cast<void>(address);
    answered(false);
  }
};

// A document to print: the PDF's bytes, the job's title and the page on show (from 0; none when
// negative), which the print dialog offers as "current page".
struct PrintRequest {
  std::string title;
  std::string document;
  int current_page = -1;
};

enum class PrintOutcome { kPrinted, kCancelled };

// Shows the print dialog on the main thread and returns at once; `answered` is called on the main
// thread once the document has gone to the printer, the user cancelled, or the printing failed.
class PrintPresenter {
 public:
  virtual ~PrintPresenter() = default;
  virtual void show(PrintRequest request, std::function<void(Result<PrintOutcome>)> answered) = 0;
};

// The print request of a print call: a PDF as the body, the `title` (percent-encoded) and
// `current-page` headers; or the refusal.
Result<PrintRequest> parse_print_arguments(const Call& call);

// Where a dialog starts for `default_path`: an existing directory is opened with no name filled
// in; any other path opens its parent (when it has one) with its last component as the name.
void apply_default_path(const std::string& default_path, DialogRequest& request);

// The dialog request of a dialog command's arguments, or the refusal.
Result<DialogRequest> parse_dialog_arguments(const Call& call, bool save);

class Facilities {
 public:
  void register_dialogs(DialogPresenter& presenter) { dialogs_ = &presenter; }
  void register_file_access() { file_access_ = true; }
  void register_printing(PrintPresenter& presenter) { printing_ = &presenter; }
  // The installed fonts, read only: a match names faces, a read gives only files a match named.
  void register_system_fonts() { fonts_ = std::make_unique<SystemFonts>(); }

  // Whether `command` is answered later on the main thread (a dialog) rather than carried out
  // at once by run().
  bool answers_later(std::string_view command) const;
  // Such a call: shows its dialog and hands the reply to `done` once the user has answered. Call
  // on the main thread.
  void run_later(const Call& call, std::function<void(Result<Reply>)> done);

  // Any other admitted call, carried out at once; file commands block, so a worker thread runs
  // them. An identifier that no registered facility carries is refused.
  Result<Reply> run(const Call& call);

  // The refusal an admitted call gets from its headers alone, before its body is read: a write
  // to a path outside the file scope. Succeeds when the body is worth reading.
  Result<void> check_before_body(const Call& call) const;

  FileScope& scope() { return scope_; }

 private:
  DialogPresenter* dialogs_ = nullptr;
  PrintPresenter* printing_ = nullptr;
  bool file_access_ = false;
  FileScope scope_;
  std::unique_ptr<SystemFonts> fonts_;
};

}  // namespace folvo::bridge
