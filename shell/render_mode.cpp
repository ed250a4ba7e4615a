/*
 * Picks GPU or CPU drawing. parse_override reads the override variable's value, and
 * classify_renderer matches a GL_RENDERER string against known software rasteriser names. choose
 * combines the two into a yes or no with a reason text, and needs_renderer tells whether the
 * renderer must be asked at all.
 */
#include "render_mode.h"

#include <array>
#include <cctype>

namespace folvo::render_mode {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Names that software rasterisers give themselves in GL_RENDERER: Mesa's llvmpipe, softpipe and
// the classic swrast ("Software Rasterizer"), Mesa's Vulkan one under Zink ("zink (llvmpipe …)",
// "zink (lavapipe)"), Google's SwiftShader, and Windows' fallback under WSL's D3D12 driver
// ("D3D12 (Microsoft Basic Render Driver)").
constexpr std::array<std::string_view, 7> kSoftwareNames = {
    "llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe", "swiftshader", "basic render driver",
};

}  // namespace

Renderer classify_renderer(std::string_view gl_renderer) {
  const std::string name = lower(trim(gl_renderer));
  // An empty or all-space name counts as software, so it draws on the CPU.
  if (name.empty()) return Renderer::kSoftware;
  for (std::string_view software : kSoftwareNames) {
    // Matching is by substring of the trimmed, lower-cased name, so "zink (lavapipe)" matches
    // "lavapipe".
    if (name.find(software) != std::string::npos) return Renderer::kSoftware;
  }
  return Renderer::kHardware;
}

std::optional<Override> parse_override(std::optional<std::string_view> value) {
  if (!value) return Override::kAuto;
  const std::string name = lower(trim(*value));
  if (name.empty() || name == "auto") return Override::kAuto;
  if (name == "cpu") return Override::kCpu;
  if (name == "gpu") return Override::kGpu;
  return std::nullopt;
}

bool needs_renderer(std::optional<std::string_view> override_value) {
  const auto forced = parse_override(override_value);
  // An unrecognised value behaves like unset or auto: the choice rests on the renderer, so the
  // renderer is asked.
  return !forced || *forced == Override::kAuto;
}

Choice choose(const std::optional<std::string>& gl_renderer, std::optional<std::string_view> override_value) {
  const std::string variable(kOverrideVariable);
  const auto forced = parse_override(override_value);
  if (forced == Override::kCpu) return {false, variable + "=cpu"};
  if (forced == Override::kGpu) return {true, variable + "=gpu"};
  std::string prefix;
  // An unrecognised value acts as auto but prefixes the reason. For example, "gpux" on a display
  // with no GL context gives false, with the reason "<variable> is not auto, cpu or gpu, so: no GL
  // context on this display".
  if (!forced) prefix = variable + " is not auto, cpu or gpu, so: ";
  if (!gl_renderer) return {false, prefix + "no GL context on this display"};
  const std::string shown = gl_renderer->empty() ? std::string("(unnamed)") : *gl_renderer;
  if (classify_renderer(*gl_renderer) == Renderer::kSoftware) {
    return {false, prefix + "the GL renderer is a software one: " + shown};
  }
  return {true, prefix + "the GL renderer is " + shown};
}

}  // namespace folvo::render_mode
