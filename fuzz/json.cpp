// The bridge's JSON reader on arbitrary bytes: it never crashes, and what it accepts survives a
// round trip through the writer where the writer is involved (strings).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/json.h"
#include "text_codec.h"

using folvo::bridge::JsonValue;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Walks a parsed value as the commands do: members, items, and every string quoted again.
void walk(const JsonValue& value, int depth) {
  check(depth < 1000);
  if (const auto* text = value.as_string()) {
    check(folvo::is_valid_utf8(*text));
    const auto again = folvo::bridge::parse_json(folvo::bridge::json_quote(*text));
    check(again && again->as_string() && *again->as_string() == *text);
  } else if (const auto* array = value.as_array()) {
    for (const auto& item : *array) walk(item, depth + 1);
  } else if (const auto* object = value.as_object()) {
    for (const auto& [name, member] : *object) {
      check(value.member(name) == &member);
      walk(member, depth + 1);
    }
  }
  // Lookups on values of every kind, as the commands make them on untrusted arguments.
  (void)value.member("path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto value = folvo::bridge::parse_json(text)) walk(*value, 0);
  // Any bytes, quoted, are a JSON text that reads back as themselves when they are UTF-8.
  const auto quoted = folvo::bridge::parse_json(folvo::bridge::json_quote(text));
  if (folvo::is_valid_utf8(text)) check(quoted && quoted->as_string() && *quoted->as_string() == text);
  return 0;
}
