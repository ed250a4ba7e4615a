// Web links of a document: which addresses the page may ask the desktop to open, always after the
// user has confirmed the address in the shell's own dialog.
#pragma once

#include <string>
#include <string_view>

#include "bridge/call.h"
#include "result.h"

namespace folvo::bridge {

// The address to open for `uri`: http and https with a host, and mailto; anything else (files,
// scripts, data, other programs' schemes, text that is no address) is refused. The address is
// given back as GLib writes it, so what the user confirms is what is opened.
Result<std::string> web_link_address(std::string_view uri);

// The address of a link command's arguments ({"url": "…"}), checked as above.
Result<std::string> parse_link_arguments(const Call& call);

}  // namespace folvo::bridge
