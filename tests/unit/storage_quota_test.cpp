/*
 * Checks reading a storage quota and turning it into a share of the volume. parse_byte_count
 * accepts only plain decimal digits with an optional K, KiB, M, MiB or G suffix, read as powers of
 * 1024. It refuses zero, overflow, signs, spaces, lowercase and unknown suffixes. share_for gives
 * quota divided by capacity, capped at 1, and std::nullopt for a zero capacity.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "storage_quota.h"

namespace {

using folvo::storage_quota::parse_byte_count;
using folvo::storage_quota::share_for;

TEST(StorageQuota, ParsesByteCounts) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"1", 1},
      {"4000000", 4000000},
      {"3K", 3072},
      {"3KiB", 3072},
      {"5M", 5u << 20},
      {"5MiB", 5u << 20},
      {"2G", std::uint64_t{2} << 30},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"17179869183G", std::uint64_t{17179869183} << 30},  // the largest count of G that fits
      {"17179869184G", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"0", std::nullopt},
      {"0M", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 M", std::nullopt},
      {"5m", std::nullopt},
      {"5MB", std::nullopt},
      {"5T", std::nullopt},
      {"1.5M", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_byte_count(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StorageQuota, ShareOfTheVolume) {
  struct Case {
    std::uint64_t quota;
    std::uint64_t capacity;
    std::optional<double> expected;
  };
  // A share above zero and at most one is required of every result. A quota larger than the volume
  // gives the whole volume.
  const Case cases[] = {
      {1u << 20, 1u << 30, 1.0 / 1024},
      {1u << 30, 1u << 30, 1.0},
      {std::uint64_t{5} << 30, 1u << 30, 1.0},  // more than the volume holds: all of it
      {1, std::numeric_limits<std::uint64_t>::max(), 1.0 / 18446744073709551615.0},
      {1u << 20, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto share = share_for(c.quota, c.capacity);
    ASSERT_EQ(share.has_value(), c.expected.has_value()) << c.quota << " of " << c.capacity;
    if (share) {
      EXPECT_DOUBLE_EQ(*share, *c.expected) << c.quota << " of " << c.capacity;
      EXPECT_GT(*share, 0.0);  // zero would forbid storing anything
      EXPECT_LE(*share, 1.0);
    }
  }
  // The share gives back the quota, to the byte for the sizes tests use, on a disk of this size.
  const std::uint64_t disk = 270553174016;
  // Here 4 MiB of a 270553174016-byte disk, scaled back and rounded, must give exactly 4194304
  // bytes again.
  EXPECT_EQ(static_cast<std::uint64_t>(*share_for(4u << 20, disk) * static_cast<double>(disk) + 0.5), 4u << 20);
}

}  // namespace
