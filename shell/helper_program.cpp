/*
 * Finds the helper executable. candidates derives two paths from a program path: the kName file in
 * the program's folder, and the installed path resolved against that folder. program reads the
 * running binary's path and returns the first candidate that is executable.
 */
#include "helper_program.h"

#include <glib.h>

// Where the installed helper is, from the installed program's folder.
#ifndef FOLVO_HELPER_RELATIVE_PATH
#define FOLVO_HELPER_RELATIVE_PATH "../libexec/folvopdf/folvopdf-helper"
#endif

namespace folvo::helper {

std::vector<std::string> candidates(std::string_view program_path, std::string_view installed_relative) {
  const std::string path(program_path);
  g_autofree gchar* folder = g_path_get_dirname(path.c_str());
  const std::string name(kName);
  g_autofree gchar* beside = g_build_filename(folder, name.c_str(), nullptr);
  const std::string relative(installed_relative);
  // For example, /usr/bin/folvopdf gives /usr/bin/folvopdf-helper and then
  // /usr/libexec/folvopdf/folvopdf-helper.
  g_autofree gchar* installed = g_canonicalize_filename(relative.c_str(), folder);
  return {beside, installed};
}

std::string program() {
  g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  // If the link cannot be read, /proc/self/exe itself is used, so both candidates count from
  // /proc/self.
  const auto found = candidates(self ? self : "/proc/self/exe", FOLVO_HELPER_RELATIVE_PATH);
  for (const auto& candidate : found) {
    if (g_file_test(candidate.c_str(), G_FILE_TEST_IS_EXECUTABLE)) return candidate;
  }
  return found.back();
}

}  // namespace folvo::helper
