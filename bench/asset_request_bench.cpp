// Answering one app-protocol request for the largest asset of the compiled-in table,
// decompression included (nothing is cached between requests).
#include <benchmark/benchmark.h>

#include <string>

#include "assets/app_origin.h"
#include "assets/asset_response.h"
#include "identity.h"

namespace {

// Scans the compiled-in records for the largest original_size. On a tie the earlier record stays.
// The table must not be empty, since the scan starts from front().
const folvo::assets::AssetRecord& largest_asset() {
  const auto& records = folvo::assets::asset_records();
  const folvo::assets::AssetRecord* largest = &records.front();
  for (const auto& record : records) {
    if (record.original_size > largest->original_size) largest = &record;
  }
  return *largest;
}

void AnswerLargestAsset(benchmark::State& state) {
  const auto& table = folvo::assets::AssetTable::compiled_in();
  const auto& asset = largest_asset();
  // The URL is the app origin followed by the record's key, so the request names exactly that
  // asset.
  const std::string url = std::string(folvo::assets::kAppOrigin) + std::string(asset.key);
  for (auto _ : state) {
    auto response = folvo::assets::answer_request(url, table, folvo::kContentSecurityPolicy);
    // Hands the body to the optimizer as used, so the request is not dropped as dead code.
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetLabel(std::string(asset.key) + ", " + std::to_string(asset.original_size) + " bytes");
  // Throughput counts decompressed bytes: iterations times original_size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * asset.original_size));
}
BENCHMARK(AnswerLargestAsset)->Unit(benchmark::kMicrosecond);

void AnswerEditorPage(benchmark::State& state) {
  const auto& table = folvo::assets::AssetTable::compiled_in();
  // This request names a directory path ending in a slash, not a key taken from the table.
  const std::string url = std::string(folvo::assets::kAppOrigin) + "/editor/";
  for (auto _ : state) {
    auto response = folvo::assets::answer_request(url, table, folvo::kContentSecurityPolicy);
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(AnswerEditorPage)->Unit(benchmark::kMicrosecond);

}  // namespace
