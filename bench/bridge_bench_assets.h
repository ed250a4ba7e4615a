// Bench-only: the compiled-in asset table plus what the benchmarks need served the way the
// editor is, through the app protocol, without putting it into the shipped table:
//   - the comparison pages of bench/open.mjs (the bare PDF.js page), read at start from the
//     folder named by FOLVO_BENCH_PAGES: its file "a/b.js" is served as "/bench/a/b.js";
//   - with FOLVO_BENCH_LARGE_ASSET compiled in (folvopdf-bridge-bench): one 100 MB asset, so that
//     a plain app-protocol fetch can be timed beside the bridge.
// The bench builds are automation builds that are never installed.
#pragma once

#include "assets/asset_table.h"

namespace folvo::bench {

inline constexpr const char* kLargeAssetKey = "/bench/large.bin";
inline constexpr std::size_t kLargeAssetSize = 100u * 1024 * 1024;
inline constexpr const char* kPagesVariable = "FOLVO_BENCH_PAGES";

// Built once, on first use.
const assets::AssetTable& table_with_large_asset();

}  // namespace folvo::bench
