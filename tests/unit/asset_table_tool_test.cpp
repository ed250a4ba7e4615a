/*
 * Tests the asset table tool. The tool collects a folder of built web files into records sorted by
 * key, each with its content, media type and script hashes, and renders them as generated source
 * plus a blob. Most tests start from FixtureTable::load, which gives both the tool's output
 * (built) and a table whose lookup returns decompressed content. Each check then compares what the
 * tool recorded with what the table answers. Inline script detection and media types are also
 * checked directly on small inputs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "asset_table_builder.h"
#include "fixture_table.h"

namespace {

namespace tool = folvo::asset_table;

// Reads the whole file in binary mode, so CRLF line breaks reach the comparison unchanged.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Hashes below were computed independently with `openssl dgst -sha256 -binary | base64`.
constexpr const char* kRootRedirectHash = "'sha256-E+Xz6RhdPZpj6PSv1SCOxZxB0yTxZnCx7js6BjkMluo='";
// These global hashes must appear in key order and before any page's own hashes wherever
// hashes_for combines them.
constexpr const char* kAppJsHash = "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='";
constexpr const char* kBmJsHash = "'sha256-T7MzGGYPycsmlMs0ZO2kRoZBJgtaPbAP1fZJy74AWXo='";

TEST(AssetTableTool, EveryFileBecomesOneSortedKeyThatDecompressesToItsBytes) {
  const auto fixture = folvo::testing::FixtureTable::load();
  std::vector<std::string> keys;
  for (const auto& asset : fixture->built.assets) keys.push_back(asset.key);
  // Keys are in byte order, so every /assets entry comes before the pages and /view comes last.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/app.js", "/assets/bm.js", "/assets/sample.pdf",
                                            "/assets/style.css", "/editor/index.html", "/en/index.html",
                                            "/es/index.html", "/favicon.svg", "/index.html", "/view"}));
  for (const auto& asset : fixture->built.assets) {
    // The key already starts with a slash, so it is appended straight onto the fixture folder
    // path.
    const std::string original = read(std::string(FOLVO_FIXTURES "/web-out") + asset.key);
    EXPECT_EQ(asset.content, original) << asset.key;
    // Compared both before and after compression, so a fault in either the tool or the table shows
    // up.
    const auto decompressed = fixture->table->lookup(asset.key);
    ASSERT_TRUE(decompressed) << asset.key;
    EXPECT_EQ(*decompressed, original) << asset.key;
  }
}

TEST(AssetTableTool, ScriptHashesMatchAnIndependentComputation) {
  const auto fixture = folvo::testing::FixtureTable::load();
  EXPECT_EQ(fixture->built.global_hashes, (std::vector<std::string>{kAppJsHash, kBmJsHash}));
  // 53 characters: the quote, "sha256-" (7), 44 base64 characters for the 32-byte digest, and the
  // closing quote.
  EXPECT_EQ(std::string(kAppJsHash).size(), 53u);

  std::map<std::string, std::vector<std::string>> pages;
  for (const auto& page : fixture->built.page_hashes) pages[page.key] = page.hashes;
  // The editor page's only script has a src and the Spanish page has none: no page hashes.
  EXPECT_EQ(pages, (std::map<std::string, std::vector<std::string>>{
                       {"/index.html", {kRootRedirectHash}},
                       {"/en/index.html",
                        {// CRLF line breaks are hashed as the browser sees them: as LF.
                         "'sha256-x2B3NdePi/XiOJXTnMZIryF/PaYJiYB1IWekQqIRe4c='",
                         // A script of blanks is still an inline script.
                         "'sha256-bBefIeb2K2KQVdirQPRU7QLki2hWORNHO4V9NjjiOyg='",
                         // Scripts inside a template run once the template is used.
                         "'sha256-BTFx+IYio7Eo9skwEPZLRH5qJJejiNwG8vpBpash+U0='"}},
                   }));
  // hashes_for gives the global hashes first, then the page's own. A page with none of its own,
  // like the editor page, gets only the globals.
  EXPECT_EQ(fixture->table->hashes_for("/index.html"),
            (std::vector<std::string_view>{kAppJsHash, kBmJsHash, kRootRedirectHash}));
  EXPECT_EQ(fixture->table->hashes_for("/editor/index.html"), (std::vector<std::string_view>{kAppJsHash, kBmJsHash}));
}

TEST(AssetTableTool, InlineScriptsAreFoundByParsingNotByPattern) {
  struct Case {
    const char* html;
    std::vector<std::string> scripts;
  };
  // A script with a src yields nothing even when it has a body, and comments and textarea hide
  // markup. Tag names match in any case, and "</scr" inside a string literal does not end the
  // script early.
  const Case cases[] = {
      {"<script src=a.js></script>", {}},
      {"<script src=a.js>ignored();</script>", {}},
      {"<!-- <script>commented()</script> --><p>x</p>", {}},
      {"<SCRIPT>upper()</SCRIPT>", {"upper()"}},
      {"<script>if (a < b && c) x = '</scr' + 'ipt>';</script>", {"if (a < b && c) x = '</scr' + 'ipt>';"}},
      {"<script>one()</script><div><script type=module>two()</script></div>", {"one()", "two()"}},
      {"<textarea><script>notAScript()</script></textarea>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tool::inline_scripts(c.html), c.scripts) << c.html;
}

TEST(AssetTableTool, EachAssetIsRecordedWithItsTrueMediaType) {
  const std::string bcmap("\xE0\x01\x00\x8F\x1B\x00", 6);
  const struct {
    const char* key;
    std::string content;
    const char* type;
  } cases[] = {
      {"/editor/index.html", "<!doctype html><p>x", "text/html"},
      {"/assets/editor.1a.js", "export {};", "text/javascript"},
      {"/assets/pdf.worker.min.2b.mjs", "self.onmessage = null;", "text/javascript"},
      {"/assets/site.3c.css", "p{}", "text/css"},
      {"/favicon.svg", "<svg/>", "image/svg+xml"},
      {"/pdfjs/cmaps/78-H.bcmap", bcmap, "application/octet-stream"},
      // A data file that happens to look like a page is still data.
      {"/pdfjs/cmaps/odd.bcmap", "<html><script>alert(1)</script>", "application/octet-stream"},
      {"/pdfjs/standard_fonts/FoxitSerif.pfb", "\x80\x01 %!PS-AdobeFont", "application/octet-stream"},
      {"/pdfjs/iccs/CGATS001Compat-v2-micro.icc", std::string("\0\0\x01\xE0", 4), "application/octet-stream"},
      {"/pdfjs/standard_fonts/LiberationSans-Regular.ttf", std::string("\0\x01\0\0\0", 5), "font/ttf"},
      {"/view", "{\n  \"project\": \"folvopdf\"\n}\n", "application/json"},
      {"/pdfjs/iccs/LICENSE", "Copyright (c) 2024\nPermission is hereby granted", "text/plain"},
      // No extension and HTML inside: never served as a page.
      {"/pdfjs/wasm/LICENSE_QCMS", "<html><script>alert(1)</script></html>", "text/plain"},
      {"/.htaccess", "RewriteEngine On\n", "text/plain"},
      {"/blob", std::string("\x01\x02\0\xFF", 4), "application/octet-stream"},
      {"/image", "\x89PNG\r\n\x1A\n....", "image/png"},
  };
  // The bcmap, pfb and icc extensions are data whatever their bytes. Files without an extension
  // become text/plain even when they hold HTML, unless their bytes are binary or start with a PNG
  // signature.
  for (const auto& c : cases) EXPECT_EQ(tool::recorded_media_type(c.key, c.content), c.type) << c.key;

  // The recorded type travels into the generated table.
  const auto fixture = folvo::testing::FixtureTable::load();
  EXPECT_EQ(fixture->table->media_type_of("/view"), "application/json");
  EXPECT_EQ(fixture->table->media_type_of("/assets/sample.pdf"), "application/pdf");
  // The generated source writes each entry as its key, an offset into folvo_asset_blob, and its
  // media type.
  EXPECT_NE(tool::render_source(fixture->built, "/tmp/t.bin").find("\"/view\", folvo_asset_blob + "),
            std::string::npos);
  EXPECT_NE(tool::render_source(fixture->built, "/tmp/t.bin").find(", \"application/json\"},"), std::string::npos);
}

// Two collections of the same folder must render byte-identical source and blob, so the generated
// files do not change between builds of the same input.
TEST(AssetTableTool, GeneratedSourceIsDeterministic) {
  const auto first = tool::collect(FOLVO_FIXTURES "/web-out");
  const auto second = tool::collect(FOLVO_FIXTURES "/web-out");
  EXPECT_EQ(tool::render_source(first, "/tmp/table.bin"), tool::render_source(second, "/tmp/table.bin"));
  EXPECT_EQ(tool::render_blob(first), tool::render_blob(second));
  // A folder that does not exist makes collect throw rather than give an empty table.
  EXPECT_THROW(tool::collect(FOLVO_FIXTURES "/no-such-folder"), std::runtime_error);
}

}  // namespace
