// The content security policy of one HTML page: the configured policy with the page's script
// hashes appended to "script-src".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folvo::assets {

std::string page_policy(std::string_view configured, const std::vector<std::string_view>& script_hashes);

// The key of the one page that may not hold frames of any kind.
inline constexpr std::string_view kEditorPageKey = "/editor/index.html";

// The policy sent with any asset. A page ("….html") gets its page policy, plugins off, forms
// posted only to the app, and framing by nothing but the app's own pages; the editor page may
// neither be framed nor hold frames. A script gets the configured policy, which a worker started
// from it keeps to. Anything else is data: rendered on its own it may load and run nothing.
std::string asset_policy(std::string_view key, std::string_view media_type, std::string_view configured,
                         const std::vector<std::string_view>& script_hashes);

}  // namespace folvo::assets
