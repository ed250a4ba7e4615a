/*
 * Checks percent decoding and UTF-8 repair. percent_decode turns each valid "%XX" into its byte,
 * in either hex case, and leaves broken escapes as written. It makes only one pass, so "%2520"
 * gives "%20", and "%00" yields a real NUL byte. to_valid_utf8 replaces each byte of an invalid
 * sequence with the replacement sequence: an overlong pair gives two, a surrogate three, and a
 * value past the Unicode range four.
 */
#include <gtest/gtest.h>

#include "text_codec.h"

namespace {

struct DecodeCase {
  const char* input;
  std::string expected;
};

TEST(TextCodec, PercentDecodingDecodesValidEscapesAndKeepsBrokenOnes) {
  const DecodeCase cases[] = {
      {"/es%2Findex.html", "/es/index.html"},
      {"%41%62%7e", "Ab~"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz/%2", "%zz/%2"},
      {"a%20b%2520", "a b%20"},
      {"%C3%A9", "\xC3\xA9"},
      {"%00x", std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(folvo::percent_decode(c.input), c.expected) << c.input;
}

TEST(TextCodec, Utf8ValidationAndRepair) {
  struct Case {
    std::string input;
    bool valid;
    std::string repaired;
  };
  const Case cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x93\x84", true, "\xF0\x9F\x93\x84"},
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", false, "\xEF\xBF\xBD"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folvo::is_valid_utf8(c.input), c.valid) << c.input;
    EXPECT_EQ(folvo::to_valid_utf8(c.input), c.repaired) << c.input;
  }
}

}  // namespace
