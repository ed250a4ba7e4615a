// One bridge call as the commands see it, and its reply.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "result.h"

namespace folvo::bridge {

inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kBytesType = "application/octet-stream";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";

struct Call {
  std::string command;
  std::string content_type;                                 // the body's media type, parameters cut off
  std::string body;                                         // JSON text or raw bytes
  std::map<std::string, std::string, std::less<>> headers;  // names lower-cased
};

// What a command that succeeded answers with. A command gives a Result<Reply>: a failure's message
// is the text the page's call is rejected with, sent as kTextType.
struct Reply {
  std::string content_type;  // kJsonType or kBytesType
  std::string body;

  static Reply json(std::string text) { return {std::string(kJsonType), std::move(text)}; }
  static Reply bytes(std::string data) { return {std::string(kBytesType), std::move(data)}; }
};

// "invalid args `{arg}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view arg, std::string_view command, std::string_view reason);

inline constexpr std::string_view kTraversalText =
    "cannot traverse directory, rewrite the path without the use of `../`";

}  // namespace folvo::bridge
