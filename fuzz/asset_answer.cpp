// The app protocol's answer to an arbitrary URL, from a small table of real Brotli streams (one
// of them broken): every answer says nosniff and carries a policy; only the app origin is
// served, and what is served is one of the table's assets.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_response.h"
#include "assets/asset_table.h"

using folvo::assets::AssetRecord;
using folvo::assets::AssetTable;

namespace {

// Aborts on a failed condition, so the fuzzer records the input as a crash.
void check(bool condition) {
  if (!condition) std::abort();
}

struct Asset {
  std::string key;
  std::string content;
  std::string media_type;
  std::vector<unsigned char> compressed;
};

// Five small assets, compressed once at default quality. The broken one keeps only the first half
// of its stream, so it cannot be decompressed completely.
std::vector<Asset>& assets() {
  static std::vector<Asset> list = [] {
    std::vector<Asset> made = {
        {"/index.html", "<!doctype html><p>root</p>", "text/html", {}},
        {"/editor/index.html", "<!doctype html><script src=\"/assets/app.js\"></script>", "text/html", {}},
        {"/assets/app.js", "console.log('app');", "text/javascript", {}},
        {"/view", "{\"name\":\"folvopdf\"}", "application/json", {}},
        {"/broken.html", "this stream is cut short", "text/html", {}},
    };
    for (auto& asset : made) {
      std::size_t size = BrotliEncoderMaxCompressedSize(asset.content.size());
      asset.compressed.resize(size);
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, asset.content.size(),
                            reinterpret_cast<const std::uint8_t*>(asset.content.data()), &size,
                            asset.compressed.data());
      asset.compressed.resize(asset.key == "/broken.html" ? size / 2 : size);
    }
    return made;
  }();
  return list;
}

const AssetTable& table() {
  // The records point into the static assets() list, which lives as long as these records and the
  // table.
  static const std::vector<AssetRecord> records = [] {
    std::vector<AssetRecord> made;
    for (const auto& asset : assets()) {
      made.push_back(
          {asset.key, asset.compressed.data(), asset.compressed.size(), asset.content.size(), asset.media_type});
    }
    return made;
  }();
  // Besides the records, the table gets one global script hash and one for the editor page.
  static const AssetTable built(records, {"'sha256-global'"}, {{"/editor/index.html", {"'sha256-page'"}}});
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto answer = folvo::assets::answer_request(url, table(), "default-src 'self'");
  bool nosniff = false, policy = false;
  // Every answer, refused or failed ones included, must carry nosniff and a non-empty policy.
  for (const auto& [name, value] : answer.headers) {
    nosniff |= name == "X-Content-Type-Options" && value == "nosniff";
    policy |= name == "Content-Security-Policy" && !value.empty();
  }
  check(nosniff && policy);
  check(answer.status == 200 || answer.status == 403 || answer.status == 500);
  const bool app_origin =
      url.starts_with("folvopdf://app") && (url.size() == 14 || url[14] == '/' || url[14] == '?' || url[14] == '#');
  if (!app_origin) check(answer.status == 403);
  if (answer.status == 200) {
    bool known = false;
    for (const auto& asset : assets()) {
      // A served body must equal one asset's content, with that asset's media type. The broken
      // asset never counts, and the contents all differ, so at most one asset matches.
      if (asset.key != "/broken.html" && asset.content == answer.body) known = asset.media_type == answer.content_type;
    }
    check(known);
  }
  return 0;
}
