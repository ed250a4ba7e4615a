/*
 * Picks a media type for an asset: media_type sniffs the content first, except for .svg paths, and
 * falls back to the extension. sniff_media_type walks kSignatures in order, requiring the magic
 * bytes at their offset and, for short or ambiguous ones, a structural check; only when none
 * matches does it look for an HTML opening. media_type_for_extension maps a lower-cased extension
 * through a fixed table and treats anything unknown or missing as HTML.
 */
#include "assets/media_type.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace folvo::assets {
namespace {

// False when the content is too short to hold the magic at that offset, so no substr reaches past
// the end.
bool starts_with(std::string_view content, std::string_view magic, std::size_t offset = 0) {
  return content.size() >= offset + magic.size() && content.substr(offset, magic.size()) == magic;
}

// lower_prefix must already be lower case; only text is folded.
bool iequals_prefix(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower_prefix[i]) return false;
  }
  return true;
}

bool is_html(std::string_view content) {
  std::size_t start = 0;
  // Skips the three-byte prefix tested here, then leading whitespace, before looking for a tag.
  if (starts_with(content, "\xEF\xBB\xBF")) start = 3;
  while (start < content.size() && std::isspace(static_cast<unsigned char>(content[start]))) ++start;
  const std::string_view rest = content.substr(start);
  for (std::string_view tag : {std::string_view("<!doctype html"), std::string_view("<html")}) {
    if (iequals_prefix(rest, tag)) {
      // The tag must end the content or be followed by '>' or whitespace, so <htmlx is not HTML
      // but <html lang=en> is.
      if (rest.size() == tag.size()) return true;
      const unsigned char next = static_cast<unsigned char>(rest[tag.size()]);
      if (next == '>' || std::isspace(next)) return true;
    }
  }
  return false;
}

// Short signatures that a text file could start with are only taken with their structure.
bool bmp_header(std::string_view c) { return c.size() >= 14 && c.substr(6, 4) == std::string_view("\0\0\0\0", 4); }
// Reads a little-endian 32-bit offset from bytes 60 to 63 and requires the PE signature there,
// wholly inside the content: with byte 60 at 0x80 and the rest zero, it is sought at 128, so at
// least 132 bytes are needed.
bool pe_header(std::string_view c) {
  if (c.size() < 64) return false;
  const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(c[i])); };
  const std::size_t pe = at(60) | at(61) << 8 | at(62) << 16 | at(63) << 24;
  return pe + 4 <= c.size() && c.substr(pe, 4) == std::string_view("PE\0\0", 4);
}
// Needs 10 bytes and a fourth byte no greater than 5.
bool id3_header(std::string_view c) { return c.size() >= 10 && static_cast<unsigned char>(c[3]) <= 0x05; }
bool bzip2_header(std::string_view c) {
  // The fourth byte must be a digit from 1 to 9 and the next six bytes that fixed text.
  return c.size() >= 10 && c[3] >= '1' && c[3] <= '9' && c.substr(4, 6) == "1AY&SY";
}
// Checks the container tag at the start, for signatures whose magic sits at offset 8.
bool riff_header(std::string_view c) { return c.substr(0, 4) == "RIFF"; }
bool any_header(std::string_view) { return true; }

// structure defaults to any_header, so most signatures need only their magic.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
  bool (*structure)(std::string_view) = any_header;
};

// Ordered: longer or more specific signatures first where prefixes overlap.
const std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1A\n", "image/png"},
    Signature{0, "\xFF\xD8\xFF", "image/jpeg"},
    Signature{0, "GIF87a", "image/gif"},
    Signature{0, "GIF89a", "image/gif"},
    Signature{8, "WEBP", "image/webp", riff_header},
    Signature{0, "BM", "image/bmp", bmp_header},
    Signature{0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    Signature{0, std::string_view("II*\x00", 4), "image/tiff"},
    Signature{0, std::string_view("MM\x00*", 4), "image/tiff"},
    Signature{4, "ftypavif", "image/avif"},
    Signature{4, "ftypheic", "image/heic"},
    Signature{4, "ftypqt", "video/quicktime"},
    Signature{4, "ftypM4A", "audio/mp4"},
    Signature{4, "ftyp", "video/mp4"},
    Signature{0, "\x1A\x45\xDF\xA3", "video/webm"},
    Signature{0, "ID3", "audio/mpeg", id3_header},
    Signature{0, "OggS", "audio/ogg"},
    Signature{0, "fLaC", "audio/flac"},
    Signature{8, "WAVE", "audio/wav", riff_header},
    Signature{8, "AVI ", "video/x-msvideo", riff_header},
    Signature{0, "wOFF", "font/woff"},
    Signature{0, "wOF2", "font/woff2"},
    Signature{0, "OTTO", "font/otf"},
    Signature{0, std::string_view("\x00\x01\x00\x00\x00", 5), "font/ttf"},
    Signature{0, "ttcf", "font/collection"},
    Signature{0, std::string_view("PK\x03\x04", 4), "application/zip"},
    Signature{0, "\x1F\x8B", "application/gzip"},
    Signature{0, "BZh", "application/x-bzip2", bzip2_header},
    Signature{0, "7z\xBC\xAF\x27\x1C", "application/x-7z-compressed"},
    Signature{0,
              std::string_view("\xFD"
                               "7zXZ\x00",
                               6),
              "application/x-xz"},
    Signature{0, "\x28\xB5\x2F\xFD", "application/zstd"},
    Signature{0, "Rar!\x1A\x07", "application/vnd.rar"},
    Signature{257, std::string_view("ustar", 5), "application/x-tar"},
    Signature{0, "%PDF-", "application/pdf"},
    Signature{0,
              std::string_view("\x00"
                               "asm",
                               4),
              "application/wasm"},
    Signature{0,
              "\x7F"
              "ELF",
              "application/x-executable"},
    Signature{0, "MZ", "application/vnd.microsoft.portable-executable", pe_header},
};

}  // namespace

std::string_view sniff_media_type(std::string_view content) {
  for (const auto& signature : kSignatures) {
    // The first match wins, which is why ftypavif and the other ftyp types come before the bare
    // ftyp entry.
    if (starts_with(content, signature.magic, signature.offset) && signature.structure(content)) {
      return signature.type;
    }
  }
  if (is_html(content)) return "text/html";
  return {};
}

std::string_view media_type_for_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // No dot, or a dot only in a directory name: /a.b/readme has its dot at 2 and its last slash at
  // 4, so it is treated as HTML.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "text/html";
  }
  // Compared lower-cased, so /x/app.JS maps to text/javascript.
  std::string extension(path.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Entry {
    std::string_view extension, type;
  };
  static constexpr Entry kTable[] = {
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const auto& entry : kTable) {
    if (entry.extension == extension) return entry.type;
  }
  // An extension absent from the table also falls back to HTML.
  return "text/html";
}

std::string_view media_type(std::string_view path, std::string_view content) {
  // SVG is text, so its content is not sniffed and the type comes from the extension,
  // image/svg+xml; the suffix test is case-sensitive, so .SVG content is sniffed first.
  const bool svg = path.size() >= 4 && path.substr(path.size() - 4) == ".svg";
  if (!svg) {
    const auto sniffed = sniff_media_type(content);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return media_type_for_extension(path);
}

}  // namespace folvo::assets
