// Exact-key lookup into the compressed asset table; every lookup decompresses anew.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/asset_data.h"

namespace folvo::assets {

class AssetTable {
 public:
  AssetTable(const std::vector<AssetRecord>& records, std::vector<std::string_view> global_hashes,
             const std::vector<PageScriptHashes>& page_hashes);

  // The table compiled into the program.
  static const AssetTable& compiled_in();

  // Decompressed content, or nothing when the key is missing or its content does not decompress.
  std::optional<std::string> lookup(std::string_view key) const;
  bool contains(std::string_view key) const { return records_.count(key) != 0; }

  // The media type the build recorded for the key; binary data when it recorded none.
  std::string_view media_type_of(std::string_view key) const;

  // The global hashes followed by the key's page hashes.
  std::vector<std::string_view> hashes_for(std::string_view key) const;

  const std::vector<std::string_view>& global_hashes() const { return global_hashes_; }

 private:
  std::unordered_map<std::string_view, AssetRecord> records_;
  std::vector<std::string_view> global_hashes_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> page_hashes_;
};

// Decodes one Brotli stream whose decoded size is known; nothing when it is not exactly that.
std::optional<std::string> decompress(const unsigned char* data, std::size_t size, std::size_t original_size);

}  // namespace folvo::assets
