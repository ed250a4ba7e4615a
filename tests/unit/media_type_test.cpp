/*
 * Checks media_type, which names an asset's type from its path and content. For many paths,
 * recognised byte signatures or leading HTML markup decide whatever the extension says. For
 * scripts, stylesheets, ".svg" and the other text formats here, the extension alone decides, and
 * an unknown or missing extension falls back to text/html. Two helpers build binary content that a
 * plain string literal cannot hold.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets/media_type.h"

namespace {

using folvo::assets::media_type;

// Builds the leading bytes one by one, because a literal turned into std::string stops at its
// first zero byte.
std::string bytes(std::initializer_list<int> values, std::string tail = {}) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out + tail;
}

// Builds a minimal PE header: "MZ" at the start, and at offset 60 the little-endian offset of the
// PE signature. Only its low byte is set, to 64, with the rest left zero, and "PE\0\0" is placed
// at 64.
std::string pe_file() {
  std::string out(128, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  out[60] = 64;
  // The explicit length keeps both zero bytes, which a literal alone would drop.
  out.replace(64, 4, std::string("PE\0\0", 4));
  return out;
}

TEST(MediaType, ContentSignatureComesBeforeTheExtension) {
  struct Case {
    const char* path;
    std::string content;
    const char* expected;
  };
  // Leading whitespace before a doctype is skipped, and the tag is matched in any case. "<htmlx"
  // is not markup because the name must end after "html". RIFF files are told apart by bytes 8 to
  // 11, WEBP or WAVE, and MP4 by "ftyp" after its 4-byte box size.
  const Case cases[] = {
      // Pages are recognised by their content, whatever the path.
      {"editor", "<!doctype html><html>", "text/html"},
      {"es", "\n\t  <!DOCTYPE HTML>\n<html lang=\"es\">", "text/html"},
      {"page.txt", "<HTML lang=en>", "text/html"},
      {"page.txt", "<html>", "text/html"},
      {"notes.txt", "<htmlx is not a tag", "text/plain"},
      // Binary formats keep their type even under a misleading name.
      {"logo.css", bytes({0x89}, "PNG\r\n\x1A\n...."), "image/png"},
      {"photo", bytes({0xFF, 0xD8, 0xFF, 0xE0}), "image/jpeg"},
      {"anim.bin", "GIF89a....", "image/gif"},
      {"img", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"sound", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "audio/wav"},
      {"clip", bytes({0, 0, 0, 0x18}, "ftypisom"), "video/mp4"},
      {"font", "wOF2....", "font/woff2"},
      {"font", "wOFF....", "font/woff"},
      {"font", bytes({0, 1, 0, 0, 0}), "font/ttf"},
      {"archive.txt", bytes({'P', 'K', 3, 4}), "application/zip"},
      {"data", bytes({0x1F, 0x8B, 8}), "application/gzip"},
      {"sample", "%PDF-1.7\n", "application/pdf"},
      {"module.js", bytes({0, 'a', 's', 'm', 1, 0, 0, 0}), "application/wasm"},
      {"program", bytes({0x7F}, "ELF\x02"), "application/x-executable"},
      {"setup", pe_file(), "application/vnd.microsoft.portable-executable"},
      // A ".svg" path skips sniffing, even when the content looks like a page.
      {"favicon.svg", "<html><svg/></html>", "image/svg+xml"},
      {"favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type(c.path, c.content), c.expected) << c.path;
}

TEST(MediaType, TextIsTypedByItsExtensionOnly) {
  struct Case {
    const char* path;
    const char* content;
    const char* expected;
  };
  // The extension is matched in any case and only after the last dot of the last path part. So
  // "archive.tar.zst" is unknown, and the dot in "folder.d/file" is no extension. Short signatures
  // such as "BM", "MZ", "ID3" or "BZh" at the start of a script do not override ".js".
  const Case cases[] = {
      {"assets/editor.C0RmSZLe.js", "import{a}from\"./core.js\";", "text/javascript"},
      // Scripts whose first bytes look like short signatures or markup stay scripts.
      {"assets/bm.js", "BM<html>", "text/javascript"},
      {"assets/mz.js", "MZ = 1;", "text/javascript"},
      {"assets/id3.mjs", "ID3v2 = {}", "text/javascript"},
      {"assets/bz.js", "BZh = 2", "text/javascript"},
      {"assets/editor.css", "body{}", "text/css"},
      {"a.less", "", "text/css"},
      {"a.sass", "", "text/css"},
      {"a.styl", "", "text/css"},
      {"table.csv", "a,b", "text/csv"},
      {"favicon.ico", "", "image/vnd.microsoft.icon"},
      {"data.json", "{}", "application/json"},
      {"data.jsonld", "{}", "application/ld+json"},
      {"clip.mp4", "", "video/mp4"},
      {"blob.bin", "", "application/octet-stream"},
      {"letter.rtf", "{\\rtf1", "application/rtf"},
      {"notes.txt", "plain words", "text/plain"},
      {"SCRIPT.JS", "x", "text/javascript"},
      // No extension, or one the table does not know: HTML.
      {"view", "{\n  \"project\": \"folvopdf\"\n}\n", "text/html"},
      {".htaccess", "Options -Indexes\n", "text/html"},
      {"archive.tar.zst", "text", "text/html"},
      {"folder.d/file", "text", "text/html"},
      {"index.html", "", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type(c.path, c.content), c.expected) << c.path;
}

}  // namespace
