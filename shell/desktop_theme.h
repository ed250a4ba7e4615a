// Follows the desktop's light or dark preference through the settings portal, when the desktop
// offers one; without a portal (or a session bus) the toolkit's default stays.
#pragma once

#include <cstdint>

namespace folvo {

// The portal's "color-scheme" value: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr bool prefers_dark(std::uint32_t color_scheme) { return color_scheme == 1; }

void follow_desktop_color_scheme();

}  // namespace folvo
