// asset-table INPUT_FOLDER OUTPUT_FOLDER
// Writes asset_table.cpp and asset_table.bin into OUTPUT_FOLDER, each only when its content
// changed, so an unchanged front end does not rebuild the program.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "asset_table_builder.h"

namespace {

void write_if_changed(const std::filesystem::path& path, const std::string& content) {
  {
    // Leaves an identical file untouched so its timestamp stays and the build system sees nothing
    // new; a missing or unreadable file just falls through to the write.
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == content) return;
    }
  }
  // Content goes to a sibling ".tmp" file first, so the target is only replaced by rename after
  // every byte has been written and flushed.
  const auto temporary = std::filesystem::path(path.string() + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed write throws before the rename, leaving the previous target as it was.
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with 2, while any thrown error exits with 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT_FOLDER OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path output(argv[2]);
    std::filesystem::create_directories(output);
    const auto result = folvo::asset_table::collect(argv[1]);
    // An empty input folder counts as an error rather than producing an empty table.
    if (result.assets.empty()) throw std::runtime_error(std::string("no assets in ") + argv[1]);
    // The path is made absolute because it is embedded in the generated source, which then finds
    // the blob wherever it is compiled from.
    const auto blob_path = std::filesystem::absolute(output / "asset_table.bin");
    write_if_changed(blob_path, folvo::asset_table::render_blob(result));
    write_if_changed(output / "asset_table.cpp", folvo::asset_table::render_source(result, blob_path.string()));
    std::size_t compressed = 0, original = 0;
    for (const auto& asset : result.assets) {
      compressed += asset.compressed.size();
      original += asset.content.size();
    }
    std::printf("asset table: %zu assets, %zu of %zu bytes compressed\n", result.assets.size(), compressed, original);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "asset-table: %s\n", error.what());
    return 1;
  }
  return 0;
}
