// Turns the front end's build output folder into the source of the compressed asset table
// and its script hash table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace folvo::asset_table {

struct SourceAsset {
  std::string key;         // "/" + path inside the folder, "/" as separator
  std::string content;     // original bytes
  std::string compressed;  // Brotli stream of `content`
  std::string media_type;  // what the app protocol answers it as
};

struct PageHashes {
  std::string key;                  // an HTML key
  std::vector<std::string> hashes;  // one per inline script, in document order
};

struct BuildResult {
  std::vector<SourceAsset> assets;         // sorted by key
  std::vector<std::string> global_hashes;  // one per ".js" key, in key order
  std::vector<PageHashes> page_hashes;     // HTML keys with at least one inline script, in key order
};

// Reads every regular file below `folder`. Throws std::runtime_error on I/O or compression failure.
BuildResult collect(const std::filesystem::path& folder);

// Brotli at the best quality.
std::string compress(std::string_view content);

// Texts of the page's inline scripts (script elements without "src" that hold text), in document
// order, with line breaks normalised as a browser's parser does before hashing.
std::vector<std::string> inline_scripts(std::string_view html);

// The media type an asset is served with, decided once here: by its extension where it has a
// known one, else by a binary signature, else JSON (an object or list), text (UTF-8 without
// control characters) or binary data. Never HTML unless the name ends in ".html".
std::string recorded_media_type(std::string_view key, std::string_view content);

// "'sha256-" + Base64(SHA-256(bytes)) + "'".
std::string script_hash(std::string_view bytes);

// The generated C++ source. `blob_path` is the file with the concatenated compressed contents
// that the source includes into the program's read-only data.
std::string render_source(const BuildResult& result, const std::string& blob_path);
std::string render_blob(const BuildResult& result);

}  // namespace folvo::asset_table
