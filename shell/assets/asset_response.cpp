#include "assets/asset_response.h"

#include "assets/app_origin.h"
#include "assets/media_type.h"
#include "assets/page_policy.h"
#include "assets/path_resolution.h"

namespace folvo::assets {

std::string_view request_path_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::string origin = std::string(kAppScheme) + "://" + std::string(kAppHost);
  if (url.size() > origin.size() && url.substr(0, origin.size()) == origin) {
    return url.substr(origin.size());
  }
  return {};
}

AssetResponse answer_request(std::string_view url, const AssetTable& table,
                             std::string_view configured_policy) {
  AssetResponse response;
  std::string error;
  auto resolved = resolve_asset(
      request_path_of(url), [&table](std::string_view key) { return table.lookup(key); }, &error);
  if (!resolved) {
    response.status = 500;
    response.content_type = "text/plain";
    response.headers = {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
                        {"Content-Type", response.content_type}};
    response.body = std::move(error);
    return response;
  }
  response.content_type = std::string(media_type(resolved->candidate, resolved->content));
  response.headers = {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
                      {"Content-Type", response.content_type}};
  const std::string_view key = resolved->key;
  if (key.size() >= 5 && key.substr(key.size() - 5) == ".html") {
    response.headers.emplace_back("Content-Security-Policy",
                                  page_policy(configured_policy, table.hashes_for(key)));
  }
  response.body = std::move(resolved->content);
  return response;
}

}  // namespace folvo::assets
