#include "bridge_bench_assets.h"

#include <brotli/encode.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace folvo::bench {

const assets::AssetTable& table_with_large_asset() {
  static const assets::AssetTable table = [] {
    // Pseudo-random bytes: like a compressed PDF stream, they do not compress.
    std::string content(kLargeAssetSize, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < content.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      for (std::size_t k = 0; k < 8 && i + k < content.size(); ++k) content[i + k] = static_cast<char>(state >> (8 * k));
    }
    static std::vector<unsigned char> compressed(BrotliEncoderMaxCompressedSize(content.size()));
    std::size_t compressed_size = compressed.size();
    if (!BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                               reinterpret_cast<const std::uint8_t*>(content.data()), &compressed_size,
                               compressed.data())) {
      throw std::runtime_error("cannot compress the bench asset");
    }
    std::vector<assets::AssetRecord> records = assets::asset_records();
    records.push_back({kLargeAssetKey, compressed.data(), compressed_size, content.size(), "application/octet-stream"});
    return assets::AssetTable(records, assets::global_script_hashes(), assets::page_script_hashes());
  }();
  return table;
}

}  // namespace folvo::bench
