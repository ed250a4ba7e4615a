// The font commands' pure parts: what the page may ask for (a PDF font's name, a generic family,
// bold, italic and the characters to draw), the family name fontconfig is asked for, the answer's
// JSON, and the set of font files fontconfig itself named, the only files the read command
// answers with.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.h"
#include "result.h"

namespace folvo::bridge {

// The longest font name and the most characters a match asks about.
inline constexpr std::size_t kMaxFontNameBytes = 127;
inline constexpr std::size_t kMaxMatchCharacters = 2048;
// The largest font file the read command answers with.
inline constexpr std::size_t kMaxFontFileBytes = std::size_t{64} << 20;

// What a read of anything but a file fontconfig named in this process is refused with.
inline constexpr std::string_view kFontNotNamedText = "font not named by a match of this process";

enum class GenericFamily { kSans, kSerif, kMono };

struct FontRequest {
  std::string family;  // the family to look up by name (and its aliases); empty: none
  GenericFamily generic = GenericFamily::kSans;
  bool bold = false;
  bool italic = false;
  std::vector<char32_t> characters;  // distinct, in the order given; no controls
};

// The family a PDF font's name stands for: the subset tag ("ABCDEF+"), the style after a comma
// or hyphen and the maker's marks ("PS", "MT") taken off. "ABCDEF+TimesNewRomanPS-BoldItalicMT"
// → "TimesNewRoman"; fontconfig compares family names without case and blanks.
std::string family_of_font_name(std::string_view name);

// The request of a match call's arguments ({"name", "generic", "bold", "italic", "text"}), or
// the refusal.
Result<FontRequest> parse_font_match_arguments(const Call& call);

// The token of a read call's arguments ({"token"}), or the refusal.
Result<std::string> parse_font_read_arguments(const Call& call);

// The name fontconfig knows the generic family by.
std::string_view generic_family_name(GenericFamily generic);

// One face fontconfig chose, as the page sees it: the file stays on this side behind its token.
struct FontFace {
  std::string token;
  std::string family;
  std::string style;
  std::string postscript_name;
  int index = 0;  // the face in a collection
};

struct FontMatch {
  // The face fontconfig matches for the family itself or one of its aliases; none when only a
  // generic fallback would stand in for it.
  std::optional<FontFace> named;
  // The characters the named face lacks (all of them without one), each with the first face of
  // fontconfig's fallback order that draws it; in the order of their first character.
  std::vector<std::pair<FontFace, std::u32string>> fallbacks;
  std::u32string missing;  // the characters no installed font draws
};

// {"named": face|null, "fallbacks": [{...face, "text"}], "missing": "…"}
std::string font_match_json(const FontMatch& match);

// The font files fontconfig named in this process, each under a token. Safe to share between
// threads.
class NamedFontFiles {
 public:
  // The token of `path` (the same token each time it is named).
  std::string admit(const std::string& path);
  // The path behind `token`, or nothing for a token this set never gave out.
  std::optional<std::string> path_of(std::string_view token) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> by_token_;
  std::map<std::string, std::string, std::less<>> by_path_;
};

// The bytes of the font file `path`: a regular file of at most kMaxFontFileBytes.
Result<std::string> read_font_file(const std::string& path);

// The first bytes of the font file `path` (at most `length`; fewer for a shorter file), or
// nothing when it cannot be read.
std::optional<std::string> font_file_head(const std::string& path, std::size_t length);

// Whether the writer embeds a face of fontconfig's `format` whose file begins with `head`:
// TrueType outlines, and CFF outlines in an OpenType file or collection ("OTTO", "ttcf"), never
// a bare CFF program, Type 1 or bitmap formats.
bool embeddable_font_format(std::string_view format, std::string_view head);

}  // namespace folvo::bridge
