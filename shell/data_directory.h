// Where the web view keeps its persistent data: a folder named after the application identifier
// in the user's local data directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace folvo {

// `xdg_data_home` is the value of XDG_DATA_HOME (nothing when unset); a relative or empty value
// is ignored, as the base-directory rules say.
std::string data_directory_for(std::optional<std::string_view> xdg_data_home, std::string_view home,
                               std::string_view identifier);

// Creates `path` with all missing parents (rights 0777 reduced by the file-creation mask).
Result<void> create_directory_with_parents(const std::string& path);

}  // namespace folvo
