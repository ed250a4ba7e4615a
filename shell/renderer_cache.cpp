#include "renderer_cache.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "boot_id.h"

namespace folvo::renderer_cache {
namespace {

constexpr std::string_view kBootField = "boot ";
constexpr std::string_view kDisplayField = "display ";
constexpr std::string_view kRendererField = "renderer ";
constexpr std::string_view kNoRenderer = "none";

// One line of the record with its field name taken off, or nothing when the line is not that
// field. `rest` moves past the line.
std::optional<std::string_view> field(std::string_view& rest, std::string_view name) {
  const auto end = rest.find('\n');
  const auto line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  if (!line.starts_with(name)) return std::nullopt;
  return line.substr(name.size());
}

// A name on one line: control characters become spaces, and it is cut to kLongestName bytes.
std::string one_line(std::string_view text) {
  std::string line(text.substr(0, kLongestName));
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return line;
}

}  // namespace

std::optional<Renderer> read_record(std::string_view record, std::string_view boot_id, std::string_view display) {
  boot_id = boot::trimmed(boot_id);
  if (boot_id.empty()) return std::nullopt;
  std::string_view rest = record;
  const auto boot = field(rest, kBootField);
  const auto shown = field(rest, kDisplayField);
  const auto renderer = field(rest, kRendererField);
  if (!boot || !shown || !renderer || *boot != boot_id || *shown != one_line(display)) return std::nullopt;
  if (!boot::trimmed(rest).empty()) return std::nullopt;
  if (*renderer == kNoRenderer) return Renderer{};
  // A name is kept behind a quote, so that a renderer called "none" stays a name.
  if (!renderer->starts_with('"') || renderer->size() < 2) return std::nullopt;
  return Renderer{std::string(renderer->substr(1))};
}

std::string make_record(std::string_view boot_id, std::string_view display, const Renderer& renderer) {
  std::string record;
  record += kBootField;
  record += boot::trimmed(boot_id);
  record += '\n';
  record += kDisplayField;
  record += one_line(display);
  record += '\n';
  record += kRendererField;
  if (renderer && !renderer->empty()) {
    record += '"';
    record += one_line(*renderer);
  } else {
    record += kNoRenderer;
  }
  record += '\n';
  return record;
}

std::optional<Renderer> kept_answer(const std::string& cache_file, std::string_view display) {
  const std::string boot_id = boot::current_id();
  if (boot_id.empty()) return std::nullopt;
  g_autofree gchar* record = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(cache_file.c_str(), &record, &length, nullptr)) return std::nullopt;
  return read_record(std::string_view(record, length), boot_id, display);
}

void keep_answer(const std::string& cache_file, std::string_view display, const Renderer& renderer) {
  const std::string boot_id = boot::current_id();
  if (boot_id.empty()) return;
  g_autofree gchar* folder = g_path_get_dirname(cache_file.c_str());
  g_mkdir_with_parents(folder, 0700);
  const std::string text = make_record(boot_id, display, renderer);
  g_file_set_contents(cache_file.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace folvo::renderer_cache
