/*
 * Checks answer_request, which turns a URL of the app scheme into a response built from an asset
 * table, with status, body, content type and headers. Each test loads the fixture table in SetUp
 * and sends URLs through get, which always passes the app's page policy. The fallback test instead
 * builds its own tables from the fixture's records. Known paths must return their own bytes,
 * unknown or malformed paths the root page, foreign origins a 403 text reply, and a table without
 * a root page a 500.
 */
#include <gtest/gtest.h>

#include <map>

#include "assets/app_origin.h"
#include "assets/asset_response.h"
#include "fixture_table.h"
#include "identity.h"

namespace {

using folvo::assets::answer_request;
using folvo::assets::AssetResponse;

// Folds the header list into a map so each header can be read by name; a name that appears twice
// keeps only its last value.
std::map<std::string, std::string> header_map(const AssetResponse& response) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : response.headers) out[name] = value;
  return out;
}

class AppProtocol : public ::testing::Test {
 protected:
  // Loaded again before every test, so fixture_ points at a table whenever get runs.
  void SetUp() override { fixture_ = folvo::testing::FixtureTable::load(); }
  // The expected script-src values below are built from this policy plus the hashes of the page
  // that is served.
  AssetResponse get(std::string_view url) {
    return answer_request(url, *fixture_->table, folvo::kContentSecurityPolicy);
  }
  std::unique_ptr<folvo::testing::FixtureTable> fixture_;
};

// Each case sends one URL and checks the body, the content type and the shared headers, and the
// policy header where one is expected.
TEST_F(AppProtocol, RequestsAreAnsweredWithContentTypeOriginAndPagePolicy) {
  const std::string globals =
      " 'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY=' "
      "'sha256-T7MzGGYPycsmlMs0ZO2kRoZBJgtaPbAP1fZJy74AWXo='";
  const std::string root_script = " 'sha256-E+Xz6RhdPZpj6PSv1SCOxZxB0yTxZnCx7js6BjkMluo='";
  struct Case {
    std::string url;
    // For a fallback the key is /index.html, not the requested path, because the root page's bytes
    // are what come back.
    std::string key;  // whose content is the body
    std::string content_type;
    std::string script_src;  // empty: no policy header expected
  };
  // A trailing slash, a missing slash and an explicit index.html all reach the same page, and a
  // query or fragment is ignored. %2F decodes to a slash, so es%2Findex.html reaches
  // /es/index.html.
  const Case cases[] = {
      {"folvopdf://app/editor/", "/editor/index.html", "text/html", "'self'" + globals},
      {"folvopdf://app/editor", "/editor/index.html", "text/html", "'self'" + globals},
      {"folvopdf://app/editor/index.html", "/editor/index.html", "text/html", "'self'" + globals},
      {"folvopdf://app/", "/index.html", "text/html", "'self'" + globals + root_script},
      {"folvopdf://app", "/index.html", "text/html", "'self'" + globals + root_script},
      {"folvopdf://app/en/", "/en/index.html", "text/html", ""},  // checked below
      {"folvopdf://app/favicon.svg?v=16", "/favicon.svg", "image/svg+xml", ""},
      {"folvopdf://app/assets/app.js#x", "/assets/app.js", "text/javascript", ""},
      {"folvopdf://app/assets/bm.js", "/assets/bm.js", "text/javascript", ""},
      {"folvopdf://app/assets/style.css", "/assets/style.css", "text/css", ""},
      {"folvopdf://app/assets/sample.pdf", "/assets/sample.pdf", "application/pdf", ""},
      {"folvopdf://app/view", "/view", "application/json", ""},
      {"folvopdf://app/es%2Findex.html", "/es/index.html", "text/html", "'self'" + globals},
      {"folvopdf://app/nothing/here", "/index.html", "text/html", "'self'" + globals + root_script},
      // Paths that name no asset end at the root page, which carries its policy.
      {"folvopdf://app/../editor/x", "/index.html", "text/html", "'self'" + globals + root_script},
      {"folvopdf://app/editor%00", "/index.html", "text/html", "'self'" + globals + root_script},
  };
  for (const auto& c : cases) {
    const auto response = get(c.url);
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(response.body, *fixture_->table->lookup(c.key)) << c.url;
    EXPECT_EQ(response.content_type, c.content_type) << c.url;
    auto headers = header_map(response);
    EXPECT_EQ(headers["Access-Control-Allow-Origin"], folvo::assets::kAppOrigin) << c.url;
    EXPECT_EQ(headers["Content-Type"], c.content_type) << c.url;
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff") << c.url;
    // The policy must contain "; script-src ...;" as a whole segment, so the hash list has to
    // match exactly, with nothing added before the next directive.
    if (!c.script_src.empty()) {
      EXPECT_NE(headers["Content-Security-Policy"].find("; script-src " + c.script_src + ";"), std::string::npos)
          << c.url << " got " << headers["Content-Security-Policy"];
    }
    // Exactly one policy header is expected, even for cases whose script-src is not checked.
    EXPECT_EQ(headers.count("Content-Security-Policy"), 1u) << c.url;
    // Only HTML pages and scripts are exempt; any other type, such as SVG, CSS, PDF or JSON, must
    // carry the fixed lockdown policy exactly.
    if (!c.key.ends_with(".html") && c.content_type != "text/javascript") {
      EXPECT_EQ(headers["Content-Security-Policy"], "default-src 'none'; frame-ancestors 'none'; sandbox") << c.url;
    }
  }
  // The English page carries the globals and its three inline script hashes.
  auto en = header_map(get("folvopdf://app/en/"));
  // Only the start of the page's first own hash is matched here; the full list for this page is
  // checked in the asset table tool test.
  EXPECT_NE(en["Content-Security-Policy"].find("script-src 'self'" + globals + " 'sha256-x2B3"), std::string::npos);
}

TEST_F(AppProtocol, OnlyTheExactAppOriginIsAnswered) {
  const char* refused[] = {
      "folvopdf://other/editor/",    "folvopdf://app.editor/", "folvopdf://APP/editor/", "folvopdf://app:80/editor/",
      "folvopdf://user@app/editor/", "folvopdf://appx",        "folvopdf:app/editor/",   "other://app/editor/",
  };
  for (const char* url : refused) {
    const auto response = get(url);
    EXPECT_EQ(response.status, 403) << url;
    EXPECT_EQ(response.content_type, "text/plain") << url;
    auto headers = header_map(response);
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff") << url;
    EXPECT_EQ(headers["Content-Security-Policy"], "default-src 'none'; frame-ancestors 'none'; sandbox") << url;
    EXPECT_EQ(response.body.find("<html"), std::string::npos) << url;
  }
  // The bare origin followed by a query, a fragment or a slash is still the exact origin.
  for (const char* url : {"folvopdf://app", "folvopdf://app?x", "folvopdf://app#y", "folvopdf://app/"}) {
    EXPECT_EQ(get(url).status, 200) << url;
  }
}

TEST_F(AppProtocol, MissingRootPageAndCorruptContentGive500OrFallBack) {
  // Corrupt the compressed editor page: it counts as missing and the request falls back.
  auto records = fixture_->records;
  // Any bytes that fail to decode will do. The record points into garbage, so garbage must stay
  // alive as long as corrupt is used.
  std::string garbage = "not a brotli stream at all";
  for (auto& record : records) {
    if (record.key == "/editor/index.html") {
      record.compressed = reinterpret_cast<const unsigned char*>(garbage.data());
      record.compressed_size = garbage.size();
    }
  }
  const folvo::assets::AssetTable corrupt(records, {}, {});
  // An empty policy is passed because only the body is compared. The failed decode makes the
  // editor page count as absent, so the root page is served in its place.
  EXPECT_EQ(answer_request("folvopdf://app/editor/", corrupt, "").body, *fixture_->table->lookup("/index.html"));

  // A table without a root page cannot answer an unknown path.
  std::vector<folvo::assets::AssetRecord> without_root;
  for (const auto& record : fixture_->records) {
    if (record.key != "/index.html") without_root.push_back(record);
  }
  const folvo::assets::AssetTable rootless(without_root, {}, {});
  // The unknown path needs the root page as its fallback, and this table has none.
  const auto response = answer_request("folvopdf://app/nothing/here", rootless, "default-src 'self'");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.content_type, "text/plain");
  // The error body names the request path without its leading slash.
  EXPECT_EQ(response.body, "asset not found: nothing/here");
  EXPECT_EQ(header_map(response)["Access-Control-Allow-Origin"], folvo::assets::kAppOrigin);
}

// decompress returns a value only when the stream decodes to exactly the size it is given. One
// byte short, one byte long, or a stream cut in half all give an empty result.
TEST(Decompression, StreamsThatDoNotDecodeToTheRecordedSizeAreRejected) {
  const std::string original(5000, 'x');
  const std::string compressed = folvo::asset_table::compress(original);
  const auto* data = reinterpret_cast<const unsigned char*>(compressed.data());
  EXPECT_EQ(folvo::assets::decompress(data, compressed.size(), original.size()), original);
  EXPECT_FALSE(folvo::assets::decompress(data, compressed.size(), original.size() - 1));
  EXPECT_FALSE(folvo::assets::decompress(data, compressed.size(), original.size() + 1));
  EXPECT_FALSE(folvo::assets::decompress(data, compressed.size() / 2, original.size()));
}

}  // namespace
