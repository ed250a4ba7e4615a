/*
 * Checks a link before the shell offers to open it. Length, characters and UTF-8 are checked on
 * the raw text. Then GLib parses it, the lower-cased scheme must appear in kSchemes, and the host
 * must suit that scheme. The address is returned as g_uri_to_string rewrites it.
 * parse_link_arguments takes the "url" string from a call's JSON body and puts it through the same
 * checks.
 */
#include "bridge/web_link.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "bridge/json.h"

namespace folvo::bridge {
namespace {

// Longer addresses are refused: the dialog must show all of what would be opened.
constexpr std::size_t kLongestAddress = 2048;

constexpr std::array<std::string_view, 3> kSchemes = {"http", "https", "mailto"};

}  // namespace

Result<std::string> web_link_address(std::string_view uri) {
  const auto refused = [](std::string_view reason) { return Failure{"link refused: " + std::string(reason)}; };
  // The length is counted in bytes, not characters.
  if (uri.empty() || uri.size() > kLongestAddress) return refused("empty or too long");
  // Spaces and control characters are never part of an address a dialog can show faithfully.
  if (std::any_of(uri.begin(), uri.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return refused("it holds spaces or control characters");
  }
  const std::string text(uri);
  if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return refused("not UTF-8");
  g_autoptr(GError) error = nullptr;
  g_autoptr(GUri) parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!parsed) return refused(error->message);
  // The scheme is lower-cased first, so "HTTPS" is accepted like "https".
  g_autofree gchar* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
  if (std::find(kSchemes.begin(), kSchemes.end(), std::string_view(scheme)) == kSchemes.end()) {
    return refused(std::string("the scheme ") + scheme + " is not opened");
  }
  const std::string_view kind(scheme);
  const char* host = g_uri_get_host(parsed);
  if (kind != "mailto" && (!host || *host == '\0')) return refused("a web address needs a host");
  if (kind == "mailto" && host) return refused("a mail address has no host part");
  g_autofree gchar* written = g_uri_to_string(parsed);
  return std::string(written);
}

Result<std::string> parse_link_arguments(const Call& call) {
  // An empty body is read as {}, so it fails with the same message as a missing url. That message
  // also covers a body that is not an object and a url that is not a string.
  const auto args = parse_json(call.body.empty() ? std::string_view("{}") : std::string_view(call.body));
  const JsonValue* url = args && args->as_object() ? args->member("url") : nullptr;
  if (!url || !url->as_string()) return Failure{invalid_args_text("url", call.command, "expected a string")};
  return web_link_address(*url->as_string());
}

}  // namespace folvo::bridge
