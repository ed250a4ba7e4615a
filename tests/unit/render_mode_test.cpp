/*
 * Checks how the drawing path is chosen. classify_renderer sorts a GL renderer name into software
 * or hardware, and parse_override reads the override variable's value. choose joins the two into
 * an accelerated flag plus a reason string, and needs_renderer says whether the renderer has to be
 * queried at all. A valid cpu or gpu override beats the renderer, and an unknown value falls back
 * to the renderer's verdict with a note in the reason.
 */
#include "render_mode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace folvo::render_mode {
namespace {

struct RendererCase {
  std::string_view renderer;
  Renderer expected;
};

// Matching ignores case and surrounding spaces, and it finds software rasterizers inside wrappers
// such as zink or D3D12. Empty or blank names count as software. Names that match no software one,
// such as "NV136", or "virgl" wrapping a real GPU, count as hardware.
TEST(RenderMode, ClassifiesRendererStrings) {
  const RendererCase cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", Renderer::kSoftware},
      {"llvmpipe (LLVM 19.1.7, 128 bits)", Renderer::kSoftware},
      {"softpipe", Renderer::kSoftware},
      {"Software Rasterizer", Renderer::kSoftware},
      {"Mesa swrast", Renderer::kSoftware},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", Renderer::kSoftware},
      {"zink (lavapipe)", Renderer::kSoftware},
      {"Google SwiftShader", Renderer::kSoftware},
      {"D3D12 (Microsoft Basic Render Driver)", Renderer::kSoftware},
      {"  LLVMPIPE (LLVM 15.0.6, 256 bits)  ", Renderer::kSoftware},
      {"", Renderer::kSoftware},
      {"   ", Renderer::kSoftware},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Renderer::kHardware},
      {"Mesa Intel(R) UHD Graphics 620", Renderer::kHardware},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", Renderer::kHardware},
      {"AMD Radeon Graphics (renoir, LLVM 15.0.7, DRM 3.54, 6.5.0)", Renderer::kHardware},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", Renderer::kHardware},
      {"NV136", Renderer::kHardware},
      {"virgl (Mesa Intel(R) UHD Graphics 620)", Renderer::kHardware},
      {"D3D12 (Intel(R) Iris(R) Xe Graphics)", Renderer::kHardware},
      {"Mali-G52 (Panfrost)", Renderer::kHardware},
      {"V3D 4.2", Renderer::kHardware},
  };
  for (const auto& c : cases) {
    // The quotes make empty and blank names visible in a failure message.
    EXPECT_EQ(classify_renderer(c.renderer), c.expected) << '"' << c.renderer << '"';
  }
}

struct OverrideCase {
  // std::nullopt stands for an unset variable.
  std::optional<std::string_view> value;
  std::optional<Override> expected;
};

TEST(RenderMode, ParsesTheOverride) {
  // Unset and empty both mean auto, and case and surrounding spaces are ignored. Any other word, a
  // number or a list gives std::nullopt.
  const OverrideCase cases[] = {
      {std::nullopt, Override::kAuto}, {"", Override::kAuto},      {"auto", Override::kAuto},
      {"cpu", Override::kCpu},         {" CPU ", Override::kCpu},  {"gpu", Override::kGpu},
      {"Gpu", Override::kGpu},         {"software", std::nullopt}, {"0", std::nullopt},
      {"cpu,gpu", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_override(c.value), c.expected) << (c.value ? std::string(*c.value) : "(unset)");
  }
}

struct ChoiceCase {
  // std::nullopt means no GL context could be had. That is distinct from an empty name, which is
  // reported as "(unnamed)".
  std::optional<std::string> renderer;
  std::optional<std::string_view> override_value;
  bool accelerated;
  std::string_view reason;
};

TEST(RenderMode, ChoosesThePath) {
  const ChoiceCase cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", std::nullopt, false,
       "the GL renderer is a software one: llvmpipe (LLVM 15.0.6, 256 bits)"},
      {"softpipe", "auto", false, "the GL renderer is a software one: softpipe"},
      {"", std::nullopt, false, "the GL renderer is a software one: (unnamed)"},
      {std::nullopt, std::nullopt, false, "no GL context on this display"},
      {"Mesa Intel(R) UHD Graphics 620", std::nullopt, true, "the GL renderer is Mesa Intel(R) UHD Graphics 620"},
      {"AMD Radeon RX 6600", "", true, "the GL renderer is AMD Radeon RX 6600"},
      // The user's word wins, whatever the renderer.
      {"Mesa Intel(R) UHD Graphics 620", "cpu", false, "FOLVO_RENDERING=cpu"},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "gpu", true, "FOLVO_RENDERING=gpu"},
      {std::nullopt, "gpu", true, "FOLVO_RENDERING=gpu"},
      // An unknown value is ignored, and said so.
      {"llvmpipe", "fast", false,
       "FOLVO_RENDERING is not auto, cpu or gpu, so: the GL renderer is a software one: llvmpipe"},
      {"AMD Radeon RX 6600", "1", true,
       "FOLVO_RENDERING is not auto, cpu or gpu, so: the GL renderer is AMD Radeon RX 6600"},
  };
  for (const auto& c : cases) {
    const auto choice = choose(c.renderer, c.override_value);
    EXPECT_EQ(choice.accelerated, c.accelerated) << choice.reason;
    // The reason is compared exactly, so any rewording of the messages must change these strings
    // too.
    EXPECT_EQ(choice.reason, c.reason);
  }
}

// Only an override that parses to cpu or gpu lets the query be skipped. Unset, auto and unknown
// values all leave the decision to the renderer.
TEST(RenderMode, AsksForTheRendererOnlyWhenItDecides) {
  EXPECT_TRUE(needs_renderer(std::nullopt));
  EXPECT_TRUE(needs_renderer("auto"));
  EXPECT_TRUE(needs_renderer("nonsense"));
  EXPECT_FALSE(needs_renderer("cpu"));
  EXPECT_FALSE(needs_renderer("GPU"));
}

}  // namespace
}  // namespace folvo::render_mode
