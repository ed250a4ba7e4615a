/*
 * Checks the kept renderer answer: a record of three lines, "boot", "display" and "renderer",
 * where the renderer line is either a name opened by a double quote or "none". read_record gives
 * std::nullopt unless the record is whole and matches the current boot id and display. Otherwise
 * it gives a Renderer that is empty for "none". make_record writes records that read back the
 * same, folding line breaks and tabs to spaces and cutting names to kLongestName.
 */
#include "renderer_cache.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace folvo::renderer_cache {
namespace {

constexpr std::string_view kBoot = "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10";
// The display text carries its kind before its name, so a change of either kind or name makes a
// record stale.
constexpr std::string_view kDisplay = "x11 :99";

struct RecordCase {
  std::string_view name;
  std::string_view record;
  std::string_view boot_id;
  std::string_view display;
  std::optional<Renderer> expected;
};

TEST(RendererCache, KeptAnswerCountsOnlyForItsBootAndDisplay) {
  // The quote only opens the name and is never closed. Because of it, the name "none" stays apart
  // from the "none" line.
  const std::string software = "boot 6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10\ndisplay x11 :99\nrenderer \"llvmpipe\n";
  const std::string none = "boot 6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10\ndisplay x11 :99\nrenderer none\n";
  const RecordCase cases[] = {
      {"a renderer, this boot and display", software, kBoot, kDisplay, Renderer{"llvmpipe"}},
      {"no renderer could be had", none, kBoot, kDisplay, Renderer{}},
      {"boot id read with its newline", software, "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10\n", kDisplay,
       Renderer{"llvmpipe"}},
      {"another boot", software, "0a1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10", kDisplay, std::nullopt},
      {"another display", software, kBoot, "x11 :0", std::nullopt},
      {"another kind of display", software, kBoot, "wayland wayland-0", std::nullopt},
      {"no boot id to compare with", software, "", kDisplay, std::nullopt},
      {"the sandbox check's record", "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10 available\n", kBoot, kDisplay, std::nullopt},
      {"renderer line missing", "boot 6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10\ndisplay x11 :99\n", kBoot, kDisplay,
       std::nullopt},
      {"a name without its quote", "boot 6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10\ndisplay x11 :99\nrenderer llvmpipe\n",
       kBoot, kDisplay, std::nullopt},
      {"lines after the record", software + "renderer \"other\n", kBoot, kDisplay, std::nullopt},
      {"empty file", "", kBoot, kDisplay, std::nullopt},
  };
  // An extra line, a missing quote, a boot id given with its trailing newline, or an empty boot id
  // to compare with: the table fixes how each of these is read.
  for (const auto& c : cases) EXPECT_EQ(read_record(c.record, c.boot_id, c.display), c.expected) << c.name;
}

TEST(RendererCache, MadeRecordReadsBack) {
  const Renderer renderers[] = {
      Renderer{"llvmpipe (LLVM 15.0.6, 256 bits)"},
      Renderer{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)"},
      Renderer{"none"},  // a renderer that calls itself so is still a name
      Renderer{},
  };
  for (const auto& renderer : renderers) {
    const auto record = make_record(kBoot, kDisplay, renderer);
    // Reading back under another boot id must fail, so a record never outlives the boot it was
    // made in.
    EXPECT_EQ(read_record(record, kBoot, kDisplay), std::optional<Renderer>(renderer)) << record;
    EXPECT_EQ(read_record(record, "another", kDisplay), std::nullopt);
  }
  // A name the driver gives with line breaks or over-long stays one line, and reads back as kept.
  const auto record = make_record(kBoot, kDisplay, Renderer{"two\nlines\t" + std::string(400, 'x')});
  const auto kept = read_record(record, kBoot, kDisplay);
  // The outer optional means the record was accepted, and the inner one means it holds a name.
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->size(), kLongestName);
  EXPECT_TRUE((*kept)->starts_with("two lines "));
}

}  // namespace
}  // namespace folvo::renderer_cache
