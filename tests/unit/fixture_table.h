// An asset table built in memory by the asset-table tool's own code from the fixture folder.
#pragma once

#include <memory>

#include "asset_table_builder.h"
#include "assets/asset_table.h"

namespace folvo::testing {

struct FixtureTable {
  asset_table::BuildResult built;
  std::vector<assets::AssetRecord> records;
  std::vector<assets::PageScriptHashes> pages;
  std::unique_ptr<assets::AssetTable> table;

  static std::unique_ptr<FixtureTable> load() {
    auto fixture = std::make_unique<FixtureTable>();
    // FOLVO_FIXTURES must expand to a string literal, since it is joined to "/web-out" by literal
    // concatenation.
    fixture->built = asset_table::collect(FOLVO_FIXTURES "/web-out");
    for (const auto& asset : fixture->built.assets) {
      // Each record holds a raw pointer into built's compressed bytes, so built must stay alive
      // and unchanged for as long as records and table are in use.
      fixture->records.push_back({asset.key, reinterpret_cast<const unsigned char*>(asset.compressed.data()),
                                  asset.compressed.size(), asset.content.size(), asset.media_type});
    }
    std::vector<std::string_view> globals(fixture->built.global_hashes.begin(), fixture->built.global_hashes.end());
    for (const auto& page : fixture->built.page_hashes) {
      fixture->pages.push_back({page.key, {page.hashes.begin(), page.hashes.end()}});
    }
    // The table is made only after both vectors are filled, so no later push_back reallocates them
    // once it exists.
    fixture->table = std::make_unique<assets::AssetTable>(fixture->records, globals, fixture->pages);
    return fixture;
  }
};

}  // namespace folvo::testing
