// The dialog commands' arguments and defaults, and the facilities running admitted calls.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/commands.h"
#include "bridge_test_support.h"

namespace folvo::bridge {
namespace {

using testing::ScratchFolder;
using testing::write_text;

Call dialog_call(std::string command, std::string json) {
  return Call{std::move(command), "application/json", std::move(json), {}};
}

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
Reply run(Facilities& facilities, const Call& call) {
  if (!facilities.answers_later(call.command)) return facilities.run(call);
  std::optional<Reply> reply;
  facilities.run_later(call, [&](Reply r) { reply = std::move(r); });
  EXPECT_TRUE(reply) << "no answer to " << call.command;
  return reply.value_or(Reply::error("no answer"));
}

TEST(BridgeDialogs, OptionsBecomeTheChooserRequest) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "docs");
  const std::string page_open =
      R"({"options":{"multiple":false,"filters":[{"name":"Documento PDF","extensions":["pdf"]}]}})";
  const auto open = std::get<DialogRequest>(parse_dialog_arguments(dialog_call("dialog.open", page_open), false));
  EXPECT_FALSE(open.save);
  EXPECT_EQ(open.title, "Open File");
  ASSERT_EQ(open.filters.size(), 1u);
  EXPECT_EQ(open.filters[0].name, "Documento PDF");
  EXPECT_EQ(open.filters[0].patterns, std::vector<std::string>{"*.pdf"});
  EXPECT_FALSE(open.multiple);
  EXPECT_FALSE(open.folder || open.name);

  struct Case {
    std::string default_path;
    std::optional<std::string> folder;
    std::optional<std::string> name;
  };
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
    const auto save = std::get<DialogRequest>(parse_dialog_arguments(dialog_call("dialog.save", json), true));
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "Save File");
    EXPECT_EQ(save.folder, c.folder) << c.default_path;
    EXPECT_EQ(save.name, c.name) << c.default_path;
    EXPECT_EQ(save.filters[0].patterns, (std::vector<std::string>{"*.pdf", "*.PDF"}));
  }

  const auto titled = std::get<DialogRequest>(
      parse_dialog_arguments(dialog_call("dialog.open", R"({"options":{"title":"Abrir","multiple":true}})"), false));
  EXPECT_EQ(titled.title, "Abrir");
  EXPECT_TRUE(titled.multiple);
  EXPECT_TRUE(std::holds_alternative<DialogRequest>(parse_dialog_arguments(dialog_call("dialog.open", "{}"), false)));
}

TEST(BridgeDialogs, ArgumentsThatDoNotFitAreRefused) {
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
    const auto result = parse_dialog_arguments(dialog_call("dialog.open", json), false);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << json;
    EXPECT_EQ(std::get<std::string>(result), text);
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

  const Reply cancelled = run(facilities, dialog_call("dialog.open", "{\"options\":{}}"));
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.body, "null");
  EXPECT_EQ(read(folder / "a.pdf").body, "forbidden path: " + (folder / "a.pdf"));

  dialogs.answer = std::vector<std::string>{folder / "a.pdf"};
  const Reply opened = run(facilities, dialog_call("dialog.open", "{\"options\":{}}"));
  EXPECT_EQ(opened.content_type, "application/json");
  EXPECT_EQ(opened.body, "\"" + (folder / "a.pdf") + "\"");
  EXPECT_EQ(read(folder / "a.pdf").body, "A");
  EXPECT_FALSE(read(folder / "b.pdf").ok);

  dialogs.answer = std::vector<std::string>{folder / "a.pdf", folder / "b.pdf"};
  const Reply several = run(facilities, dialog_call("dialog.open", R"({"options":{"multiple":true}})"));
  EXPECT_EQ(several.body, "[\"" + (folder / "a.pdf") + "\",\"" + (folder / "b.pdf") + "\"]");
  EXPECT_EQ(read(folder / "b.pdf").body, "B");

  dialogs.answer = std::vector<std::string>{folder / "typed-without-extension"};
  const Reply saved = run(facilities, dialog_call("dialog.save", R"({"options":{"defaultPath":"x.pdf"}})"));
  EXPECT_EQ(saved.body, "\"" + (folder / "typed-without-extension") + "\"");  // no extension added
  ASSERT_EQ(dialogs.shown.size(), 4u);
  EXPECT_TRUE(dialogs.shown.back().save);

  const Reply refused = run(facilities, dialog_call("dialog.message", "{}"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "Command dialog.message not allowed by ACL");
  EXPECT_EQ(dialogs.shown.size(), 4u);
}

TEST(BridgeFacilities, OnlyRegisteredFacilitiesCarryCommands) {
  Facilities nothing;
  EXPECT_EQ(run(nothing, dialog_call("dialog.open", "{}")).body, "Command dialog.open not allowed by ACL");
  EXPECT_EQ(run(nothing, dialog_call("fs.read_file", "{}")).body, "Command fs.read_file not allowed by ACL");
}

}  // namespace
}  // namespace folvo::bridge
