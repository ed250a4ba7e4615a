/*
 * Builds, once, an asset table of the compiled-in records plus bench-only ones: each file under
 * the folder named by the pages variable and, with FOLVO_BENCH_LARGE_ASSET defined, one
 * incompressible large asset. compressed_record Brotli-compresses each added asset into a static
 * store, because the records only view their keys and bytes.
 */
#include "bridge_bench_assets.h"

#include <brotli/encode.h>
#include <glib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/media_type.h"

namespace folvo::bench {
namespace {

// Storage that outlives the table (records hold views into it).
struct Held {
  // These are deques because emplace_back on a deque leaves earlier elements in place, so the
  // views held by earlier records stay valid.
  std::deque<std::string> texts;
  std::deque<std::vector<unsigned char>> bytes;
};

Held& held() {
  static Held storage;
  return storage;
}

assets::AssetRecord compressed_record(std::string key, const std::string& content, int quality,
                                      std::string_view media_type) {
  auto& storage = held();
  // The buffer is sized for the worst case. BrotliEncoderCompress lowers compressed_size to what
  // it wrote, and only that length goes into the record.
  auto& compressed = storage.bytes.emplace_back(BrotliEncoderMaxCompressedSize(content.size()));
  std::size_t compressed_size = compressed.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const std::uint8_t*>(content.data()), &compressed_size,
                             compressed.data())) {
    throw std::runtime_error("cannot compress the bench asset " + key);
  }
  // The key is moved into the store before the record is made, so the record's key views the
  // stored copy.
  const std::string& stored_key = storage.texts.emplace_back(std::move(key));
  return {stored_key, compressed.data(), compressed_size, content.size(), media_type};
}

#ifdef FOLVO_BENCH_LARGE_ASSET
std::string large_content() {
  // Pseudo-random bytes: like a compressed PDF stream, they do not compress.
  std::string content(kLargeAssetSize, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  // Each step advances the 64-bit state by three shift-and-xor operations and writes its eight
  // bytes, low byte first; 100 MiB takes 13,107,200 steps.
  for (std::size_t i = 0; i < content.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (std::size_t k = 0; k < 8 && i + k < content.size(); ++k) content[i + k] = static_cast<char>(state >> (8 * k));
  }
  return content;
}
#endif

// Every file below `folder`, as "/bench/<its path below folder>".
void add_pages(std::vector<assets::AssetRecord>& records, const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A file that cannot be opened leaves the stream failed but not at end-of-file, which throws.
    if (!file.good() && !file.eof()) throw std::runtime_error("cannot read " + entry.path().string());
    std::string key = "/bench/" + entry.path().lexically_relative(folder).generic_string();
    const auto type = assets::media_type(key, content);
    records.push_back(compressed_record(std::move(key), content, 5, type));
  }
}

}  // namespace

const assets::AssetTable& table_with_large_asset() {
  static const assets::AssetTable table = [] {
    std::vector<assets::AssetRecord> records = assets::asset_records();
    if (const char* folder = g_getenv(kPagesVariable)) add_pages(records, folder);
#ifdef FOLVO_BENCH_LARGE_ASSET
    records.push_back(compressed_record(kLargeAssetKey, large_content(), 1, "application/octet-stream"));
#endif
    return assets::AssetTable(records, assets::global_script_hashes(), assets::page_script_hashes());
  }();
  return table;
}

}  // namespace folvo::bench
