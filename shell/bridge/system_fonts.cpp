/*
 * Finds installed fonts for a request through fontconfig. match first tries the named family, then
 * covers the characters it cannot draw with faces in fontconfig's sorted order. It offers only
 * faces whose files pass offered_file and hands each out as a token admitted in named_. read turns
 * a token back into file bytes through named_ alone, so a token never admitted fails. The
 * fontconfig configuration is loaded on first use and freed with the object, and match holds the
 * mutex while using it.
 */
#include "bridge/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace folvo::bridge {
namespace {

// These deleters let unique_ptr free fontconfig objects on every return path.
struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetFree {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetFree>;

const char* text_of(const FcChar8* value) { return reinterpret_cast<const char*>(value); }
const FcChar8* bytes_of(const std::string& value) { return reinterpret_cast<const FcChar8*>(value.c_str()); }

// Gives the first value of a string property, or an empty string when there is none.
std::string string_member(const FcPattern* font, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(font, object, 0, &value) != FcResultMatch || !value) return {};
  return text_of(value);
}

// The file of `font` when the page may be given it: a scalable face with TrueType outlines, or CFF
// ones in an OpenType file (see embeddable_font_format), of a regular file no larger than the
// read command answers with, no variable font or instance of one.
std::optional<std::string> offered_file(const FcPattern* font) {
  FcBool scalable = FcFalse;
  // Cheap pattern checks come first, then stat, and the file is read only for a CFF face.
  if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return std::nullopt;
  FcBool variable = FcFalse;
  if (FcPatternGetBool(font, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) return std::nullopt;
  const std::string format = string_member(font, FC_FONTFORMAT);
  if (format != "TrueType" && format != "CFF") return std::nullopt;
  int index = 0;
  // A face with no index, or one outside 0 to 0xffff, is refused.
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch || index < 0 || index > 0xffff) {
    return std::nullopt;
  }
  // A face in a collection is picked by its PostScript name.
  if (string_member(font, FC_POSTSCRIPT_NAME).empty()) return std::nullopt;
  std::string file = string_member(font, FC_FILE);
  if (!file.starts_with('/')) return std::nullopt;
  struct stat info {};
  // stat follows links, so the type and size checked are those of the file the path reaches.
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > kMaxFontFileBytes) {
    return std::nullopt;
  }
  // TrueType passes on its format alone. A CFF face also needs its file's first four bytes
  // accepted by embeddable_font_format.
  if (format != "TrueType") {
    const auto head = font_file_head(file, 4);
    if (!head || !embeddable_font_format(format, *head)) return std::nullopt;
  }
  return file;
}

FontFace face_of(const FcPattern* font, NamedFontFiles& named, const std::string& file) {
  FontFace face;
  // admit gives the token by which read finds this file again, so every face offered is admitted
  // here.
  face.token = named.admit(file);
  face.family = string_member(font, FC_FAMILY);
  face.style = string_member(font, FC_STYLE);
  face.postscript_name = string_member(font, FC_POSTSCRIPT_NAME);
  FcPatternGetInteger(font, FC_INDEX, 0, &face.index);
  return face;
}

// A font with no character set draws nothing.
bool draws(const FcPattern* font, char32_t c) {
  FcCharSet* characters = nullptr;
  return FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) == FcResultMatch &&
         FcCharSetHasChar(characters, static_cast<FcChar32>(c));
}

// The families the pattern asks for by name: the request's own and the aliases fontconfig's
// configuration binds to it as strongly (the metric-compatible ones); not the generic fallbacks.
std::vector<std::string> named_families(const FcPattern* pattern) {
  std::vector<std::string> families;
  FcValue value;
  FcValueBinding binding;
  // Walks the family values by position until none is left. Weak values are skipped, such as the
  // generic family match adds with FcPatternAddWeak.
  for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type == FcTypeString && binding != FcValueBindingWeak) families.emplace_back(text_of(value.u.s));
  }
  return families;
}

// A family name as fontconfig compares them: without blanks, ASCII letters in lower case.
std::string squeezed(std::string_view family) {
  std::string out;
  for (const char c : family) {
    if (c == ' ') continue;
    // Only ASCII A to Z are lowered, by adding 32; other bytes, UTF-8 ones included, are kept.
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return out;
}

// Any of the font's family names that equals any wanted name, blanks and case aside, counts.
bool has_family(const FcPattern* font, const std::vector<std::string>& families) {
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    const std::string name = squeezed(text_of(family));
    for (const auto& wanted : families) {
      if (squeezed(wanted) == name) return true;
    }
  }
  return false;
}

}  // namespace

SystemFonts::~SystemFonts() {
  if (config_) FcConfigDestroy(config_);
}

Result<FcConfig*> SystemFonts::config() {
  // A failed load leaves config_ null, so the next call tries again.
  if (!config_) config_ = FcInitLoadConfigAndFonts();
  if (!config_) return Failure{"the installed fonts could not be read"};
  return config_;
}

Result<FontMatch> SystemFonts::match(const FontRequest& request) {
  std::lock_guard lock(mutex_);
  auto loaded = config();
  if (!loaded) return loaded.failure();
  FcConfig* const fonts = *loaded;

  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return Failure{"out of memory"};
  // The named family is added as a strong value and the generic one as weak. This lets
  // named_families tell them apart after substitution.
  if (!request.family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, bytes_of(request.family));
  FcValue generic{};
  generic.type = FcTypeString;
  const std::string generic_name(generic_family_name(request.generic));
  generic.u.s = bytes_of(generic_name);
  FcPatternAddWeak(pattern.get(), FC_FAMILY, generic, FcTrue);
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, request.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // The configuration's substitutions come first, then the defaults, before any match or sort.
  if (!FcConfigSubstitute(fonts, pattern.get(), FcMatchPattern)) return Failure{"out of memory"};
  FcDefaultSubstitute(pattern.get());

  FontMatch answer;
  std::u32string rest(request.characters.begin(), request.characters.end());
  if (!request.family.empty()) {
    FcResult result = FcResultNoMatch;
    PatternPtr found(FcFontMatch(fonts, pattern.get(), &result));
    // The best match counts only when it is one of the asked families or a strong alias of one.
    // Otherwise a generic fallback for an unknown family would be reported as the named face. The
    // characters it draws leave rest.
    if (found && result == FcResultMatch && has_family(found.get(), named_families(pattern.get()))) {
      if (const auto file = offered_file(found.get())) {
        answer.named = face_of(found.get(), named_, *file);
        std::erase_if(rest, [&](char32_t c) { return draws(found.get(), c); });
      }
    }
  }
  // The named face draws every character, so no fallback search is needed.
  if (rest.empty()) return answer;

  FcCharSet* wanted = FcCharSetCreate();
  if (!wanted) return Failure{"out of memory"};
  for (const char32_t c : rest) FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
  // The remaining characters go into the pattern, so the sort ranks faces that cover them higher.
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted);
  FcCharSetDestroy(wanted);
  FcResult result = FcResultNoMatch;
  // Trimming drops faces that add no coverage beyond earlier ones. offered keeps the faces
  // offered_file accepts, in sorted order.
  FontSetPtr order(FcFontSort(fonts, pattern.get(), FcTrue, nullptr, &result));
  std::vector<std::pair<const FcPattern*, std::string>> offered;
  if (order) {
    for (int i = 0; i < order->nfont; ++i) {
      if (auto file = offered_file(order->fonts[i])) offered.emplace_back(order->fonts[i], std::move(*file));
    }
  }
  std::vector<std::u32string> drawn(offered.size());
  // Each character goes to the first offered face that draws it, or to missing when none does. For
  // rest "aé中" with faces [Latin, CJK], "aé" goes to Latin and "中" to CJK.
  for (const char32_t c : rest) {
    const auto by =
        std::find_if(offered.begin(), offered.end(), [&](const auto& face) { return draws(face.first, c); });
    if (by == offered.end()) {
      answer.missing += c;
    } else {
      drawn[static_cast<std::size_t>(by - offered.begin())] += c;
    }
  }
  // In the order of each face's first character.
  std::vector<std::size_t> used;
  // Faces are listed in the order of the first character in rest that each one draws, so rest "中a"
  // gives CJK, then Latin.
  for (const char32_t c : rest) {
    for (std::size_t i = 0; i < offered.size(); ++i) {
      if (drawn[i].find(c) != std::u32string::npos && std::find(used.begin(), used.end(), i) == used.end()) {
        used.push_back(i);
      }
    }
  }
  for (const std::size_t i : used) {
    // Only faces that draw something are admitted and answered.
    answer.fallbacks.emplace_back(face_of(offered[i].first, named_, offered[i].second), drawn[i]);
  }
  return answer;
}

Result<std::string> SystemFonts::read(std::string_view token) const {
  const auto path = named_.path_of(token);
  // A token not admitted by match fails with the not-named text.
  if (!path) return Failure{std::string(kFontNotNamedText)};
  return read_font_file(*path);
}

Result<Reply> SystemFonts::match_command(const Call& call) {
  // Parses the call, matches, and answers the match as JSON; each failure is passed on unchanged.
  auto request = parse_font_match_arguments(call);
  if (!request) return request.failure();
  auto answer = match(*request);
  if (!answer) return answer.failure();
  return Reply::json(font_match_json(*answer));
}

Result<Reply> SystemFonts::read_command(const Call& call) const {
  // Parses the token and answers with the font file's bytes.
  auto token = parse_font_read_arguments(call);
  if (!token) return token.failure();
  auto bytes = read(*token);
  if (!bytes) return bytes.failure();
  return Reply::bytes(std::move(bytes).value());
}

}  // namespace folvo::bridge
