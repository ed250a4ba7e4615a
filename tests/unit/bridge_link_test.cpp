// The web link command: which addresses may be opened, and that nothing is opened without the
// user's yes in the shell's own question.
#include <gtest/gtest.h>

#include "bridge/admission.h"
#include "bridge/commands.h"
#include "bridge/web_link.h"
#include "result_text.h"

namespace folvo::bridge {
namespace {

using folvo::testing::body_of;
using folvo::testing::failure_of;

// Per the cases, the scheme is lower-cased ("HTTPS" gives "https") and percent escapes are kept.
// http and https need "//" and something after it, while mailto must not have "//". Every other
// scheme is refused, as are bare paths and host names.
TEST(BridgeLink, OnlyWebAndMailAddressesAreOpened) {
  struct Case {
    std::string uri;
    std::string address;  // empty: refused
  };
  // The cases also refuse spaces, control characters, a leading blank and a byte 0xff that is not
  // valid UTF-8. They refuse an embedded NUL, which is kept by giving the string's length (21),
  // and a 3020-character address.
  const Case cases[] = {
      {"https://example.org/a?b=1#c", "https://example.org/a?b=1#c"},
      {"http://example.org", "http://example.org"},
      {"HTTPS://example.org/", "https://example.org/"},
      {"https://example.org/acci%C3%B3n", "https://example.org/acci%C3%B3n"},
      {"mailto:ana@example.org", "mailto:ana@example.org"},
      {"https://", ""},
      {"http:example.org", ""},
      {"mailto://ana@example.org", ""},
      {"file:///etc/passwd", ""},
      {"FILE:///home/ana/.ssh/id_rsa", ""},
      {"javascript:alert(1)", ""},
      {"data:text/html,<script>alert(1)</script>", ""},
      {"folvopdf://app/editor/", ""},
      {"ipc://localhost/fs.read_file", ""},
      {"ftp://example.org/", ""},
      {"smb://server/share", ""},
      {"steam://run/1", ""},
      {"x-scheme-handler:open", ""},
      {"/etc/passwd", ""},
      {"example.org", ""},
      {"", ""},
      {"https://example.org/ a", ""},
      {"https://example.org/\na", ""},
      {" https://example.org/", ""},
      {std::string("https://example.org/\0", 21), ""},
      {"https://example.org/\xff", ""},
      {"https://example.org/" + std::string(3000, 'a'), ""},
  };
  for (const auto& c : cases) {
    const auto address = web_link_address(c.uri);
    EXPECT_EQ(address ? *address : std::string(), c.address) << c.uri << " " << failure_of(address);
  }
}

// The presenter records each address it is asked about and answers at once with `yes`; a plain
// dialog gets no answer (nullopt).
class LinkPresenter : public DialogPresenter {
 public:
  bool yes = false;
  std::vector<std::string> asked;
  void show(const DialogRequest&, std::function<void(DialogAnswer)> answered) override { answered(std::nullopt); }
  void confirm_and_open_link(const std::string& address, std::function<void(bool)> answered) override {
    asked.push_back(address);
    answered(yes);
  }
};

// The link command answers later through a callback. The presenters here call back before
// run_later returns, so `reply` is set by then. Had no callback come, the "no answer" failure
// would stay.
Result<Reply> run_link(Facilities& facilities, std::string body) {
  const Call call{std::string(commands::kOpenLink), "application/json", std::move(body), {}};
  EXPECT_TRUE(facilities.answers_later(call.command));
  Result<Reply> reply = Failure{"no answer"};
  facilities.run_later(call, [&](Result<Reply> r) { reply = std::move(r); });
  return reply;
}

TEST(BridgeLink, TheUserIsAskedWithTheAddressAndOnlyAYesOpens) {
  LinkPresenter presenter;
  Facilities facilities;
  facilities.register_dialogs(presenter);

  // The address is opened only on a yes: a no gives "false" and a yes gives "true".
  EXPECT_EQ(body_of(run_link(facilities, R"({"url":"https://example.org/informe"})")), "false");
  presenter.yes = true;
  EXPECT_EQ(body_of(run_link(facilities, R"({"url":"mailto:ana@example.org"})")), "true");
  EXPECT_EQ(presenter.asked, (std::vector<std::string>{"https://example.org/informe", "mailto:ana@example.org"}));

  // A refused address or bad arguments never reach the question.
  const std::vector<std::string> refused = {
      "{\"url\":\"file:///etc/passwd\"}", "{\"url\":\"javascript:alert(1)\"}", "{\"url\":7}", "{}", "not json", ""};
  for (const auto& body : refused) EXPECT_FALSE(run_link(facilities, body)) << body;
  // None of the refused bodies reached the presenter: only the two earlier questions were asked.
  EXPECT_EQ(presenter.asked.size(), 2u);
}

// Silent overrides only show, so confirm_and_open_link falls to DialogPresenter's own version,
// which the test expects to come to "false".
TEST(BridgeLink, APresenterThatCannotAskOpensNothing) {
  struct Silent : DialogPresenter {
    void show(const DialogRequest&, std::function<void(DialogAnswer)> answered) override { answered(std::nullopt); }
  } silent;
  Facilities facilities;
  facilities.register_dialogs(silent);
  EXPECT_EQ(body_of(run_link(facilities, R"({"url":"https://example.org/"})")), "false");
}

TEST(BridgeLink, TheCommandIsAdmittedForTheEditor) { EXPECT_TRUE(is_allowed_command(commands::kOpenLink)); }

}  // namespace
}  // namespace folvo::bridge
