// Whether one bridge call may run: the per-run key, the calling page's origin, its window's label
// and the command, checked in this order.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

// The identifiers of the commands the editor page calls, generated from web/bridge/commands.json,
// which the page-side modules read too.
#include "bridge_commands.h"

namespace folvo::bridge {

struct Caller {
  std::string_view presented_key;  // what the request carried; empty when it carried none
  std::string_view page_uri;       // the current address of the calling web view
  std::string_view origin_header;  // the request's Origin header; empty when absent
  std::string_view window_label;   // the label of the calling view's window; empty when unknown
};

// The origin ("scheme://host[:port]") of an absolute URI, lower-cased; empty when it has none.
std::string origin_of(std::string_view uri);

// Compares in time that depends only on the length of `expected`.
bool keys_match(std::string_view presented, std::string_view expected);

// Whether the transport itself may be used by this caller (key, origin, window); the refusal
// names `command` where its text needs one.
Result<void> admit_caller(const Caller& caller, std::string_view expected_key, std::string_view command);

// Whether the caller may run `command`, or the refusal.
Result<void> admit_call(const Caller& caller, std::string_view expected_key, std::string_view command);

bool is_allowed_command(std::string_view command);

std::string not_allowed_text(std::string_view command);

}  // namespace folvo::bridge
