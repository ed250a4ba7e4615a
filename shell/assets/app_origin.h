// The origin every asset is served under. Scheme and host must stay the same on every run:
// the page's local database and local storage belong to this origin.
#pragma once

#include <string_view>

namespace folvo::assets {
inline constexpr std::string_view kAppScheme = "folvopdf";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "folvopdf://app";
}  // namespace folvo::assets
