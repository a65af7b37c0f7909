/*
 * Compares the wording helpers' results with fixed English texts: filling placeholders, grouping
 * digits and naming relative dates.
 */
#include <gtest/gtest.h>

#include "Kit/Wording.h"

using namespace baylark;

TEST(ExploreText, PlaceholdersFillInReadingOrder) {
  // One call fills one placeholder, the first that is left, whatever its type. The inner call puts
  // 12 in for %lld, the outer one 1.5 for %@.
  EXPECT_EQ(filled(filled("%lld files scanned in %@ s", "12"), "1.5"), "12 files scanned in 1.5 s");
  EXPECT_EQ(filled(filled("%@ and %lld", "a"), "3"), "a and 3");
  EXPECT_EQ(filled("no placeholder", "x"), "no placeholder");
  EXPECT_EQ(filled("%@", "%lld"), "%lld"); // a value is never filled again
}

TEST(ExploreText, CountsAreGrouped) {
  // Covers both sides of the first separator, 999 and 1,000, and the largest uint64_t.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {18446744073709551615ULL, "18,446,744,073,709,551,615"}};
  for (const auto &[value, text] : cases)
    EXPECT_EQ(groupedCount(value), text);
}

TEST(ExploreText, RelativeDatesUseNamedWords) {
  // A fixed `now` keeps the results independent of the clock; negative offsets lie in the past.
  const int64_t now = 1700000000;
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
