/*
 * Checks how a text context fills templates, writes percentages for a locale and puts the distance
 * between two times into words.
 */
#include <gtest/gtest.h>

#include "Kit/Wording.h"

using namespace baylark;

TEST(HomeText, FormatFillsPlaceholdersInOrder) {
  const TextContext text;
  // Values arrive as ready-made strings and are used up from left to right, whatever the
  // placeholder's kind, so "%lld" takes "12" just as "%@" takes a name.
  EXPECT_EQ(text.format("%@ quit · %@ back", {"Files", "2 GB"}), "Files quit · 2 GB back");
  EXPECT_EQ(text.format("Full in about %lld days at this pace", {"12"}),
            "Full in about 12 days at this pace");
  // A placeholder without a value stays as written; a stray percent sign is kept.
  EXPECT_EQ(text.format("%@ and %@", {"one"}), "one and %@");
  EXPECT_EQ(text.format("Below 10%, %@", {"x"}), "Below 10%, x");
}

TEST(HomeText, PercentFollowsTheLocale) {
  struct Case {
    std::string locale;
    double share;
    std::string expected;
  };
  // Shares are rounded to whole percents, so 0.0999 reads as 10%. German puts a no-break space
  // (U+00A0) before the sign, which an ordinary space in the expected text would not match.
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

TEST(HomeText, RelativeDatesInWords) {
  const TextContext text;
  const double now = 1'800'000'000;
  struct Case {
    double ago;
    std::string expected;
  };
  // Ages are cut down to whole units, so three hours and five seconds is still "3 hours ago" and
  // 15 days is "2 weeks ago". A single day, week or year has its own wording, and a negative age
  // lies in the future.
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
