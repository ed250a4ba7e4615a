/*
 * Sorts URLs and decides where the main web view may go. is_app_url and is_web_url test an
 * address's prefix, and decide combines them with the request's kind, gesture and window flags.
 * recovery_address rebuilds the editor address, keeping only its doc parameter, and CrashCounter
 * keeps a sliding window of crash times.
 */
#include "navigation_policy.h"

#include <glib.h>

#include "assets/app_origin.h"
#include "identity.h"
#include "text_codec.h"

namespace folvo::navigation {
namespace {

// Only text is folded, and only for ASCII letters, so lower_prefix must already be lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// The value of the "doc" parameter in a query ("a=1&doc=x"), still percent-encoded.
std::string_view doc_parameter(std::string_view query) {
  std::size_t start = 0;
  // The first doc= pair wins, so "a=1&doc=x&doc=y" gives "x". A query ending in '&' ends the loop
  // on an empty pair.
  while (start <= query.size()) {
    const auto end = query.find('&', start);
    const auto pair = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (pair.starts_with("doc=")) return pair.substr(4);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

}  // namespace

bool is_app_url(std::string_view url) {
  if (!url.starts_with(assets::kAppOrigin)) return false;
  const std::string_view rest = url.substr(assets::kAppOrigin.size());
  // Testing the character after the origin rejects a longer host or a port, such as the origin
  // followed by ":8080".
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_editor_address(std::string_view url) {
  if (!is_app_url(url)) return false;
  std::string_view path = url.substr(assets::kAppOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  return path == "/editor/" || path == "/editor" || path == "/editor/index.html";
}

bool is_web_url(std::string_view url) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (starts_with_ignoring_case(url, scheme)) {
      const auto host = url.substr(scheme.size());
      return !host.empty() && host.front() != '/' && host.front() != '?' && host.front() != '#';
    }
  }
  return false;
}

Verdict decide(const Request& request) {
  const bool new_window = request.new_window || request.middle_button;
  const bool web_link =
      is_web_url(request.url) && request.user_gesture && (request.kind == Kind::kLinkClicked || new_window);
  if (new_window) return web_link ? Verdict::kOpenInBrowser : Verdict::kRefuse;
  if (is_app_url(request.url)) return Verdict::kAllow;
  return web_link ? Verdict::kOpenInBrowser : Verdict::kRefuse;
}

std::string recovery_address(std::string_view last_url) {
  std::string address = std::string(assets::kAppOrigin) + std::string(main_window::kContentPath);
  if (!is_editor_address(last_url)) return address;
  std::string_view rest = last_url.substr(assets::kAppOrigin.size());
  // The fragment is cut before the '?' is searched for, so a '?' inside the fragment is never
  // taken as the query.
  rest = rest.substr(0, rest.find('#'));
  const auto question = rest.find('?');
  if (question == std::string_view::npos) return address;
  const std::string_view doc = doc_parameter(rest.substr(question + 1));
  if (doc.empty()) return address;
  // Keep the identifier as it was written, but nothing that could end the parameter early.
  const std::string decoded = percent_decode(doc);
  g_autofree gchar* encoded = g_uri_escape_string(decoded.c_str(), nullptr, FALSE);
  return address + "?doc=" + encoded;
}

CrashCounter::Outcome CrashCounter::record(std::int64_t now_ms) {
  while (!times_.empty() && now_ms - times_.front() >= kWindowMs) times_.pop_front();
  times_.push_back(now_ms);
  return times_.size() >= kLoopCount ? Outcome::kLoop : Outcome::kRecover;
}

}  // namespace folvo::navigation
