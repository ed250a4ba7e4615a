// How the web view draws: through the GPU (WebKit's accelerated compositing and 2D canvas, its
// default) or on the CPU. Where OpenGL is only emulated in software (llvmpipe, softpipe: virtual
// machines, remote desktops, Xvfb, machines without a usable GPU) the accelerated path draws far
// slower than the CPU path, so the program picks the path from the GL renderer of the display.
// Pure decisions, no toolkit: the renderer is queried elsewhere (gl_renderer.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace folvo::render_mode {

// The environment variable through which a user (or a test) overrides the choice.
inline constexpr std::string_view kOverrideVariable = "FOLVO_RENDERING";

enum class Renderer { kSoftware, kHardware };

// Whether a GL_RENDERER string names a software rasteriser. Empty (no renderer could be named)
// counts as software.
Renderer classify_renderer(std::string_view gl_renderer);

enum class Override { kAuto, kCpu, kGpu };

// "auto", "cpu" or "gpu" (any case, surrounding blanks ignored); an absent or empty value is
// "auto"; anything else is nothing.
std::optional<Override> parse_override(std::optional<std::string_view> value);

struct Choice {
  bool accelerated = false;  // true: WebKit's default (hardware acceleration always on)
  std::string reason;        // for the one line the program logs
};

// `gl_renderer`: the display's GL renderer, or nothing when no GL context could be made.
// `override_value`: the raw value of kOverrideVariable, if set.
Choice choose(const std::optional<std::string>& gl_renderer, std::optional<std::string_view> override_value);

// Whether the choice needs the GL renderer at all (it does not when the user forced a path).
bool needs_renderer(std::optional<std::string_view> override_value);

}  // namespace folvo::render_mode
