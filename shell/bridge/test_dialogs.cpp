/*
 * Stands in for the bridge's dialogs in automation, answering each from a file instead of showing
 * it. describe turns a DialogRequest into one JSON line. ScriptedDialogs::next_answer appends that
 * line to the requests file, takes the first line off the answers file, writes the remaining lines
 * back, and turns that JSON into a list of strings. Both presenter methods call their callback
 * before they return.
 */
#include "bridge/test_dialogs.h"

#include <fstream>
#include <sstream>

#include "bridge/json.h"

namespace folvo::bridge {
namespace {

// Keys always come in the same order: save, title, filters (each as name and patterns), multiple,
// folder, name. An absent folder or name is written as null, and no filters gives "filters":[].
std::string describe(const DialogRequest& request) {
  std::string filters = "[";
  for (std::size_t i = 0; i < request.filters.size(); ++i) {
    if (i) filters += ",";
    filters += "{\"name\":" + json_quote(request.filters[i].name) + ",\"patterns\":[";
    for (std::size_t k = 0; k < request.filters[i].patterns.size(); ++k) {
      if (k) filters += ",";
      filters += json_quote(request.filters[i].patterns[k]);
    }
    filters += "]}";
  }
  filters += "]";
  const auto optional = [](const std::optional<std::string>& text) { return text ? json_quote(*text) : "null"; };
  return std::string("{\"save\":") + (request.save ? "true" : "false") + ",\"title\":" + json_quote(request.title) +
         ",\"filters\":" + filters + ",\"multiple\":" + (request.multiple ? "true" : "false") +
         ",\"folder\":" + optional(request.folder) + ",\"name\":" + optional(request.name) + "}";
}

class ScriptedDialogs final : public DialogPresenter {
 public:
  explicit ScriptedDialogs(std::string directory) : directory_(std::move(directory)) {}

  void show(const DialogRequest& request, std::function<void(DialogAnswer)> answered) override {
    answered(next_answer(describe(request)));
  }

  // The question is recorded with its address; an answer of `true` counts as a yes, but nothing
  // is ever opened from here.
  void confirm_and_open_link(const std::string& address, std::function<void(bool)> answered) override {
    // Only a first entry equal to "true" is a yes. That entry can come from JSON true or from the
    // string "true"; a cancel or an empty list is a no.
    const auto answer = next_answer("{\"link\":" + json_quote(address) + "}");
    answered(answer.has_value() && !answer->empty() && answer->front() == "true");
  }

 private:
  // The request is logged before the answer is read, so cancelled dialogs show up in the requests
  // file too. A missing or empty answers file is a cancel. Each answer line is used once, because
  // the file is truncated to the lines after it.
  DialogAnswer next_answer(const std::string& request) {
    std::ofstream(directory_ + "/requests", std::ios::app) << request << "\n";
    std::ifstream in(directory_ + "/answers");
    std::string first, rest, line;
    if (!std::getline(in, first)) return std::nullopt;
    while (std::getline(in, line)) rest += line + "\n";
    in.close();
    std::ofstream(directory_ + "/answers", std::ios::trunc) << rest;
    const auto answer = parse_json(first);
    // Text that does not parse, and null, both cancel. Any other value, even a number or an
    // object, gives a list that may be empty.
    if (!answer || answer->is_null()) return std::nullopt;
    std::vector<std::string> paths;
    // A boolean becomes "true" or "false", a string one path, and an array its string items; other
    // items are skipped.
    if (answer->as_bool()) paths.push_back(*answer->as_bool() ? "true" : "false");
    if (const auto* path = answer->as_string()) paths.push_back(*path);
    if (const auto* list = answer->as_array()) {
      for (const auto& item : *list) {
        if (item.as_string()) paths.push_back(*item.as_string());
      }
    }
    return paths;
  }

  std::string directory_;
};

}  // namespace

std::unique_ptr<DialogPresenter> scripted_dialogs(std::string directory) {
  return std::make_unique<ScriptedDialogs>(std::move(directory));
}

}  // namespace folvo::bridge
