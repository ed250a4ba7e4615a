// The bridge's facilities and the commands they carry out once a call has been admitted.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/call.h"
#include "bridge/file_scope.h"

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

// Shows a native dialog and waits for the user. The chosen paths, or nothing when cancelled.
class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;
  virtual std::optional<std::vector<std::string>> show(const DialogRequest& request) = 0;
};

// Where a dialog starts for `default_path`: an existing directory is opened with no name filled
// in; any other path opens its parent (when it has one) with its last component as the name.
void apply_default_path(const std::string& default_path, DialogRequest& request);

// The dialog request of a dialog command's arguments, or the refusal text.
std::variant<DialogRequest, std::string> parse_dialog_arguments(const Call& call, bool save);

class Facilities {
 public:
  void register_dialogs(DialogPresenter& presenter) { dialogs_ = &presenter; }
  void register_file_access() { file_access_ = true; }

  // Runs an admitted call; an identifier that no registered facility carries is refused.
  Reply run(const Call& call);

  FileScope& scope() { return scope_; }

 private:
  Reply run_dialog(const Call& call, bool save);

  DialogPresenter* dialogs_ = nullptr;
  bool file_access_ = false;
  FileScope scope_;
};

}  // namespace folvo::bridge
