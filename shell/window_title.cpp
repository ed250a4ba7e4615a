/*
 * Turns a page title into a window title of at most kLongestTitle characters without control
 * characters, falling back to main_window::kTitle when the title is unusable or blank.
 */
#include "window_title.h"

#include <glib.h>

#include "identity.h"

namespace folvo::window_title {
namespace {

constexpr glong kLongestTitle = 200;  // characters

}  // namespace

std::string for_page_title(std::string_view page_title) {
  const std::string fixed(main_window::kTitle);
  std::string text(page_title);
  if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return fixed;
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  g_autofree gchar* trimmed = g_strstrip(g_strdup(text.c_str()));
  if (*trimmed == '\0') return fixed;
  // Over the limit, 199 characters plus "…" are kept, so a 250-character title becomes exactly 200
  // characters.
  if (g_utf8_strlen(trimmed, -1) <= kLongestTitle) return trimmed;
  g_autofree gchar* cut = g_utf8_substring(trimmed, 0, kLongestTitle - 1);
  return std::string(cut) + "…";
}

}  // namespace folvo::window_title
