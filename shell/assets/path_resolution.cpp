/*
 * Turns a request path into an asset key. candidate_for normalises the path. resolve_asset then
 * asks the lookup for four keys in turn, logging each fallback, and returns the first one found,
 * together with its candidate.
 */
#include "assets/path_resolution.h"

#include <glib.h>

#include "text_codec.h"

namespace folvo::assets {

std::string candidate_for(std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string decoded = to_valid_utf8(percent_decode(request_path));
  if (decoded.empty()) return "index.html";
  // The first character is dropped whatever it is, so "/editor/" becomes "editor".
  return decoded.substr(1);
}

Result<ResolvedAsset> resolve_asset(std::string_view request_path, const AssetLookup& lookup) {
  std::string p = candidate_for(request_path);
  const std::string keys[] = {"/" + p, "/" + p + ".html", "/" + p + "/index.html", "/index.html"};
  const char* fallbacks[] = {nullptr, "%s.html", "%s/index.html", "index.html"};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    if (i > 0) {
      // The last pattern has no "%s", so `p` is ignored there.
      g_autofree gchar* target = g_strdup_printf(fallbacks[i], p.c_str());
      g_debug("Asset `%s` not found; fallback to %s", p.c_str(), target);
    }
    if (auto content = lookup(keys[i])) {
      return ResolvedAsset{std::move(p), keys[i], std::move(*content)};
    }
  }
  return Failure{"asset not found: " + p};
}

}  // namespace folvo::assets
