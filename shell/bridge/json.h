// The bridge's JSON reader and writer, on nlohmann-json. Strict RFC 8259 syntax and UTF-8; no
// duplicate member names, no byte-order mark, nesting limited.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace folvo::bridge {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

struct JsonValue {
  std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> data;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
  const bool* as_bool() const { return std::get_if<bool>(&data); }
  const double* as_number() const { return std::get_if<double>(&data); }
  const std::string* as_string() const { return std::get_if<std::string>(&data); }
  const JsonArray* as_array() const { return std::get_if<JsonArray>(&data); }
  const JsonObject* as_object() const { return std::get_if<JsonObject>(&data); }
  // The member `name` of an object, or null when this is no object or has no such member.
  const JsonValue* member(std::string_view name) const;
};

// The value of a whole JSON text, or nothing when it is not valid JSON.
std::optional<JsonValue> parse_json(std::string_view text);

// `text` as a JSON string literal.
std::string json_quote(std::string_view text);

}  // namespace folvo::bridge
