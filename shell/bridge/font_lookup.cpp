/*
 * Checks the arguments of the font match and read commands, turns a PDF font name into a family to
 * look up, and writes a match as JSON for the page. Font files cross to the page only as tokens:
 * NamedFontFiles gives each path fontconfig named a token and maps it back, and path_of answers
 * nothing for a token admit never gave out, since parse_font_read_arguments checks only that the
 * token is a non-empty string. font_file_head and embeddable_font_format decide from a file's
 * first bytes whether its face may be embedded.
 */
#include "bridge/font_lookup.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bridge/json.h"
#include "bridge/posix_file.h"

namespace folvo::bridge {
namespace {

// Both names appear in refusal texts through invalid_args_text.
constexpr std::string_view kMatchCommand = "font.match";
constexpr std::string_view kReadCommand = "font.read";

// Covers the C0 controls, DEL and the C1 range: U+0085 counts as a control, U+00A0 does not.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    // Six bytes is the most g_unichar_to_utf8 writes, and only the count it returns is appended.
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), buffer)));
  }
  return out;
}

// The members come without braces so that a fallback entry can add its "text" member inside the
// same object.
std::string face_members(const FontFace& face) {
  return "\"token\":" + json_quote(face.token) + ",\"family\":" + json_quote(face.family) +
         ",\"style\":" + json_quote(face.style) + ",\"postscriptName\":" + json_quote(face.postscript_name) +
         ",\"index\":" + std::to_string(face.index);
}

// The call's JSON object, or nothing.
std::optional<JsonValue> arguments_of(const Call& call) {
  // A body of any other content type is refused before it is parsed.
  if (call.content_type != kJsonType) return std::nullopt;
  auto args = parse_json(call.body);
  if (!args || !args->as_object()) return std::nullopt;
  return args;
}

Failure no_object(std::string_view command) {
  return Failure{invalid_args_text("arguments", command, "expected a JSON object")};
}

}  // namespace

std::string family_of_font_name(std::string_view name) {
  // Traced: "/ArialMT" loses the slash, has no comma or hyphen, then loses "MT", giving "Arial";
  // "Arial,Bold" is cut at the comma to "Arial". A prefix is taken as a subset tag only when
  // exactly six capitals come before the '+', so "abcdef+Foo" keeps it.
  if (name.starts_with('/')) name.remove_prefix(1);
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    name.remove_prefix(7);
  }
  name = name.substr(0, name.find_first_of(",-"));
  if (name.ends_with("MT")) name.remove_suffix(2);
  // "MT" is checked before "PS", so "FooPSMT" becomes "Foo" while "FooMTPS" stays "FooMT".
  if (name.ends_with("PS")) name.remove_suffix(2);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  return std::string(name);
}

std::string_view generic_family_name(GenericFamily generic) {
  switch (generic) {
    case GenericFamily::kSerif:
      return "serif";
    case GenericFamily::kMono:
      return "monospace";
    case GenericFamily::kSans:
      break;
  }
  // kSans leaves the switch and lands here.
  return "sans-serif";
}

Result<FontRequest> parse_font_match_arguments(const Call& call) {
  const auto invalid = [](std::string_view arg, std::string_view reason) {
    return Failure{invalid_args_text(arg, kMatchCommand, reason)};
  };
  const auto args = arguments_of(call);
  if (!args) return no_object(kMatchCommand);
  FontRequest request;

  // A member that is null counts as absent, leaving the FontRequest default.
  if (const JsonValue* name = args->member("name"); name && !name->is_null()) {
    const std::string* text = name->as_string();
    if (!text) return invalid("name", "expected a string");
    // The limit is in bytes, so fewer than 127 multibyte characters can exceed it.
    if (text->size() > kMaxFontNameBytes) return invalid("name", "longer than 127 bytes");
    if (std::any_of(text->begin(), text->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      return invalid("name", "holds a control character");
    }
    request.family = family_of_font_name(*text);
  }

  if (const JsonValue* generic = args->member("generic"); generic && !generic->is_null()) {
    const std::string* text = generic->as_string();
    // Any other string, and any value that is not a string, is refused.
    if (text && *text == "sans") {
      request.generic = GenericFamily::kSans;
    } else if (text && *text == "serif") {
      request.generic = GenericFamily::kSerif;
    } else if (text && *text == "mono") {
      request.generic = GenericFamily::kMono;
    } else {
      return invalid("generic", "expected \"sans\", \"serif\" or \"mono\"");
    }
  }

  // Bold and italic share one check; a present, non-null flag that is not a boolean is refused
  // under its own key.
  for (const auto& [key, out] : {std::pair{"bold", &request.bold}, std::pair{"italic", &request.italic}}) {
    const JsonValue* flag = args->member(key);
    if (!flag || flag->is_null()) continue;
    if (!flag->as_bool()) return invalid(key, "expected a boolean");
    *out = *flag->as_bool();
  }

  if (const JsonValue* text = args->member("text"); text && !text->is_null()) {
    const std::string* characters = text->as_string();
    if (!characters) return invalid("text", "expected a string");
    if (!g_utf8_validate(characters->data(), static_cast<gssize>(characters->size()), nullptr)) {
      return invalid("text", "expected UTF-8");
    }
    // The walk by code point comes after validation, so g_utf8_next_char never steps past a broken
    // sequence.
    for (const char* at = characters->data(); at < characters->data() + characters->size(); at = g_utf8_next_char(at)) {
      const char32_t c = g_utf8_get_char(at);
      if (is_control(c)) return invalid("text", "holds a control character");
      // Duplicates are skipped before the limit test, so the limit counts distinct characters:
      // "aab" adds two, and a long text repeating 2048 distinct characters passes.
      if (std::find(request.characters.begin(), request.characters.end(), c) != request.characters.end()) continue;
      if (request.characters.size() == kMaxMatchCharacters) return invalid("text", "more than 2048 characters");
      request.characters.push_back(c);
    }
  }
  return request;
}

Result<std::string> parse_font_read_arguments(const Call& call) {
  const auto args = arguments_of(call);
  if (!args) return no_object(kReadCommand);
  const JsonValue* token = args->member("token");
  if (!token || !token->as_string() || token->as_string()->empty()) {
    return Failure{invalid_args_text("token", kReadCommand, "expected the token of a matched face")};
  }
  return *token->as_string();
}

std::string font_match_json(const FontMatch& match) {
  std::string out = "{\"named\":";
  out += match.named ? "{" + face_members(*match.named) + "}" : "null";
  out += ",\"fallbacks\":[";
  for (std::size_t i = 0; i < match.fallbacks.size(); ++i) {
    if (i) out += ",";
    out += "{" + face_members(match.fallbacks[i].first) +
           ",\"text\":" + json_quote(utf8_of(match.fallbacks[i].second)) + "}";
  }
  out += "],\"missing\":" + json_quote(utf8_of(match.missing)) + "}";
  return out;
}

// Tokens are numbered by the size of by_path_ under the lock, so the first new path gets "face-1"
// and the second "face-2"; a known path gets its old token back, and since the class offers no
// removal, no number is handed out twice.
std::string NamedFontFiles::admit(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (const auto known = by_path_.find(path); known != by_path_.end()) return known->second;
  std::string token = "face-" + std::to_string(by_path_.size() + 1);
  by_path_.emplace(path, token);
  by_token_.emplace(token, path);
  return token;
}

std::optional<std::string> NamedFontFiles::path_of(std::string_view token) const {
  std::lock_guard lock(mutex_);
  const auto known = by_token_.find(token);
  if (known == by_token_.end()) return std::nullopt;
  return known->second;
}

Result<std::string> read_font_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the fstat below then refuses as no
  // regular file; both checks run on the opened descriptor, so they describe the file that is
  // read.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return Failure{open_failure(path, errno), errno};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Failure{open_failure(path, errno), errno};
  if (!S_ISREG(info.st_mode)) return Failure{not_regular_failure(path)};
  if (static_cast<std::size_t>(info.st_size) > kMaxFontFileBytes) return Failure{"font file too large: " + path};
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  auto read = read_all_at(file.get(), bytes.data(), bytes.size(), 0);
  if (!read) return read.failure();
  // The string is cut to the count read_all_at reports.
  bytes.resize(*read);
  return bytes;
}

// Unlike read_font_file there is no regular-file or size check here; at most `length` bytes are
// read.
std::optional<std::string> font_file_head(const std::string& path, std::size_t length) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  std::string head(length, '\0');
  auto read = read_all_at(file.get(), head.data(), head.size(), 0);
  if (!read) return std::nullopt;
  head.resize(*read);
  return head;
}

bool embeddable_font_format(std::string_view format, std::string_view head) {
  if (format == "TrueType") return true;
  return format == "CFF" && (head.starts_with("OTTO") || head.starts_with("ttcf"));
}

}  // namespace folvo::bridge
