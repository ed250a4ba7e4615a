// Bench-only: the compiled-in asset table plus one large asset, so that a plain app-protocol fetch
// can be timed beside the bridge without putting 100 MB into the shipped table.
#pragma once

#include "assets/asset_table.h"

namespace folvo::bench {

inline constexpr const char* kLargeAssetKey = "/bench/large.bin";
inline constexpr std::size_t kLargeAssetSize = 100u * 1024 * 1024;

// Built once, on first use.
const assets::AssetTable& table_with_large_asset();

}  // namespace folvo::bench
