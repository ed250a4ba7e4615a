/*
 * Fills the shell's start-up context from compiled-in data and refuses a configuration the window
 * could not use.
 */
#include "app_context.h"

#include "identity.h"
#include "window_icon.h"

namespace folvo {

Result<AppContext> build_app_context() {
  AppContext context;
  context.assets = &assets::AssetTable::compiled_in();
  if (!context.assets->contains("/editor/index.html") || !context.assets->contains("/index.html")) {
    return Failure{"the asset table has no editor page or no root page"};
  }
  context.content_security_policy = std::string(kContentSecurityPolicy);
  context.window_icon_rgba = std::span<const unsigned char>(kWindowIconRgba);
  // That is 32 × 32 pixels at 4 bytes each, so exactly 4096 bytes, checked before the icon is ever
  // used.
  if (context.window_icon_rgba.size() != 32 * 32 * 4) {
    return Failure{"the window icon is not 32 × 32 RGBA"};
  }
  return context;
}

}  // namespace folvo
