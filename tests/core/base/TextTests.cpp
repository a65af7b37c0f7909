#include <gtest/gtest.h>

#include "Text.h"

using namespace baylark::text;

TEST(Text, LowercasedKeepsBytesThatAreNotUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"ABC def", "abc def"},
      {"\xC3\x80"
       "B",
       "\xC3\xA0"
       "b"},                    // À -> à
      {"\xCE\xA3", "\xCF\x83"}, // Σ -> σ
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},                    // a stray byte stays itself
      {"\xC0\xAF", "\xC0\xAF"}, // an overlong form is not decoded
  };
  for (const auto &[text, lower] : cases)
    EXPECT_EQ(lowercased(text), lower) << text;
}

TEST(Text, TrimmedDropsUnicodeSpaceAtBothEndsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {" a b\t\n", "a b"},
      {"\xC2\xA0x\xE2\x80\xA8", "x"}, // no-break space, line separator
      {"\xFF ", "\xFF"},              // bytes that are not UTF-8 are no space
  };
  for (const auto &[text, trimmedText] : cases)
    EXPECT_EQ(trimmed(text), trimmedText) << text;
}

TEST(Text, AsciiTrimmedKeepsOtherSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {" a b\t\n", "a b"},
      {"\xC2\xA0x ", "\xC2\xA0x"}, // a no-break space is not ASCII
  };
  for (const auto &[text, trimmedText] : cases)
    EXPECT_EQ(asciiTrimmed(text), trimmedText) << text;
}

TEST(Text, CharacterCountJoinsMarksAndJoiners) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"", 0},
      {"ab", 2},
      {"e\xCC\x81", 1},                                    // e + combining acute
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},             // thumbs up + skin tone
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 1}, // man ZWJ woman
      {"\xCC\x81"
       "a",
       2}, // a mark with nothing before it counts alone
  };
  for (const auto &[text, count] : cases)
    EXPECT_EQ(characterCount(text), count) << text;
}

TEST(Text, OnlyLettersNumbersOrAcceptsUnicodeLettersAndTheExtras) {
  EXPECT_TRUE(onlyLettersNumbersOr("Caf\xC3\xA9-12", "-"));
  EXPECT_TRUE(onlyLettersNumbersOr("", ""));
  EXPECT_FALSE(onlyLettersNumbersOr("a b", ""));
  EXPECT_FALSE(onlyLettersNumbersOr("a-b", "_"));
  EXPECT_FALSE(onlyLettersNumbersOr("a\xFF", ""));
}

TEST(Text, StandardCompareIgnoresCaseAndComparesDigitRunsByValue) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"file2", "file10", -1}, {"File", "file", 0}, {"x01", "x1", 0}, {"a", "b", -1},
      {"b", "a", 1},           {"ab", "a", 1},      {"", "", 0},      {"9", "a", -1},
      {"a\xFF", "a\xFE", 1}, // different stray bytes still sort apart
  };
  for (const Case &c : cases) {
    const int result = localizedStandardCompare(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(Text, CodePointHelpers) {
  EXPECT_EQ(lowercasedCodePoint(U'A'), U'a');
  EXPECT_EQ(lowercasedCodePoint(U'\u00C9'), U'\u00E9');
  EXPECT_EQ(lowercasedCodePoint(U'1'), U'1');
  EXPECT_TRUE(isLetter(U'\u00E9'));
  EXPECT_FALSE(isLetter(U'1'));
  EXPECT_TRUE(isAsciiDigit(U'7'));
  EXPECT_FALSE(isAsciiDigit(U'\u0663')); // Arabic-Indic three is no ASCII digit
  EXPECT_TRUE(startsWith("abc", "ab"));
  EXPECT_FALSE(startsWith("a", "ab"));
  EXPECT_TRUE(endsWith("abc", "bc"));
  EXPECT_FALSE(endsWith("c", "bc"));
}
