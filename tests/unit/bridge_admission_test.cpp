// Admission of bridge calls, the shared command identifiers, the JSON reader and the transport's
// request paths and pieces.
#include <gtest/gtest.h>

#include "bridge/admission.h"
#include "bridge/json.h"
#include "bridge/transport.h"
#include "result_text.h"

namespace folvo::bridge {
namespace {

// A 32-character key. The cases below derive wrong keys from it by changing its last character or
// cutting it to 16.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// The key is checked first: a wrong key gives "invalid invoke key" even when the origin, window
// and command are also wrong. After that, any failure of page origin, frame origin, window label
// or command gives one ACL message naming the command.
TEST(BridgeAdmission, ChecksKeyThenOriginThenWindowThenCommand) {
  struct Case {
    const char* what;
    Caller caller;
    std::string_view command;
    std::string refusal;  // empty: admitted
  };
  // The third field holds the frame's origin; a foreign value there is refused even inside an app
  // page.
  const Caller good{kKey, "folvopdf://app/editor/", "folvopdf://app", "main"};
  const Case cases[] = {
      {"everything right", good, "dialog.open", ""},
      {"all four page commands", good, "fs.write_file", ""},
      {"no key", {"", "folvopdf://app/editor/", "", "main"}, "dialog.open", "invalid invoke key"},
      {"wrong key of the same length",
       {"0123456789abcdef0123456789abcdeX", "folvopdf://app/", "", "main"},
       "dialog.open",
       "invalid invoke key"},
      {"key prefix", {"0123456789abcdef", "folvopdf://app/", "", "main"}, "dialog.open", "invalid invoke key"},
      {"wrong key wins over everything else",
       {"nope", "https://evil.example/", "", "other"},
       "dialog.confirm",
       "invalid invoke key"},
      {"page of another origin",
       {kKey, "https://example.com/editor/", "", "main"},
       "dialog.open",
       "Command dialog.open not allowed by ACL"},
      {"app scheme on another host",
       {kKey, "folvopdf://evil/editor/", "", "main"},
       "fs.read_file",
       "Command fs.read_file not allowed by ACL"},
      {"user-info trick",
       {kKey, "folvopdf://app@evil/", "", "main"},
       "fs.read_file",
       "Command fs.read_file not allowed by ACL"},
      {"frame of another origin inside an app page",
       {kKey, "folvopdf://app/editor/", "https://x.example", "main"},
       "dialog.open",
       "Command dialog.open not allowed by ACL"},
      {"view without a window label",
       {kKey, "folvopdf://app/editor/", "", ""},
       "dialog.open",
       "Command dialog.open not allowed by ACL"},
      {"another window",
       {kKey, "folvopdf://app/editor/", "", "second"},
       "dialog.open",
       "Command dialog.open not allowed by ACL"},
      {"dialog facility's other commands", good, "dialog.confirm", "Command dialog.confirm not allowed by ACL"},
      {"handle commands are left out", good, "fs.open", "Command fs.open not allowed by ACL"},
      {"default commands are left out", good, "app.version", "Command app.version not allowed by ACL"},
      {"identifiers are exact", good, "Dialog.Open", "Command Dialog.Open not allowed by ACL"},
  };
  // failure_of gives an empty string for an admitted call, so admitted cases compare against an
  // empty refusal.
  for (const auto& c : cases) {
    EXPECT_EQ(folvo::testing::failure_of(admit_call(c.caller, kKey, c.command)), c.refusal) << c.what;
  }
}

TEST(BridgeAdmission, OriginsAndKeys) {
  // origin_of lowercases the scheme and host, keeps a port, and drops the path and query. A URL
  // with no host, such as about:blank or a triple slash, has no origin.
  EXPECT_EQ(origin_of("folvopdf://app/editor/?doc=1"), "folvopdf://app");
  EXPECT_EQ(origin_of("FOLVOPDF://App"), "folvopdf://app");
  EXPECT_EQ(origin_of("folvopdf://app:8080/x"), "folvopdf://app:8080");
  EXPECT_EQ(origin_of("about:blank"), "");
  EXPECT_EQ(origin_of("folvopdf:///editor/"), "");
  EXPECT_TRUE(keys_match(kKey, kKey));
  // Two empty keys do not match, so an unset key admits no caller.
  EXPECT_FALSE(keys_match("", ""));  // an unset key admits nobody
  // A longer candidate does not match even though the expected key is its prefix.
  EXPECT_FALSE(keys_match(std::string(kKey) + "0", kKey));
}

// These constants must equal the identifiers the admission list and the page use, so a renamed
// command fails here first.
TEST(BridgeCommands, PageCommandsShareOneDefinition) {
  // Generated from web/bridge/commands.json, which the page-side modules import.
  EXPECT_EQ(commands::kDialogOpen, "dialog.open");
  EXPECT_EQ(commands::kDialogSave, "dialog.save");
  EXPECT_EQ(commands::kReadFile, "fs.read_file");
  EXPECT_EQ(commands::kWriteFile, "fs.write_file");
  EXPECT_EQ(kGlobalName, "__FOLVO_BRIDGE__");
}

// Exactly four identifiers pass. Near misses with whitespace, changed case, another separator, a
// trailing dot or an extra letter are refused.
TEST(BridgeAdmission, AllowsExactlyThePageCommands) {
  const std::pair<std::string_view, bool> cases[] = {
      {"dialog.open", true},
      {"dialog.save", true},
      {"fs.read_file", true},
      {"fs.write_file", true},
      // The rest of the two facilities: other dialogs, handles, and every other file operation.
      {"dialog.message", false},
      {"dialog.ask", false},
      {"dialog.confirm", false},
      {"fs.open", false},
      {"fs.write", false},
      {"fs.read", false},
      {"fs.read_text_file", false},
      {"fs.read_dir", false},
      {"fs.copy_file", false},
      {"fs.rename", false},
      {"fs.remove", false},
      {"fs.mkdir", false},
      {"fs.watch", false},
      {"fs.exists", false},
      // Default commands of the shell and near misses of the allowed names.
      {"app.version", false},
      {"path.join", false},
      {"window.title", false},
      {"", false},
      {"dialog", false},
      {"fs.", false},
      {"fs.read_file ", false},
      {" fs.read_file", false},
      {"FS.READ_FILE", false},
      {"fs/read_file", false},
      {std::string_view("fs.read_file\0", 13), false},
      {"dialog.open.", false},
      {"fs.write_files", false},
  };
  // The 13-byte view keeps its trailing NUL, so the comparison must use the whole length and not
  // stop at the NUL.
  for (const auto& [command, allowed] : cases) EXPECT_EQ(is_allowed_command(command), allowed) << command;
}

TEST(BridgeJson, AcceptsStrictJsonOnly) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"path": "/a b/\u00e9\ud83d\udcc4.pdf", "n": [1, -2.5e3, true, null]})", true},
      {"  [] ", true},
      {"\"\\/\\b\\f\\n\\r\\t\"", true},
      {"", false},
      {"{", false},
      {"{'a': 1}", false},
      {"[1,]", false},
      {"01", false},
      {"1.", false},
      {"NaN", false},
      {"\"\\ud800\"", false},  // lone surrogate
      {"\"a\x01\"", false},    // raw control character
      {"\"\xff\"", false},     // not UTF-8
      {"{} {}", false},
      {std::string(100, '[') + std::string(100, ']'), false},  // nested too deep
      {std::string(64, '[') + std::string(64, ']'), true},
      {R"({"a": 1, "a": 2})", false},  // the same member twice: which one counts?
      {R"({"a": {"b": 1}, "c": {"b": 2}})", true},
      {R"({"a": 1,})", false},
      {"[1 2]", false},
      {"\"\\udc00\"", false},         // lone low surrogate
      {"\"\\ud83d\\u0041\"", false},  // high surrogate followed by no low one
      {"\"\\u00\"", false},
      {"\xEF\xBB\xBF{}", false},  // byte-order mark
      {"[1] // note", false},
      {"/* note */ []", false},
      {"1e400", false},  // beyond a double
      {"-0.0e-5", true},
      {"\"\xED\xA0\x80\"", false},  // a surrogate written as UTF-8
      {"\"\xC0\xAF\"", false},      // overlong
      {"[\"\\u0000\"]", true},
      {"tru", false},
      {"[nul]", false},
  };
  // Anything outside strict JSON gives an empty optional: trailing text, comments, a byte-order
  // mark, leading zeros, numbers beyond double range, unpaired surrogates, bad UTF-8 and duplicate
  // member names. Nesting 64 levels deep passes and 100 fails.
  for (const auto& [text, valid] : cases) EXPECT_EQ(parse_json(text).has_value(), valid) << text;

  const auto value = parse_json(R"({"path": "/x/\u00e9.pdf", "list": [1, 255]})");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->member("path")->as_string(), "/x/\xC3\xA9.pdf");
  EXPECT_EQ(value->member("list")->as_array()->size(), 2u);
  // A member that is absent gives a null pointer, not an error.
  EXPECT_EQ(value->member("missing"), nullptr);
  EXPECT_EQ(json_quote("a\"b\\c\n\x01/é"), "\"a\\\"b\\\\c\\n\\u0001/é\"");
  // Quoting and then parsing must give back the text with its tab, quotes and control character
  // intact.
  EXPECT_EQ(*parse_json(json_quote("tab\there \"q\" \x1f"))->as_string(), "tab\there \"q\" \x1f");
}

TEST(BridgeTransport, RequestPaths) {
  // parse_target gives one of three targets. A command is named by the whole percent-decoded path
  // after the slash. A body or reply piece is given as ~body or ~reply followed by an id and a
  // decimal index.
  const auto command = [](std::string_view path) -> std::string {
    const auto target = parse_target(path);
    if (!target) return "<none>";
    if (const auto* c = std::get_if<CommandTarget>(&*target)) return "command " + c->command;
    if (const auto* b = std::get_if<BodyPieceTarget>(&*target)) return "body " + b->id + " " + std::to_string(b->index);
    const auto& r = std::get<ReplyPieceTarget>(*target);
    return "reply " + r.id + " " + std::to_string(r.index);
  };
  EXPECT_EQ(command("/dialog.open"), "command dialog.open");
  EXPECT_EQ(command("/fs%2Eread%5Ffile"), "command fs.read_file");
  EXPECT_EQ(command("/~body/3f2a-bc/0"), "body 3f2a-bc 0");
  EXPECT_EQ(command("/~reply/abc123/17"), "reply abc123 17");
  // A missing or non-numeric index, a dot-dot id, an empty path and a decoded %FF give no target.
  EXPECT_EQ(command("/~reply/abc/x"), "<none>");
  EXPECT_EQ(command("/~reply/abc/"), "<none>");
  EXPECT_EQ(command("/~body/../1"), "<none>");
  EXPECT_EQ(command("/"), "<none>");
  EXPECT_EQ(command("/%FF"), "<none>");
  EXPECT_EQ(command(""), "<none>");
}

TEST(BridgeTransport, BodyPiecesAssembleInOrderAndOnlyWhenComplete) {
  PieceStore store;
  store.add_body_piece("b1", 1, "BB");
  store.add_body_piece("b1", 0, "AA");
  // Pieces may arrive out of order. take_body joins stored pieces 0 to count-2 with the final
  // piece passed in: with count 3, "AA" + "BB" + "C". It then forgets the id.
  EXPECT_EQ(store.take_body("b1", 3, "C"), "AABBC");
  EXPECT_EQ(store.take_body("b1", 3, "C"), std::nullopt);  // taken once

  store.add_body_piece("b2", 0, "AA");
  // With count 3 pieces 0 and 1 are both needed, so a missing piece 1 leaves nothing to return.
  EXPECT_EQ(store.take_body("b2", 3, "C"), std::nullopt);  // piece 1 never came
  EXPECT_EQ(store.take_body("unknown", 1, "x"), std::nullopt);

  // Times are passed in, so the idle limit can be tested without waiting.
  PieceStore short_lived(PieceLimits{.idle_limit = std::chrono::seconds(1)});
  const auto start = PieceStore::Clock::now();
  short_lived.add_body_piece("old", 0, "A", start);
  // Adding a piece 5 s after "old" with a 1 s limit discards "old".
  short_lived.add_body_piece("new", 0, "B", start + std::chrono::seconds(5));  // drops "old"
  EXPECT_EQ(short_lived.take_body("old", 2, "x"), std::nullopt);
  EXPECT_EQ(short_lived.take_body("new", 2, "x"), "Bx");
}

TEST(BridgeTransport, ReplyPiecesAreServedOnceAndThenDropped) {
  PieceStore store;
  // The size 2*kPieceSize+10 splits into three pieces at offsets 0, kPieceSize and 2*kPieceSize,
  // the last one 10 bytes long.
  auto reply = std::make_shared<const std::string>(2 * kPieceSize + 10, 'r');
  const std::string id = store.keep_reply(reply).value();
  EXPECT_EQ(PieceStore::piece_count(reply->size()), 3u);
  EXPECT_FALSE(store.take_reply_piece(id, 0));  // the first piece travels with the reply itself
  const auto last = store.take_reply_piece(id, 2);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->offset, 2 * kPieceSize);
  EXPECT_EQ(last->length, 10u);
  // Each stored piece can be taken once, in any order; taking it again gives nothing.
  EXPECT_FALSE(store.take_reply_piece(id, 2));
  const auto middle = store.take_reply_piece(id, 1);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->length, kPieceSize);
  EXPECT_FALSE(store.take_reply_piece(id, 1));  // all served: gone
  EXPECT_FALSE(store.take_reply_piece("nope", 1));
  // Each keep_reply call gets a new id, even for the same reply.
  EXPECT_NE(store.keep_reply(reply).value(), store.keep_reply(reply).value());
}

}  // namespace
}  // namespace folvo::bridge
