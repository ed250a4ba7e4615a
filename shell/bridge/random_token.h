// Random tokens from the system's random source.
#pragma once

#include <cstddef>
#include <string>

#include "result.h"

namespace folvo::bridge {

// `bytes` random bytes as lower-case hexadecimal; fails when the system's random source does.
Result<std::string> random_hex(std::size_t bytes);

}  // namespace folvo::bridge
