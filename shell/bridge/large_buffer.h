// Buffers of whole files: the first touch of fresh memory costs a page fault every 4 KiB, which
// dominates copying a large file. Asking for huge pages makes that one fault every 2 MiB.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <string>

namespace folvo::bridge {

// Reserves room for `size` bytes in the empty `buffer`, backed by huge pages where the system
// offers them.
inline void reserve_large(std::string& buffer, std::size_t size) {
  buffer.reserve(size);
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  if (size < 2 * kHugePage) return;
  const auto start = (reinterpret_cast<std::uintptr_t>(buffer.data()) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.capacity()) & ~(kHugePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace folvo::bridge
