/*
 * Computes the web view's data directory from XDG_DATA_HOME, when it is absolute, or else from the
 * home folder, and creates it.
 */
#include "data_directory.h"

#include <glib.h>

#include <cerrno>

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

Result<void> create_directory_with_parents(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0777) != 0) {
    // errno is read at once, before building the message could change it.
    const int error = errno;
    return Failure{"cannot create data directory " + path + ": " + g_strerror(error), error};
  }
  return {};
}

}  // namespace folvo
