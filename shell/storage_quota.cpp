/*
 * Parses a byte count with an optional binary unit and turns a byte quota into the capacity ratio
 * the web view's storage settings take.
 */
#include "storage_quota.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace folvo::storage_quota {

std::optional<std::uint64_t> parse_byte_count(std::string_view text) {
  std::uint64_t count = 0;
  const char* end = text.data() + text.size();
  // from_chars reads only leading digits with no sign or blank, so "", "-5" and " 5" fail; what
  // follows is the unit, e.g. "512M" gives 512 and "M".
  const auto [rest, error] = std::from_chars(text.data(), end, count);
  if (error != std::errc() || rest == text.data() || count == 0) return std::nullopt;
  const std::string_view unit(rest, static_cast<std::size_t>(end - rest));
  static constexpr std::array<std::pair<std::string_view, int>, 7> kUnits{
      {{"", 0}, {"K", 10}, {"KiB", 10}, {"M", 20}, {"MiB", 20}, {"G", 30}, {"GiB", 30}}};
  for (const auto& [name, shift] : kUnits) {
    if (unit != name) continue;
    // Checked before shifting: "512M" passes and gives 512 << 20 = 536870912. Units match exactly,
    // so "512m" or "512 M" give nothing.
    if (count > (std::numeric_limits<std::uint64_t>::max() >> shift)) return std::nullopt;
    return count << shift;
  }
  return std::nullopt;
}

std::optional<double> share_for(std::uint64_t quota, std::uint64_t volume_capacity) {
  if (volume_capacity == 0) return std::nullopt;
  if (quota >= volume_capacity) return 1.0;
  const double share = static_cast<double>(quota) / static_cast<double>(volume_capacity);
  // A zero quota gives 0.0, which is raised to the smallest positive normal double to keep the
  // share above zero.
  return share > 0.0 ? share : std::numeric_limits<double>::min();
}

}  // namespace folvo::storage_quota
