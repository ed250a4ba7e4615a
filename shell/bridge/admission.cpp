/*
 * Decides whether a bridge call is admitted. admit_caller checks the key, the page's origin, the
 * Origin header and the window label, stopping at the first failure. admit_call adds the command
 * allow-list on top. origin_of and keys_match are the helpers these checks rely on.
 */
#include "bridge/admission.h"

#include <algorithm>
#include <array>

#include "assets/app_origin.h"
#include "identity.h"

namespace folvo::bridge {
namespace {

// The permission rules: the window they apply to and the commands they allow there, for pages
// of the app origin only.
constexpr std::string_view kAllowedWindow = main_window::kLabel;
constexpr std::array<std::string_view, 9> kAllowedCommands = {
    commands::kDialogOpen, commands::kDialogSave, commands::kReadFile,  commands::kWriteFile, commands::kRepairPdf,
    commands::kOpenLink,   commands::kPrintPdf,   commands::kFontMatch, commands::kFontRead};

}  // namespace

std::string origin_of(std::string_view uri) {
  const auto colon = uri.find(':');
  // The scheme must be non-empty and followed directly by "://".
  if (colon == std::string_view::npos || colon == 0 || uri.substr(colon, 3) != "://") return {};
  const auto host_start = colon + 3;
  const auto host_end = uri.find_first_of("/?#", host_start);
  std::string origin(uri.substr(0, host_end == std::string_view::npos ? uri.size() : host_end));
  // Nothing between "://" and the path means there is no host, and so no origin.
  if (origin.size() == host_start) return {};
  // user-info makes the authority ambiguous: treat it as no origin.
  if (origin.find('@', host_start) != std::string::npos) return {};
  // Only ASCII letters are lower-cased.
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return origin;
}

bool keys_match(std::string_view presented, std::string_view expected) {
  // A length mismatch marks a difference at once. The loop still runs over the whole of
  // `expected`, padding `presented` with zero bytes.
  unsigned char difference = presented.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    difference |= static_cast<unsigned char>(p ^ static_cast<unsigned char>(expected[i]));
  }
  // An empty expected key matches nothing, so no call is admitted before a key is set.
  return difference == 0 && !expected.empty();
}

bool is_allowed_command(std::string_view command) {
  return std::find(kAllowedCommands.begin(), kAllowedCommands.end(), command) != kAllowedCommands.end();
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Result<void> admit_caller(const Caller& caller, std::string_view expected_key, std::string_view command) {
  if (!keys_match(caller.presented_key, expected_key)) return Failure{"invalid invoke key"};
  // origin_of always returns lower case, so this compares equal only with a lower-case kAppOrigin.
  if (origin_of(caller.page_uri) != assets::kAppOrigin) return Failure{not_allowed_text(command)};
  // A frame of another origin inside an app page shares the view's address: its Origin tells.
  if (!caller.origin_header.empty() && caller.origin_header != assets::kAppOrigin) {
    return Failure{not_allowed_text(command)};
  }
  if (caller.window_label != kAllowedWindow) return Failure{not_allowed_text(command)};
  return {};
}

Result<void> admit_call(const Caller& caller, std::string_view expected_key, std::string_view command) {
  if (auto admitted = admit_caller(caller, expected_key, command); !admitted) return admitted;
  if (!is_allowed_command(command)) return Failure{not_allowed_text(command)};
  return {};
}

}  // namespace folvo::bridge
