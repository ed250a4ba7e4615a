// Everything the shell needs before its window exists, built once at start-up.
#pragma once

#include <span>
#include <string>

#include "assets/asset_table.h"

namespace folvo {

struct AppContext {
  const assets::AssetTable* assets = nullptr;
  std::string content_security_policy;
  std::span<const unsigned char> window_icon_rgba;  // 32 × 32, RGBA, rows top to bottom
};

// Throws std::runtime_error when the compiled-in configuration is unusable.
AppContext build_app_context();

}  // namespace folvo
