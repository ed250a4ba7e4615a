// The window icon as raw pixels, generated at build time from icons/32x32.png.
#pragma once

#include <array>

namespace folvo {
extern const std::array<unsigned char, 32 * 32 * 4> kWindowIconRgba;
}
