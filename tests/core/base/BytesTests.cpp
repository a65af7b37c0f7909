/*
 * Checks the byte-count text that format produces against one shared table of expected strings.
 * Each row holds an English and a German reading, and expectAll runs the whole table for one
 * locale and one column. Tests that need a system locale first probe for it and skip if it is
 * absent, while the fallback test needs none.
 */
#include <cstdint>
#include <gtest/gtest.h>
#include <locale.h>
#include <string>
#include <vector>

#include "Bytes.h"

using baylark::Bytes::format;

namespace {

// newlocale returns a zero handle when the named locale cannot be loaded, and a handle it does
// create must be freed.
bool localeInstalled(const char *name) {
  locale_t handle = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
  if (handle == static_cast<locale_t>(0))
    return false;
  freelocale(handle);
  return true;
}

struct FormatCase {
  uint64_t bytes;
  std::string english;
  std::string german;
};

// Rounding comes before the final choice of unit: 999499 is 999.499 kB and reads 999 kB, but
// 999500 rounds up to 1000 kB and so becomes 1 MB.
const std::vector<FormatCase> formatCases = {
    {0, "0 bytes", "0 Byte"},
    {1, "1 byte", "1 Byte"},
    {999, "999 bytes", "999 Byte"},
    {1000, "1 kB", "1 kB"},
    {1499, "1.5 kB", "1,5 kB"},
    {12345678, "12.3 MB", "12,3 MB"},
    {999499, "999 kB", "999 kB"},
    {999500, "1 MB", "1 MB"},
    {1234000000000, "1.23 TB", "1,23 TB"},
    {2000000000000000000, "2,000 PB", "2.000 PB"},
    // Past petabytes the unit stays and the count grows, rounded to three digits.
    {UINT64_MAX, "18,400 PB", "18.400 PB"},
    // Ties at the third digit round to even, as a decimal number formatter does.
    {1125, "1.12 kB", "1,12 kB"},
    {1135, "1.14 kB", "1,14 kB"},
};

// The pointer to member picks the column, so one loop serves both languages.
void expectAll(const char *locale, std::string FormatCase::*expected) {
  for (const FormatCase &c : formatCases)
    EXPECT_EQ(format(c.bytes, locale), c.*expected) << c.bytes << " in " << locale;
}

} // namespace

TEST(Bytes, FormatsEveryThresholdInAmericanEnglish) {
  if (!localeInstalled("en_US.UTF-8"))
    GTEST_SKIP() << "locale en_US.UTF-8 is not generated on this machine (scripts/setup does it)";
  expectAll("en_US.UTF-8", &FormatCase::english);
}

TEST(Bytes, FormatsEveryThresholdInGerman) {
  if (!localeInstalled("de_DE.UTF-8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 is not generated on this machine (scripts/setup does it)";
  expectAll("de_DE.UTF-8", &FormatCase::german);
}

TEST(Bytes, CAndUnknownLocalesReadAsEnglish) {
  expectAll("C", &FormatCase::english);
  expectAll("POSIX", &FormatCase::english);
  expectAll("xx_NOWHERE.UTF-8", &FormatCase::english);
}

TEST(Bytes, DefaultLocaleComesFromTheEnvironmentNotTheProcessLocale) {
  if (!localeInstalled("de_DE.UTF-8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 is not generated on this machine (scripts/setup does it)";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(baylark::Bytes::userLocale(), "de_DE.UTF-8");
  EXPECT_EQ(format(1499), "1,5 kB");
  // LC_ALL outranks LC_NUMERIC, so it has to go before the next check can see LC_NUMERIC.
  unsetenv("LC_ALL");
  setenv("LC_NUMERIC", "en_US.UTF-8", 1);
  EXPECT_EQ(format(1499), "1.5 kB");
  unsetenv("LC_NUMERIC");
}
