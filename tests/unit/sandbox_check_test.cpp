/*
 * Checks the kept sandbox answer: one line, "<boot id> available" or "<boot id> refused".
 * read_record gives true or false only when the record's whole boot id equals the current one, and
 * std::nullopt otherwise. make_record writes what read_record reads back.
 */
#include "sandbox_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace folvo::sandbox_check {
namespace {

constexpr std::string_view kBoot = "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10";

struct RecordCase {
  std::string_view name;
  std::string_view record;
  std::string_view boot_id;
  std::optional<bool> expected;
};

// A trailing newline is tolerated on either side. A prefix of the id, an empty id, or a missing or
// unknown answer all give std::nullopt.
TEST(SandboxCheck, KeptAnswerCountsOnlyInItsOwnBoot) {
  const RecordCase cases[] = {
      {"yes, this boot", "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10 available\n", kBoot, true},
      {"no, this boot", "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10 refused\n", kBoot, false},
      {"boot id read with its newline", "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10 available",
       "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10\n", true},
      {"another boot", "0a1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10 available\n", kBoot, std::nullopt},
      {"no boot id to compare with", " available\n", "", std::nullopt},
      {"unknown answer", "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10 maybe\n", kBoot, std::nullopt},
      {"answer missing", "6f1c1c9e-3c1a-4c55-9d0b-2f6f0c3b7a10\n", kBoot, std::nullopt},
      {"empty file", "", kBoot, std::nullopt},
      {"a prefix of the boot id", "6f1c1c9e available\n", kBoot, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_record(c.record, c.boot_id), c.expected) << c.name;
}

TEST(SandboxCheck, MadeRecordReadsBack) {
  for (const bool available : {true, false}) {
    // Both answers must survive the round trip, and another boot must reject them.
    EXPECT_EQ(read_record(make_record(kBoot, available), kBoot), available);
    EXPECT_EQ(read_record(make_record(kBoot, available), "another"), std::nullopt);
  }
}

}  // namespace
}  // namespace folvo::sandbox_check
