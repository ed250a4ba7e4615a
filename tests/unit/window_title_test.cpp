// The window's title from the page's.
#include <gtest/gtest.h>

#include "window_title.h"

namespace folvo::window_title {
namespace {

// Blank pages and titles with invalid UTF-8 get the fixed title, and line breaks and tabs become
// spaces. Longer titles are cut to 199 characters plus "…", counted in characters: 150 'a's and 49
// 'ñ's make the 199.
TEST(WindowTitle, FollowsThePageTitleWithinBounds) {
  const std::string fixed = "FolvoPDF — Editor local";
  const std::string long_name = std::string(300, 'a');
  // Builds count multi-byte characters, so a cut by bytes would split one.
  const auto enyes = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "ñ";
    return text;
  };
  struct Case {
    std::string page;
    std::string window;
  };
  const Case cases[] = {
      {"Informe.pdf — FolvoPDF", "Informe.pdf — FolvoPDF"},
      {"", fixed},
      {"   ", fixed},
      {"Uno\ndos\ttres — FolvoPDF", "Uno dos tres — FolvoPDF"},
      {"bad \xff bytes", fixed},
      {long_name, std::string(199, 'a') + "…"},
      // Cut at a character, never inside one.
      {std::string(150, 'a') + enyes(100), std::string(150, 'a') + enyes(49) + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(for_page_title(c.page), c.window) << c.page;
}

}  // namespace
}  // namespace folvo::window_title
