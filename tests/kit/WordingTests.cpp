/*
 * Checks the text helpers that turn values into words: placeholder filling, name lists,
 * percentages, digit grouping and relative dates. Some are methods of TextContext, which carries
 * the locale, the others are free functions. The two relative date helpers differ below a minute,
 * where TextContext says "now" and the free function counts seconds. Dates are measured from a
 * fixed time, so the results do not depend on the clock.
 */
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "Kit/Wording.h"

using namespace baylark;

TEST(Wording, FormatFillsPlaceholdersInOrder) {
  const TextContext text;
  EXPECT_EQ(text.format("%@ quit · %@ back", {"Files", "2 GB"}), "Files quit · 2 GB back");
  EXPECT_EQ(text.format("Full in about %lld days at this pace", {"12"}),
            "Full in about 12 days at this pace");
  // A placeholder without a value stays as written; a stray percent sign is kept.
  EXPECT_EQ(text.format("%@ and %@", {"one"}), "one and %@");
  // The percent sign before the comma begins no placeholder, so the value goes to the %@ after it.
  EXPECT_EQ(text.format("Below 10%, %@", {"x"}), "Below 10%, x");
  // Names in one phrase, the last joined by "and".
  EXPECT_EQ(text.list({}), "");
  EXPECT_EQ(text.list({".venv"}), ".venv");
  EXPECT_EQ(text.list({".venv", "target"}), ".venv and target");
  EXPECT_EQ(text.list({"node_modules", "target", ".venv"}), "node_modules, target and .venv");
}

TEST(Wording, PercentFollowsTheLocale) {
  struct Case {
    std::string locale;
    double share;
    std::string expected;
  };
  // 0.0999 is rounded to a whole percent, 10%, and German sets a no-break space before the sign.
  const std::vector<Case> cases{{"en_US.UTF-8", 0.15, "15%"},
                                {"en_US.UTF-8", 1.0, "100%"},
                                {"en_US.UTF-8", 0.0999, "10%"},
                                {"C", 0.5, "50%"},
                                {"de_DE.UTF-8", 0.15, "15\u00a0%"}};
  for (const Case &c : cases) {
    TextContext text;
    text.locale = c.locale;
    EXPECT_EQ(text.percent(c.share), c.expected) << c.locale << " " << c.share;
  }
}

TEST(Wording, RelativeDatesInWords) {
  const TextContext text;
  const double now = 1'800'000'000;
  struct Case {
    double ago;
    std::string expected;
  };
  // A minute counts from exactly 60 s, and a remainder is dropped: 15 days are 2 weeks and a day,
  // told as 2 weeks. A negative value lies in the future.
  const std::vector<Case> cases{{0, "now"},
                                {59, "now"},
                                {60, "1 minute ago"},
                                {3 * 3600 + 5, "3 hours ago"},
                                {86'400, "yesterday"},
                                {3 * 86'400, "3 days ago"},
                                {8 * 86'400, "last week"},
                                {15 * 86'400, "2 weeks ago"},
                                {400 * 86'400, "last year"},
                                {-2 * 86'400, "in 2 days"}};
  for (const Case &c : cases)
    EXPECT_EQ(text.relativeDate(now - c.ago, now), c.expected) << c.ago;
}

TEST(Wording, PlaceholdersFillInReadingOrder) {
  // The inner call fills %lld and leaves %@ for the outer one: each call fills a single
  // placeholder, the first from the left.
  EXPECT_EQ(filled(filled("%lld files scanned in %@ s", "12"), "1.5"), "12 files scanned in 1.5 s");
  EXPECT_EQ(filled(filled("%@ and %lld", "a"), "3"), "a and 3");
  EXPECT_EQ(filled("no placeholder", "x"), "no placeholder");
  EXPECT_EQ(filled("%@", "%lld"), "%lld"); // a value is never filled again
}

TEST(Wording, CountsAreGrouped) {
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {18446744073709551615ULL, "18,446,744,073,709,551,615"}};
  for (const auto &[value, text] : cases)
    EXPECT_EQ(groupedCount(value), text);
}

TEST(Wording, RelativeDatesUseNamedWords) {
  const int64_t now = 1700000000;
  // Unlike the ago values for TextContext, these are added to now, so a negative one is in the
  // past.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "now"},
      {-30, "30 seconds ago"},
      {-60, "1 minute ago"},
      {-7200, "2 hours ago"},
      {-86400, "yesterday"},
      {-3 * 86400, "3 days ago"},
      {-8 * 86400, "last week"},
      {-40 * 86400, "last month"},
      {-800 * 86400, "2 years ago"},
      {86400, "tomorrow"},
      {7200, "in 2 hours"},
  };
  for (const auto &[delta, text] : cases)
    EXPECT_EQ(relativeDate(now + delta, now), text) << delta;
}
