/*
 * Builds the table on first call and returns that one instance thereafter.
 */
#include "assets/asset_table.h"

namespace folvo::assets {

const AssetTable& AssetTable::compiled_in() {
  static const AssetTable table(asset_records(), global_script_hashes(), page_script_hashes());
  return table;
}

}  // namespace folvo::assets
