// Request paths and percent-decoding: the app protocol's path resolution, the bridge's request
// targets and admission checks, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "assets/path_resolution.h"
#include "bridge/admission.h"
#include "bridge/transport.h"
#include "text_codec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const std::map<std::string, std::string, std::less<>>& assets() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"/index.html", "root"},           {"/editor/index.html", "editor"}, {"/es.html", "es"},
      {"/assets/app.1a2b.js", "script"}, {"/view", "descriptor"},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string decoded = folvo::percent_decode(text);
  check(decoded.size() <= text.size());
  const std::string valid = folvo::to_valid_utf8(decoded);
  check(folvo::is_valid_utf8(valid));
  if (folvo::is_valid_utf8(decoded)) check(valid == decoded);

  // The app protocol, whose request paths start with "/" (or are empty): a candidate is always
  // UTF-8; an answer names a key that exists.
  const std::string request_path = "/" + std::string(text);
  check(folvo::is_valid_utf8(folvo::assets::candidate_for(request_path)));
  check(folvo::is_valid_utf8(folvo::assets::candidate_for("")));
  const auto lookup = [](std::string_view key) -> std::optional<std::string> {
    const auto found = assets().find(key);
    if (found == assets().end()) return std::nullopt;
    return found->second;
  };
  if (const auto resolved = folvo::assets::resolve_asset(request_path, lookup)) {
    const auto found = assets().find(resolved->key);
    check(found != assets().end() && found->second == resolved->content);
  }

  // The bridge: request targets, and admission of a call from a page at this address.
  if (const auto target = folvo::bridge::parse_target(text)) {
    if (const auto* command = std::get_if<folvo::bridge::CommandTarget>(&*target)) {
      check(!command->command.empty() && folvo::is_valid_utf8(command->command));
    }
  }
  const std::string origin = folvo::bridge::origin_of(text);
  check(origin.empty() || origin.find("://") != std::string::npos);
  const folvo::bridge::Caller caller{"k", text, "", "main"};
  if (folvo::bridge::admit_call(caller, "k", "fs.read_file")) check(origin == "folvopdf://app");
  return 0;
}
