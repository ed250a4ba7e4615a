/*
 * Fills the buffer from getrandom, looping over short reads and retrying when interrupted. Each
 * byte then becomes two lower-case hex digits, high half first, so 16 bytes give 32 characters and
 * 0 bytes give an empty string.
 */
#include "bridge/random_token.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace folvo::bridge {

Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = getrandom(buffer.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure{"the system's random source failed", errno};
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (const unsigned char b : buffer) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace folvo::bridge
