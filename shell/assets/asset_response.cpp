/*
 * Turns an app-protocol URL into a complete answer: request_path_of checks the origin and extracts
 * the path, resolve_asset maps it to a table entry, and answer_request attaches the recorded media
 * type and a per-asset policy. Failures become inert plain-text answers built by text_answer.
 */
#include "assets/asset_response.h"

#include "assets/app_origin.h"
#include "assets/page_policy.h"
#include "assets/path_resolution.h"

namespace folvo::assets {

std::optional<std::string_view> request_path_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(kAppOrigin)) return std::nullopt;
  const std::string_view rest = url.substr(kAppOrigin.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  return rest;
}

namespace {

// Nothing in a plain-text answer is to run, whatever asks for it.
constexpr std::string_view kInertPolicy = "default-src 'none'; frame-ancestors 'none'; sandbox";

AssetResponse text_answer(int status, std::string body) {
  AssetResponse response;
  response.status = status;
  response.content_type = "text/plain";
  response.headers = {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
                      {"Content-Type", response.content_type},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Content-Security-Policy", std::string(kInertPolicy)}};
  response.body = std::move(body);
  return response;
}

}  // namespace

AssetResponse answer_request(std::string_view url, const AssetTable& table, std::string_view configured_policy) {
  const auto path = request_path_of(url);
  if (!path) return text_answer(403, "not the app origin: " + std::string(url.substr(0, url.find_first_of("?#"))));
  auto resolved = resolve_asset(*path, [&table](std::string_view key) { return table.lookup(key); });
  // A resolution failure answers 500 with its message as the body.
  if (!resolved) return text_answer(500, std::move(resolved).failure().message);
  AssetResponse response;
  // Type and hashes follow the key the resolution settled on, not the raw request path; the status
  // stays at the default 200.
  const std::string_view key = resolved->key;
  response.content_type = std::string(table.media_type_of(key));
  response.headers = {
      {"Access-Control-Allow-Origin", std::string(kAppOrigin)},
      {"Content-Type", response.content_type},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", asset_policy(key, response.content_type, configured_policy, table.hashes_for(key))}};
  response.body = std::move(resolved->content);
  return response;
}

}  // namespace folvo::assets
