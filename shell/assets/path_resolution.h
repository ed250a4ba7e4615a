// Maps a request path of the app protocol to an asset key, with the fallbacks that let folder
// addresses ("/editor/") and unknown paths reach a page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace folvo::assets {

struct ResolvedAsset {
  std::string candidate;  // decoded path without its leading "/" ("index.html" for an empty path)
  std::string key;        // the key that was found
  std::string content;    // its decompressed content
};

// Returns the content of a key, or nothing when the key is missing or unreadable.
using AssetLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The candidate `p` of a request path: one trailing "/" removed, percent-decoded (invalid UTF-8
// becomes U+FFFD), leading character dropped; "index.html" when nothing is left.
std::string candidate_for(std::string_view request_path);

// Tries "/p", "/p.html", "/p/index.html" and "/index.html", in this order; fails with
// "asset not found: {p}".
Result<ResolvedAsset> resolve_asset(std::string_view request_path, const AssetLookup& lookup);

}  // namespace folvo::assets
