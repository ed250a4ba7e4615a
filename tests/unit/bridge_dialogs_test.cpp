// The dialog commands' arguments and defaults, and the facilities running admitted calls.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/commands.h"
#include "bridge_test_support.h"
#include "result_text.h"

namespace folvo::bridge {
namespace {

using folvo::testing::body_of;
using folvo::testing::failure_of;
using testing::ScratchFolder;
using testing::write_text;

// Wraps a command name and JSON text into a Call with the JSON content type and a default-built
// last field.
Call dialog_call(std::string command, std::string json) {
  return Call{std::move(command), "application/json", std::move(json), {}};
}

// Answers every dialog at once with answer and records each request it was shown. An empty answer
// stands for a cancelled dialog.
class RecordingPresenter : public DialogPresenter {
 public:
  std::optional<std::vector<std::string>> answer;
  std::vector<DialogRequest> shown;
  void show(const DialogRequest& request, std::function<void(DialogAnswer)> answered) override {
    shown.push_back(request);
    answered(answer);
  }
};

// Runs a call the way the bridge does: dialogs answer through the callback, the rest at once.
Result<Reply> run(Facilities& facilities, const Call& call) {
  // Dialog commands answer through a callback. This presenter calls it inside show, so reply is
  // already set when run_later returns. If no callback comes, the result stays the "no answer"
  // failure.
  if (!facilities.answers_later(call.command)) return facilities.run(call);
  Result<Reply> reply = Failure{"no answer"};
  facilities.run_later(call, [&](Result<Reply> r) { reply = std::move(r); });
  return reply;
}

TEST(BridgeDialogs, OptionsBecomeTheChooserRequest) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "docs");
  const std::string page_open =
      R"({"options":{"multiple":false,"filters":[{"name":"Documento PDF","extensions":["pdf"]}]}})";
  // The second argument picks the kind of dialog and its default title: "Open File" here, "Save
  // File" below.
  const auto open = parse_dialog_arguments(dialog_call("dialog.open", page_open), false).value();
  EXPECT_FALSE(open.save);
  EXPECT_EQ(open.title, "Open File");
  ASSERT_EQ(open.filters.size(), 1u);
  EXPECT_EQ(open.filters[0].name, "Documento PDF");
  // Each extension becomes a "*." pattern and keeps its case, so "pdf" and "PDF" stay two
  // patterns.
  EXPECT_EQ(open.filters[0].patterns, std::vector<std::string>{"*.pdf"});
  EXPECT_FALSE(open.multiple);
  EXPECT_FALSE(open.folder || open.name);

  struct Case {
    std::string default_path;
    std::optional<std::string> folder;
    std::optional<std::string> name;
  };
  // defaultPath is split. An existing folder is taken whole as the folder. Otherwise the last part
  // becomes the name and the rest the folder, even when that folder does not exist yet. A bare
  // name sets no folder.
  const Case cases[] = {
      {folder / "docs", folder / "docs", std::nullopt},  // an existing folder: no name
      {folder / "docs/informe-editado.pdf", folder / "docs", "informe-editado.pdf"},
      {folder / "not-yet/x.pdf", folder / "not-yet", "x.pdf"},
      {"/informe.pdf", "/", "informe.pdf"},
      {"informe-editado.pdf", std::nullopt, "informe-editado.pdf"},  // a bare name only fills the name
  };
  for (const auto& c : cases) {
    const std::string json = R"({"options":{"title":null,"defaultPath":")" + c.default_path +
                             R"(","filters":[{"name":"Documento PDF","extensions":["pdf","PDF"]}]}})";
    const auto save = parse_dialog_arguments(dialog_call("dialog.save", json), true).value();
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "Save File");
    EXPECT_EQ(save.folder, c.folder) << c.default_path;
    EXPECT_EQ(save.name, c.name) << c.default_path;
    EXPECT_EQ(save.filters[0].patterns, (std::vector<std::string>{"*.pdf", "*.PDF"}));
  }

  const auto titled =
      parse_dialog_arguments(dialog_call("dialog.open", R"({"options":{"title":"Abrir","multiple":true}})"), false)
          .value();
  EXPECT_EQ(titled.title, "Abrir");
  EXPECT_TRUE(titled.multiple);
  // An object without options is accepted and gets the defaults.
  EXPECT_TRUE(parse_dialog_arguments(dialog_call("dialog.open", "{}"), false));
}

TEST(BridgeDialogs, ArgumentsThatDoNotFitAreRefused) {
  // Each message names the argument and the command, then says what did not fit.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "invalid args `options` for command `dialog.open`: expected an object holding `options`"},
      {"not json", "invalid args `options` for command `dialog.open`: expected an object holding `options`"},
      {R"({"options": 3})", "invalid args `options` for command `dialog.open`: invalid type: expected an object"},
      {R"({"options": {"title": 3}})",
       "invalid args `options` for command `dialog.open`: invalid type for `title`: expected a string"},
      {R"({"options": {"multiple": "yes"}})",
       "invalid args `options` for command `dialog.open`: invalid type for `multiple`: expected a boolean"},
      {R"({"options": {"filters": {}}})",
       "invalid args `options` for command `dialog.open`: invalid type for `filters`: expected a list"},
      {R"({"options": {"filters": [{"name": "PDF"}]}})",
       "invalid args `options` for command `dialog.open`: a filter needs a `name` and a list of `extensions`"},
      {R"({"options": {"filters": [{"name": "PDF", "extensions": [1]}]}})",
       "invalid args `options` for command `dialog.open`: a filter's extensions must be texts"},
  };
  for (const auto& [json, text] : cases) {
    EXPECT_EQ(failure_of(parse_dialog_arguments(dialog_call("dialog.open", json), false)), text) << json;
  }
}

TEST(BridgeFacilities, DialogAnswersOpenTheScopeAndCancelIsNull) {
  ScratchFolder folder;
  write_text(folder / "a.pdf", "A");
  write_text(folder / "b.pdf", "B");
  RecordingPresenter dialogs;
  Facilities facilities;
  facilities.register_dialogs(dialogs);
  facilities.register_file_access();
  const auto read = [&](const std::string& path) {
    return run(facilities, Call{"fs.read_file", "application/json", "{\"path\":\"" + path + "\"}", {}});
  };

  // A cancelled dialog returns null and grants nothing, so a.pdf is still a forbidden path for
  // fs.read_file.
  EXPECT_EQ(body_of(run(facilities, dialog_call("dialog.open", "{\"options\":{}}"))), "null");
  EXPECT_EQ(failure_of(read(folder / "a.pdf")), "forbidden path: " + (folder / "a.pdf"));

  dialogs.answer = std::vector<std::string>{folder / "a.pdf"};
  const auto opened = run(facilities, dialog_call("dialog.open", "{\"options\":{}}"));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->content_type, "application/json");
  EXPECT_EQ(opened->body, "\"" + (folder / "a.pdf") + "\"");
  EXPECT_EQ(body_of(read(folder / "a.pdf")), "A");
  // Choosing a file makes only that file readable; b.pdf stays forbidden.
  EXPECT_FALSE(read(folder / "b.pdf"));

  dialogs.answer = std::vector<std::string>{folder / "a.pdf", folder / "b.pdf"};
  EXPECT_EQ(body_of(run(facilities, dialog_call("dialog.open", R"({"options":{"multiple":true}})"))),
            "[\"" + (folder / "a.pdf") + "\",\"" + (folder / "b.pdf") + "\"]");
  EXPECT_EQ(body_of(read(folder / "b.pdf")), "B");

  dialogs.answer = std::vector<std::string>{folder / "typed-without-extension"};
  // The chosen path is returned as typed, with no .pdf taken from defaultPath.
  EXPECT_EQ(body_of(run(facilities, dialog_call("dialog.save", R"({"options":{"defaultPath":"x.pdf"}})"))),
            "\"" + (folder / "typed-without-extension") + "\"");  // no extension added
  // Four dialogs were shown: the cancelled open, two answered opens and the save.
  ASSERT_EQ(dialogs.shown.size(), 4u);
  EXPECT_TRUE(dialogs.shown.back().save);

  // dialog.message is refused before the presenter is called, so shown stays at four.
  EXPECT_EQ(failure_of(run(facilities, dialog_call("dialog.message", "{}"))),
            "Command dialog.message not allowed by ACL");
  EXPECT_EQ(dialogs.shown.size(), 4u);
  // A dialog command whose arguments are refused shows nothing.
  EXPECT_EQ(failure_of(run(facilities, dialog_call("dialog.open", R"({"options": 3})"))),
            "invalid args `options` for command `dialog.open`: invalid type: expected an object");
  EXPECT_EQ(dialogs.shown.size(), 4u);
}

// Without register_dialogs or register_file_access, even allowed command names fail with the ACL
// message.
TEST(BridgeFacilities, OnlyRegisteredFacilitiesCarryCommands) {
  Facilities nothing;
  EXPECT_EQ(failure_of(run(nothing, dialog_call("dialog.open", "{}"))), "Command dialog.open not allowed by ACL");
  EXPECT_EQ(failure_of(run(nothing, dialog_call("fs.read_file", "{}"))), "Command fs.read_file not allowed by ACL");
}

}  // namespace
}  // namespace folvo::bridge
