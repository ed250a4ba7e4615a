/*
 * Reads the boot id from the kernel's file and strips surrounding blanks. A missing or unreadable
 * file gives an empty string.
 */
#include "boot_id.h"

#include <glib.h>

namespace folvo::boot {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text that is all blanks gives an empty view.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string current_id() {
  g_autofree gchar* contents = nullptr;
  if (!g_file_get_contents(std::string(kBootIdFile).c_str(), &contents, nullptr, nullptr)) return {};
  return std::string(trimmed(contents));
}

}  // namespace folvo::boot
