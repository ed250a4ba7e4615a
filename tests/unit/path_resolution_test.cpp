/*
 * Tests resolve_asset, which turns a request path into a candidate and asks a lookup function for
 * keys built from it until one gives content. The candidate is the percent-decoded path, made
 * valid UTF-8, with the leading slash and one trailing slash removed, and "index.html" when
 * nothing is left. The keys are tried in a fixed order: "/candidate", "/candidate.html",
 * "/candidate/index.html", and last the root "/index.html". The first key whose lookup returns
 * content wins, and an error names the candidate when none does.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "assets/path_resolution.h"

namespace {

using folvo::assets::resolve_asset;

// std::less<> makes the comparator transparent, so lookup can find a std::string_view key without
// first building a std::string.
const std::map<std::string, std::string, std::less<>> kKeys{
    {"/index.html", "root"},       {"/editor/index.html", "editor"}, {"/en/index.html", "en home"},
    {"/es/index.html", "es home"}, {"/about.html", "about"},         {"/favicon.svg", "icon"},
    {"/view", "descriptor"},       {"/caf\xC3\xA9.txt", "accented"}, {"/\xEF\xBF\xBD.txt", "replacement"},
};

// Stands in for the asset store: std::nullopt for a missing key is the signal resolve_asset uses
// to move on to the next fallback.
std::optional<std::string> lookup(std::string_view key) {
  const auto found = kKeys.find(key);
  if (found == kKeys.end()) return std::nullopt;
  return found->second;
}

TEST(PathResolution, RequestPathsReachTheirKeysThroughTheFallbacks) {
  struct Case {
    const char* path;
    const char* candidate;
    const char* key;
  };
  // For "/about", the key "/about" is missing and "/about.html" exists, so the second fallback
  // wins. For "/nothing/here", all three candidate keys miss and "/index.html" answers. For
  // "/%FF.txt", the lone byte is replaced to give a valid key.
  const Case cases[] = {
      {"/editor/", "editor", "/editor/index.html"},
      {"/editor", "editor", "/editor/index.html"},
      {"/editor/index.html", "editor/index.html", "/editor/index.html"},
      {"/", "index.html", "/index.html"},
      {"", "index.html", "/index.html"},
      {"/en/", "en", "/en/index.html"},
      {"/about", "about", "/about.html"},
      {"/favicon.svg", "favicon.svg", "/favicon.svg"},
      {"/view", "view", "/view"},
      {"/nothing/here", "nothing/here", "/index.html"},
      {"/downloads/folvopdf.deb", "downloads/folvopdf.deb", "/index.html"},
      {"/es%2Findex.html", "es/index.html", "/es/index.html"},
      {"/caf%C3%A9.txt", "caf\xC3\xA9.txt", "/caf\xC3\xA9.txt"},
      {"/%FF.txt", "\xEF\xBF\xBD.txt", "/\xEF\xBF\xBD.txt"},
      // Only one trailing slash is removed; the rest stays part of the candidate.
      {"/editor//", "editor/", "/index.html"},
      // Dot segments are plain characters of an exact key, never a way out of the table.
      {"/../etc/passwd", "../etc/passwd", "/index.html"},
      {"/editor/../view", "editor/../view", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_asset(c.path, lookup);
    ASSERT_TRUE(resolved) << c.path << ": " << resolved.error();
    EXPECT_EQ(resolved->candidate, c.candidate) << c.path;
    EXPECT_EQ(resolved->key, c.key) << c.path;
    // Checking the content against the table proves it came from a lookup of the reported key and
    // not of an earlier fallback.
    EXPECT_EQ(resolved->content, kKeys.at(c.key)) << c.path;
  }
}

// Every lookup misses, so the recorded keys show the whole chain. "/docs/" loses its slashes to
// become "docs", which gives four keys ending at the root page.
TEST(PathResolution, FallbacksAreTriedInOrder) {
  std::vector<std::string> asked;
  const auto recording = [&](std::string_view key) -> std::optional<std::string> {
    asked.emplace_back(key);
    return std::nullopt;
  };
  const auto resolved = resolve_asset("/docs/", recording);
  EXPECT_EQ(asked, (std::vector<std::string>{"/docs", "/docs.html", "/docs/index.html", "/index.html"}));
  ASSERT_FALSE(resolved);
  // The message carries the decoded candidate, not the raw request path.
  EXPECT_EQ(resolved.error(), "asset not found: docs");
}

TEST(PathResolution, UnreadableContentCountsAsMissing) {
  // "/en" exists but cannot be read (as when it fails to decompress): the next fallback wins.
  const auto partly_broken = [](std::string_view key) -> std::optional<std::string> {
    // A key that exists but yields no content is handled like an absent one. "/en" fails,
    // "/en.html" is missing, and "/en/index.html" answers.
    if (key == "/en") return std::nullopt;
    return lookup(key);
  };
  const auto resolved = resolve_asset("/en", partly_broken);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->key, "/en/index.html");
}

}  // namespace
