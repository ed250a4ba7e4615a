// The display's GL renderer, once asked (gl_renderer.h), kept for the rest of the boot in the
// user's cache directory, keyed by the kernel's boot id and the display asked: asking loads the
// GL driver, whose start (tens to over a hundred milliseconds of a software renderer's set-up)
// competes with the web view's own at every start. A renderer does not change under a running
// system's display; a new boot, another display or another kind of display asks again.
// No toolkit: GLib only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace folvo::renderer_cache {

// What a start learnt: the renderer's name, or nothing when none could be had (the program then
// draws on the CPU). A kept answer is one of these; no kept answer is std::nullopt around it.
using Renderer = std::optional<std::string>;

// The kept answer in `record` (the text of the cache file) for the boot `boot_id` and the
// display `display` (gl_renderer::Target, as display_key gives it); nothing for another boot or
// display, an empty boot id or a text that is not a record.
std::optional<Renderer> read_record(std::string_view record, std::string_view boot_id, std::string_view display);

// The text of the cache file for `renderer`, asked of `display` in the boot `boot_id`. Names are
// kept to one line of at most kLongestName bytes.
std::string make_record(std::string_view boot_id, std::string_view display, const Renderer& renderer);

inline constexpr std::size_t kLongestName = 256;

// The answer kept in `cache_file` for this boot and `display`, if any.
std::optional<Renderer> kept_answer(const std::string& cache_file, std::string_view display);

// Keeps `renderer` in `cache_file` for this boot and `display` (the folder is made if need be; a
// cache that cannot be written only costs the next start a question).
void keep_answer(const std::string& cache_file, std::string_view display, const Renderer& renderer);

}  // namespace folvo::renderer_cache
