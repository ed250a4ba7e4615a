// The kernel's id of the current boot, a new random one at every boot: what answers kept for the
// rest of a boot (sandbox_check.h, renderer_cache.h) are keyed by. No toolkit: GLib only.
#pragma once

#include <string>
#include <string_view>

namespace folvo::boot {

// Where the kernel names the current boot.
inline constexpr std::string_view kBootIdFile = "/proc/sys/kernel/random/boot_id";

// `text` without the blanks and line ends around it.
std::string_view trimmed(std::string_view text);

// The current boot's id, or nothing where the system does not tell it.
std::string current_id();

}  // namespace folvo::boot
