/*
 * Checks UTF-8 decoding, repair, validation and encoding against one table, so that the four
 * cannot disagree about what is invalid. Further tests step through a string forwards and
 * backwards from a byte offset, and feed the encoder values that are not legal code points.
 */
#include <gtest/gtest.h>

#include "Utf8.h"

using namespace baylark;

namespace {

// U+FFFD in UTF-8, the mark that stands in for invalid input.
const std::string replacement = "\xEF\xBF\xBD";

struct Case {
  const char *what;
  std::string bytes;
  std::string repaired; // one U+FFFD per maximal invalid subpart
  std::u32string points;
};

const std::vector<Case> &cases() {
  // Some literals are split because a hex escape takes every hex digit that follows: "\xA9a" would
  // be read as one oversized escape.
  static const std::vector<Case> table = {
      {"empty", "", "", U""},
      {"ascii", "a/b", "a/b", U"a/b"},
      {"two bytes", "caf\xC3\xA9", "caf\xC3\xA9", U"caf\u00E9"},
      {"three bytes", "\xE2\x82\xAC", "\xE2\x82\xAC", U"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"highest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"stray continuation",
       "\xA9"
       "a",
       replacement + "a", U"\uFFFDa"},
      {"lead without continuation",
       "\xC3"
       "a",
       replacement + "a", U"\uFFFDa"},
      {"cut short at the end", "a\xE2\x82", "a" + replacement, U"a\uFFFD"},
      {"overlong two bytes", "\xC0\xAF", replacement + replacement, U"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", replacement + replacement + replacement,
       U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement, U"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement,
       U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"never a lead", "\xFF\xFE", replacement + replacement, U"\uFFFD\uFFFD"},
      {"continuation replaced by ascii",
       "\xF0\x9F"
       "a",
       replacement + "a", U"\uFFFDa"},
  };
  return table;
}

} // namespace

TEST(Utf8, DecodeRepairAndValidateFollowOnePolicy) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.what);
    const std::string &expected = c.repaired;
    EXPECT_EQ(repairUtf8(c.bytes), expected);
    EXPECT_EQ(decodeUtf8(c.bytes), c.points);
    // Text is valid exactly when repair leaves it unchanged.
    EXPECT_EQ(isValidUtf8(c.bytes), expected == c.bytes);
    std::string encoded;
    for (const char32_t point : c.points)
      appendUtf8(encoded, point);
    EXPECT_EQ(encoded, expected); // decode then encode is the repair
  }
}

TEST(Utf8, SequenceAtAndBeforeGiveLengthAndValidity) {
  // The letter a is at offset 0, the two-byte é at 1 and 2, and a three-byte sequence missing its
  // last byte at 3 and 4.
  const std::string text = "a\xC3\xA9\xE2\x82";
  EXPECT_EQ(utf8At(text, 1).point, U'\u00E9');
  EXPECT_EQ(utf8At(text, 1).length, 2u);
  EXPECT_TRUE(utf8At(text, 1).valid);
  EXPECT_FALSE(utf8At(text, 3).valid);
  EXPECT_EQ(utf8At(text, 3).length, 2u); // the cut-off sequence is one invalid part
  EXPECT_EQ(utf8Before(text, 3).point, U'\u00E9');
  EXPECT_EQ(utf8Before(text, 3).length, 2u);
  // Going backwards, the cut-off tail is taken one byte at a time, though the forward read at
  // offset 3 spans both bytes.
  EXPECT_FALSE(utf8Before(text, text.size()).valid);
  EXPECT_EQ(utf8Before(text, text.size()).length, 1u);
  EXPECT_EQ(utf8Before(text, 1).point, U'a');
}

TEST(Utf8, EncoderNeverWritesInvalidText) {
  // The first and last surrogates, and the first value past U+10FFFF.
  for (const char32_t point : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000)}) {
    std::string out;
    appendUtf8(out, point);
    EXPECT_EQ(out, replacement);
  }
}
