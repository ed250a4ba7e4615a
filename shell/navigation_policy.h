// Where the main window's web view may go. The view shows the app and nothing else: every
// navigation that would leave the app origin is refused, and a link to a web page the user
// clicks opens in the user's browser instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace folvo::navigation {

enum class Kind {
  kLinkClicked,
  kFormSubmitted,
  kBackForward,
  kReload,
  kFormResubmitted,
  kOther,  // the program's own loads, script, redirects, dropped links
};

struct Request {
  std::string_view url;
  Kind kind = Kind::kOther;
  bool new_window = false;     // a link or script asking for another window
  bool user_gesture = false;   // started by a click or key press of the user
  bool middle_button = false;  // a link clicked with the middle button: a request for a new window
};

enum class Verdict {
  kAllow,          // the view goes there
  kRefuse,         // the view stays where it is
  kOpenInBrowser,  // the view stays; the desktop opens the URL in the user's browser
};

// True for a URL of the app origin: the app scheme, "://", exactly the app host, then the end
// or a path, query or fragment. Upper case, a port, a user name or a longer host is another origin.
bool is_app_url(std::string_view url);

// True for the address of the editor page: the app origin with the path "/editor/", "/editor" or
// "/editor/index.html", whatever its query and fragment.
bool is_editor_address(std::string_view url);

// True for an absolute "http:" or "https:" URL with a host.
bool is_web_url(std::string_view url);

// The main rule: a navigation within the app origin goes ahead (history and reloads too: every
// entry of the history is of the app); nothing ever opens a second window; a web link the user
// clicked (also with the middle button, or one that asks for a new window) goes to the user's
// browser; anything else that would leave the app is refused, also a web address that script,
// a form, a refresh or a drop asks for.
Verdict decide(const Request& request);

// The address that brings the editor back after the web process died while showing `last_url`:
// the editor with the stored document's "doc" parameter when the view was on the editor with
// one, else the bare editor.
std::string recovery_address(std::string_view last_url);

// Counts the abnormal ends of the web process: the third within a minute is a crash loop, after
// which bringing the editor back again would only spin.
class CrashCounter {
 public:
  static constexpr std::size_t kLoopCount = 3;
  static constexpr std::int64_t kWindowMs = 60'000;
  enum class Outcome { kRecover, kLoop };

  // One more end of the process at `now_ms` (a monotonic clock).
  Outcome record(std::int64_t now_ms);

 private:
  std::deque<std::int64_t> times_;
};

}  // namespace folvo::navigation
