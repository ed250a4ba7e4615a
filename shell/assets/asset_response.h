// The app protocol's answer to one request, computed without touching the web view so that it
// can run on a worker thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace folvo::assets {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;
};

// The request path of a full app-protocol URL, query and fragment cut off: empty for the origin
// itself, nothing when the URL is not of the app origin (scheme and host compared exactly; a
// port, a user or a longer host name make another origin).
std::optional<std::string_view> request_path_of(std::string_view url);

// Every answer carries "X-Content-Type-Options: nosniff" and a policy (asset_policy). A URL of
// another origin is refused with 403.
AssetResponse answer_request(std::string_view url, const AssetTable& table, std::string_view configured_policy);

}  // namespace folvo::assets
