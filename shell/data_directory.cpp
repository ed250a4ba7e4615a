#include "data_directory.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace folvo {

std::string data_directory_for(std::optional<std::string_view> xdg_data_home, std::string_view home,
                               std::string_view identifier) {
  std::string base;
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    base = std::string(*xdg_data_home);
  } else {
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + std::string(identifier);
}

std::optional<std::string> create_directory_with_parents(const std::string& path) {
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end != path.size() && path[end] != '/') continue;
    const std::string prefix = path.substr(0, end);
    if (::mkdir(prefix.c_str(), 0777) == 0 || errno == EEXIST) continue;
    return "cannot create data directory " + prefix + ": " + std::strerror(errno);
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return "cannot create data directory " + path + ": " + std::strerror(ENOTDIR);
  }
  return std::nullopt;
}

}  // namespace folvo
