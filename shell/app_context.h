// Everything the shell needs before its window exists, built once at start-up.
#pragma once

#include <span>
#include <string>

#include "assets/asset_table.h"
#include "result.h"

namespace folvo {

struct AppContext {
  const assets::AssetTable* assets = nullptr;
  std::string content_security_policy;
  std::span<const unsigned char> window_icon_rgba;  // 32 × 32, RGBA, rows top to bottom
};

// Fails when the compiled-in configuration is unusable.
Result<AppContext> build_app_context();

}  // namespace folvo
