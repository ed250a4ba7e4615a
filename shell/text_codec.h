// Percent-decoding and UTF-8 checks shared by the app protocol and the bridge.
#pragma once

#include <string>
#include <string_view>

namespace folvo {

// Decodes every "%XX" escape into its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace folvo
