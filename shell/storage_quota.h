// How much of the disk the web view may use for the page's stored data. The web view takes its
// limits as shares of the capacity of the volume that holds its data directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace folvo::storage_quota {

// The app origin (the editor and the site pages share it) may fill up to this share of the
// volume. Every revision of the library keeps two whole copies of a PDF, so the web view's
// default of 1 GiB per origin runs out after a few hundred revisions of a large file.
inline constexpr double kOriginShare = 0.6;
// All origins together. It stays above the origin's share: past it the web view evicts whole
// origins, and the app origin, the only one that stores anything, must never be evicted because
// of its own data.
inline constexpr double kTotalShare = 0.8;

// A byte count written as decimal digits, optionally followed by one of the binary multiples
// "K", "M", "G" (also "KiB", "MiB", "GiB"). Nothing for anything else, for zero and for counts
// that do not fit in 64 bits.
std::optional<std::uint64_t> parse_byte_count(std::string_view text);

// The share of a volume of `volume_capacity` bytes that gives `quota` bytes, for the web view's
// ratio settings: above zero (zero would forbid storing anything) and at most 1. Nothing when
// the capacity is unknown (zero).
std::optional<double> share_for(std::uint64_t quota, std::uint64_t volume_capacity);

}  // namespace folvo::storage_quota
