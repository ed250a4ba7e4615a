/*
 * Holds the compiled asset records and script hashes in maps keyed by asset key, and decompresses
 * content only on lookup.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

namespace folvo::assets {

AssetTable::AssetTable(const std::vector<AssetRecord>& records, std::vector<std::string_view> global_hashes,
                       const std::vector<PageScriptHashes>& page_hashes)
    : global_hashes_(std::move(global_hashes)) {
  // emplace keeps the first record when a key repeats.
  for (const auto& record : records) records_.emplace(record.key, record);
  for (const auto& page : page_hashes) page_hashes_.emplace(page.key, page.hashes);
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  const auto found = records_.find(key);
  if (found == records_.end()) return std::nullopt;
  const AssetRecord& record = found->second;
  return decompress(record.compressed, record.compressed_size, record.original_size);
}

std::string_view AssetTable::media_type_of(std::string_view key) const {
  const auto found = records_.find(key);
  // An empty recorded type is treated like a missing key.
  if (found == records_.end() || found->second.media_type.empty()) return "application/octet-stream";
  return found->second.media_type;
}

std::vector<std::string_view> AssetTable::hashes_for(std::string_view key) const {
  // Starts from a copy of the global hashes so the stored list is never changed.
  std::vector<std::string_view> hashes = global_hashes_;
  if (const auto found = page_hashes_.find(key); found != page_hashes_.end()) {
    hashes.insert(hashes.end(), found->second.begin(), found->second.end());
  }
  return hashes;
}

std::optional<std::string> decompress(const unsigned char* data, std::size_t size, std::size_t original_size) {
  // One spare byte lets a stream that decodes to more than announced be told apart.
  std::string out(original_size + 1, '\0');
  std::size_t decoded_size = out.size();
  const auto result = BrotliDecoderDecompress(size, data, &decoded_size, reinterpret_cast<uint8_t*>(out.data()));
  // With original_size 100 the buffer holds 101; a longer stream either fills all 101 bytes or
  // does not report success, and a shorter one fails the size test, so only exactly 100 decoded
  // bytes pass.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != original_size) {
    return std::nullopt;
  }
  out.resize(decoded_size);
  return out;
}

}  // namespace folvo::assets
