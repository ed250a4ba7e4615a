#include "bridge/json.h"

#include <nlohmann/json.hpp>

namespace folvo::bridge {
namespace {

// Containers nested deeper than this are refused.
constexpr std::size_t kMaxDepth = 64;

using Json = nlohmann::json;

// Builds the value from the library's parse events, stricter than the library alone: no
// duplicate member names, no byte-order mark, limited nesting.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  std::optional<JsonValue> take() { return failed_ || !open_.empty() ? std::nullopt : std::move(root_); }

  bool null() override { return put(JsonValue{nullptr}); }
  bool boolean(bool value) override { return put(JsonValue{value}); }
  bool number_integer(number_integer_t value) override { return put(JsonValue{static_cast<double>(value)}); }
  bool number_unsigned(number_unsigned_t value) override { return put(JsonValue{static_cast<double>(value)}); }
  bool number_float(number_float_t value, const string_t&) override { return put(JsonValue{value}); }
  bool string(string_t& value) override { return put(JsonValue{std::move(value)}); }
  bool binary(binary_t&) override { return fail(); }
  bool start_object(std::size_t) override { return open(JsonValue{JsonObject{}}); }
  bool start_array(std::size_t) override { return open(JsonValue{JsonArray{}}); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    const auto& object = std::get<JsonObject>(open_.back()->data);
    if (object.find(name) != object.end()) return fail();
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return fail(); }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }

  JsonValue* place(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &*root_;
    }
    JsonValue& parent = *open_.back();
    if (auto* array = std::get_if<JsonArray>(&parent.data)) return &array->emplace_back(std::move(value));
    return &std::get<JsonObject>(parent.data).emplace(std::move(key_), std::move(value)).first->second;
  }
  bool put(JsonValue value) {
    place(std::move(value));
    return true;
  }
  bool open(JsonValue container) {
    if (open_.size() >= kMaxDepth) return fail();
    // The open containers are never moved: an array grows only at its open end, and the one
    // being filled is always the last open.
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::optional<JsonValue> root_;
  std::vector<JsonValue*> open_;
  std::string key_;
  bool failed_ = false;
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
  const auto* object = as_object();
  if (!object) return nullptr;
  const auto found = object->find(name);
  return found == object->end() ? nullptr : &found->second;
}

std::optional<JsonValue> parse_json(std::string_view text) {
  // The library skips a leading byte-order mark, which a JSON text between programs never has.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  Builder builder;
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed) return std::nullopt;
  return builder.take();
}

std::string json_quote(std::string_view text) {
  // Bytes that are not UTF-8 (a file name may hold any) become U+FFFD.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace folvo::bridge
