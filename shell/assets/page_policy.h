// The content security policy of one HTML page: the configured policy with the page's script
// hashes appended to "script-src".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folvo::assets {

std::string page_policy(std::string_view configured, const std::vector<std::string_view>& script_hashes);

}  // namespace folvo::assets
