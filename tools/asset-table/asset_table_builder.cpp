#include "asset_table_builder.h"

#include <brotli/encode.h>
#include <glib.h>
#include <gumbo.h>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "assets/media_type.h"

namespace folvo::asset_table {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return out.str();
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string normalise_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void collect_scripts(const GumboNode* node, std::vector<std::string>& scripts) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
  const GumboElement& element = node->v.element;
  if (element.tag == GUMBO_TAG_SCRIPT && !gumbo_get_attribute(&element.attributes, "src")) {
    std::string text;
    for (unsigned i = 0; i < element.children.length; ++i) {
      auto* child = static_cast<const GumboNode*>(element.children.data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
        text += child->v.text.text;
      }
    }
    if (!text.empty()) scripts.push_back(normalise_newlines(text));
    return;
  }
  for (unsigned i = 0; i < element.children.length; ++i) {
    collect_scripts(static_cast<const GumboNode*>(element.children.data[i]), scripts);
  }
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
}

std::string lower_extension(std::string_view key) {
  const auto name = key.substr(key.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(g_ascii_tolower(c));
  return extension;
}

bool looks_like_json(std::string_view content) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!content.empty() && blank(content.front())) content.remove_prefix(1);
  while (!content.empty() && blank(content.back())) content.remove_suffix(1);
  return content.size() >= 2 &&
         ((content.front() == '{' && content.back() == '}') || (content.front() == '[' && content.back() == ']'));
}

bool is_text(std::string_view content) {
  if (!g_utf8_validate(content.data(), static_cast<gssize>(content.size()), nullptr)) return false;
  return std::none_of(content.begin(), content.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
  });
}

}  // namespace

std::string recorded_media_type(std::string_view key, std::string_view content) {
  struct Entry {
    std::string_view extension, type;
  };
  static constexpr Entry kByExtension[] = {
      {"html", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain"},
      {"pdf", "application/pdf"},
      {"wasm", "application/wasm"},
      // The PDF engine's data files: character maps, Type 1 fonts, colour profiles.
      {"bcmap", "application/octet-stream"},
      {"pfb", "application/octet-stream"},
      {"icc", "application/octet-stream"},
      {"bin", "application/octet-stream"},
  };
  const std::string extension = lower_extension(key);
  for (const auto& entry : kByExtension) {
    if (entry.extension == extension) return std::string(entry.type);
  }
  const auto sniffed = assets::sniff_media_type(content);
  if (!sniffed.empty() && sniffed != "text/html") return std::string(sniffed);
  if (looks_like_json(content) && is_text(content)) return "application/json";
  if (is_text(content)) return "text/plain";
  return "application/octet-stream";
}

std::string compress(std::string_view content) {
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) size = content.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const uint8_t*>(content.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  std::vector<std::string> scripts;
  if (output) collect_scripts(output->root, scripts);
  return scripts;
}

std::string script_hash(std::string_view bytes) {
  g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_autofree gchar* encoded = g_base64_encode(digest, length);
  return std::string("'sha256-") + encoded + "'";
}

BuildResult collect(const std::filesystem::path& folder) {
  if (!std::filesystem::is_directory(folder)) {
    throw std::runtime_error("not a folder: " + folder.string());
  }
  BuildResult result;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    SourceAsset asset;
    asset.key = "/" + entry.path().lexically_relative(folder).generic_string();
    asset.content = read_file(entry.path());
    result.assets.push_back(std::move(asset));
  }
  std::sort(result.assets.begin(), result.assets.end(),
            [](const SourceAsset& a, const SourceAsset& b) { return a.key < b.key; });
  for (auto& asset : result.assets) {
    asset.compressed = compress(asset.content);
    asset.media_type = recorded_media_type(asset.key, asset.content);
    if (ends_with(asset.key, ".js")) result.global_hashes.push_back(script_hash(asset.content));
    if (ends_with(asset.key, ".html")) {
      PageHashes page{asset.key, {}};
      for (const auto& script : inline_scripts(asset.content)) {
        page.hashes.push_back(script_hash(script));
      }
      if (!page.hashes.empty()) result.page_hashes.push_back(std::move(page));
    }
  }
  return result;
}

std::string render_blob(const BuildResult& result) {
  std::string blob;
  for (const auto& asset : result.assets) blob += asset.compressed;
  return blob;
}

std::string render_source(const BuildResult& result, const std::string& blob_path) {
  std::string out;
  out += "// Generated by tools/asset-table from the front end's build output. Do not edit.\n";
  out += "#include \"assets/asset_data.h\"\n\n";
  out += "__asm__(\".section .rodata\\n\"\n        \".balign 16\\n\"\n";
  out += "        \".global folvo_asset_blob\\n\"\n        \"folvo_asset_blob:\\n\"\n";
  out += "        \".incbin \\\"";
  if (blob_path.find_first_of("\"\\\n") != std::string::npos) {
    throw std::runtime_error("unsupported character in output path: " + blob_path);
  }
  out += blob_path;
  out += "\\\"\\n\"\n        \".byte 0\\n\"\n        \".previous\\n\");\n\n";
  out += "extern \"C\" const unsigned char folvo_asset_blob[];\n\n";
  out += "namespace folvo::assets {\n\n";
  out += "const std::vector<AssetRecord>& asset_records() {\n  static const std::vector<AssetRecord> records{\n";
  std::size_t offset = 0;
  for (const auto& asset : result.assets) {
    out += "      {\"";
    append_escaped(out, asset.key);
    out += "\", folvo_asset_blob + " + std::to_string(offset) + ", " + std::to_string(asset.compressed.size()) + ", " +
           std::to_string(asset.content.size()) + ", \"" + asset.media_type + "\"},\n";
    offset += asset.compressed.size();
  }
  out += "  };\n  return records;\n}\n\n";
  out +=
      "const std::vector<std::string_view>& global_script_hashes() {\n"
      "  static const std::vector<std::string_view> hashes{\n";
  for (const auto& hash : result.global_hashes) out += "      \"" + hash + "\",\n";
  out += "  };\n  return hashes;\n}\n\n";
  out +=
      "const std::vector<PageScriptHashes>& page_script_hashes() {\n"
      "  static const std::vector<PageScriptHashes> pages{\n";
  for (const auto& page : result.page_hashes) {
    out += "      {\"";
    append_escaped(out, page.key);
    out += "\", {";
    for (std::size_t i = 0; i < page.hashes.size(); ++i) {
      out += (i ? ", \"" : "\"") + page.hashes[i] + "\"";
    }
    out += "}},\n";
  }
  out += "  };\n  return pages;\n}\n\n}  // namespace folvo::assets\n";
  return out;
}

}  // namespace folvo::asset_table
