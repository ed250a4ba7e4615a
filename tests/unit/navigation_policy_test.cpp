// Where the main view may go, what brings the editor back after a crash, and when recovering
// would only loop.
#include <gtest/gtest.h>

#include "navigation_policy.h"

namespace folvo::navigation {
namespace {

TEST(NavigationPolicy, TheViewStaysOnTheAppOrigin) {
  const struct {
    Request request;
    Verdict expected;
  } cases[] = {
      // Within the app: the editor, the site, the root page, history and reloads.
      {{"folvopdf://app/editor/?doc=1", Kind::kOther}, Verdict::kAllow},
      {{"folvopdf://app/es/", Kind::kLinkClicked, false, true}, Verdict::kAllow},
      {{"folvopdf://app", Kind::kOther}, Verdict::kAllow},
      {{"folvopdf://app?x", Kind::kOther}, Verdict::kAllow},
      {{"folvopdf://app/en/", Kind::kBackForward}, Verdict::kAllow},
      {{"folvopdf://app/editor/", Kind::kReload}, Verdict::kAllow},
      {{"folvopdf://app/editor/", Kind::kFormSubmitted}, Verdict::kAllow},
      // Look-alikes of the app origin.
      {{"folvopdf://app.editor/editor/", Kind::kOther}, Verdict::kRefuse},
      {{"folvopdf://APP/editor/", Kind::kOther}, Verdict::kRefuse},
      {{"FOLVOPDF://app/editor/", Kind::kOther}, Verdict::kRefuse},
      {{"folvopdf://app:1/editor/", Kind::kOther}, Verdict::kRefuse},
      {{"folvopdf://x@app/editor/", Kind::kOther}, Verdict::kRefuse},
      {{"folvopdf://appx/", Kind::kLinkClicked, false, true}, Verdict::kRefuse},
      // Other schemes, by script, refresh, drop or click.
      {{"file:///etc/passwd", Kind::kOther}, Verdict::kRefuse},
      {{"file:///home/u/a.pdf", Kind::kLinkClicked, false, true}, Verdict::kRefuse},
      {{"about:blank", Kind::kOther}, Verdict::kRefuse},
      {{"blob:folvopdf://app/0b5d", Kind::kOther}, Verdict::kRefuse},
      {{"data:text/html,<p>x", Kind::kOther}, Verdict::kRefuse},
      {{"javascript:alert(1)", Kind::kLinkClicked, false, true}, Verdict::kRefuse},
      {{"ipc://localhost/dialog.open", Kind::kOther}, Verdict::kRefuse},
      {{"", Kind::kOther}, Verdict::kRefuse},
      // Web addresses: only a link the user clicked goes to the browser.
      {{"https://example.com/", Kind::kLinkClicked, false, true}, Verdict::kOpenInBrowser},
      {{"HTTP://example.com/x", Kind::kLinkClicked, false, true}, Verdict::kOpenInBrowser},
      {{"https://example.com/", Kind::kLinkClicked, false, false}, Verdict::kRefuse},
      {{"http://127.0.0.1:9/", Kind::kOther, false, true}, Verdict::kRefuse},
      {{"http://127.0.0.1:9/", Kind::kOther}, Verdict::kRefuse},
      {{"https://example.com/", Kind::kFormSubmitted, false, true}, Verdict::kRefuse},
      {{"https://example.com/", Kind::kFormResubmitted}, Verdict::kRefuse},
      {{"https:///nohost", Kind::kLinkClicked, false, true}, Verdict::kRefuse},
      // New windows: never; a clicked web link (middle button, target=_blank) goes to the browser.
      {{"https://example.com/", Kind::kLinkClicked, true, true}, Verdict::kOpenInBrowser},
      {{"https://example.com/", Kind::kOther, true, true}, Verdict::kOpenInBrowser},
      {{"https://example.com/", Kind::kOther, true, false}, Verdict::kRefuse},
      {{"folvopdf://app/es/", Kind::kLinkClicked, true, true}, Verdict::kRefuse},
      {{"about:blank", Kind::kOther, true, true}, Verdict::kRefuse},
      // The middle button asks for a new window even where the view would go itself.
      {{"folvopdf://app/es/", Kind::kLinkClicked, false, true, true}, Verdict::kRefuse},
      {{"https://example.com/", Kind::kLinkClicked, false, true, true}, Verdict::kOpenInBrowser},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.request), c.expected)
        << c.request.url << " kind " << static_cast<int>(c.request.kind) << " new window " << c.request.new_window
        << " gesture " << c.request.user_gesture;
  }
}

TEST(NavigationPolicy, RecoveryReturnsToTheEditorWithItsStoredDocument) {
  const std::pair<const char*, const char*> cases[] = {
      {"folvopdf://app/editor/?doc=3f2a-11", "folvopdf://app/editor/?doc=3f2a-11"},
      {"folvopdf://app/editor/?v=2&doc=3f2a&x=1#top", "folvopdf://app/editor/?doc=3f2a"},
      {"folvopdf://app/editor/index.html?doc=a%20b", "folvopdf://app/editor/?doc=a%20b"},
      // Nothing that could add a parameter or a fragment of its own.
      {"folvopdf://app/editor/?doc=a%26doc%3Db%23c", "folvopdf://app/editor/?doc=a%26doc%3Db%23c"},
      {"folvopdf://app/editor/?doc=", "folvopdf://app/editor/"},
      {"folvopdf://app/editor/", "folvopdf://app/editor/"},
      {"folvopdf://app/es/?doc=1", "folvopdf://app/editor/"},
      {"folvopdf://app/editorial/?doc=1", "folvopdf://app/editor/"},
      {"folvopdf://app.x/editor/?doc=1", "folvopdf://app/editor/"},
      {"", "folvopdf://app/editor/"},
  };
  for (const auto& [last, expected] : cases) EXPECT_EQ(recovery_address(last), expected) << last;
}

TEST(NavigationPolicy, TheEditorAddress) {
  const std::pair<const char*, bool> cases[] = {
      {"folvopdf://app/editor/", true},
      {"folvopdf://app/editor", true},
      {"folvopdf://app/editor/index.html?doc=1#x", true},
      {"folvopdf://app/editor?doc=1", true},
      {"folvopdf://app/editor/#top", true},
      {"folvopdf://app/editorial/", false},
      {"folvopdf://app/editor/other.html", false},
      {"folvopdf://app/es/", false},
      {"folvopdf://app.x/editor/", false},
      {"folvopdf://APP/editor/", false},
      {"https://app/editor/", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_editor_address(url), expected) << url;
}

TEST(NavigationPolicy, TheThirdCrashWithinAMinuteIsALoop) {
  using Outcome = CrashCounter::Outcome;
  CrashCounter spread;
  EXPECT_EQ(spread.record(0), Outcome::kRecover);
  EXPECT_EQ(spread.record(30'000), Outcome::kRecover);
  EXPECT_EQ(spread.record(60'000), Outcome::kRecover);  // the first has left the minute
  EXPECT_EQ(spread.record(89'999), Outcome::kLoop);

  CrashCounter quick;
  EXPECT_EQ(quick.record(1'000), Outcome::kRecover);
  EXPECT_EQ(quick.record(1'001), Outcome::kRecover);
  EXPECT_EQ(quick.record(1'002), Outcome::kLoop);
}

}  // namespace
}  // namespace folvo::navigation
