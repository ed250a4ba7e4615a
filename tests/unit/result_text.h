// Results as texts that a failed comparison prints in full.
#pragma once

#include <string>

#include "bridge/call.h"
#include "result.h"

namespace folvo::testing {

// The failure's message; empty when it succeeded.
template <typename T>
std::string failure_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// What a command answered; a failure shows as "failed: <message>".
inline std::string body_of(const Result<bridge::Reply>& reply) {
  return reply ? reply->body : "failed: " + reply.error();
}

}  // namespace folvo::testing
