#include "text_codec.h"

#include <glib.h>

#include <functional>

namespace folvo {
namespace {

bool is_hex(char c) { return g_ascii_isxdigit(c); }

// Calls `run` on each stretch between NUL characters, and `nul` for each NUL. GLib's UTF-8 checks
// stop at a NUL, which is a valid character.
void split_at_nul(std::string_view bytes, const std::function<void(std::string_view)>& run,
                  const std::function<void()>& nul) {
  for (;;) {
    const auto at = bytes.find('\0');
    run(bytes.substr(0, at));
    if (at == std::string_view::npos) return;
    nul();
    bytes.remove_prefix(at + 1);
  }
}

}  // namespace

std::string percent_decode(std::string_view text) {
  // A "%" that starts no escape stands for itself: escaped as "%25" first, GLib decodes the rest.
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    escaped += text[i];
    if (text[i] == '%' && !(i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]))) escaped += "25";
  }
  g_autoptr(GBytes) decoded =
      g_uri_unescape_bytes(escaped.data(), static_cast<gssize>(escaped.size()), nullptr, nullptr);
  if (!decoded) return std::string(text);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(decoded, &size));
  return std::string(data ? data : "", size);
}

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  split_at_nul(
      bytes, [&](std::string_view run) { valid = valid && g_utf8_validate_len(run.data(), run.size(), nullptr); },
      [] {});
  return valid;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  split_at_nul(
      bytes,
      [&](std::string_view run) {
        g_autofree gchar* valid = g_utf8_make_valid(run.data(), static_cast<gssize>(run.size()));
        out += valid;
      },
      [&] { out += '\0'; });
  return out;
}

}  // namespace folvo
