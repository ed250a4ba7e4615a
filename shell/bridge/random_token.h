// Random tokens from the system's random source.
#pragma once

#include <cstddef>
#include <string>

namespace folvo::bridge {

// `bytes` random bytes as lower-case hexadecimal. Throws std::runtime_error when the system's
// random source fails.
std::string random_hex(std::size_t bytes);

}  // namespace folvo::bridge
