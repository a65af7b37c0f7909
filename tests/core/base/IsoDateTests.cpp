/*
 * Checks that seconds since the Unix epoch are written as UTC text, and that parsing accepts that
 * form plus fractions and numeric offsets while refusing anything else with nullopt.
 */
#include <gtest/gtest.h>

#include "IsoDate.h"

using namespace baylark;

TEST(IsoDate, FormatsUtcToTheSecond) {
  EXPECT_EQ(formatIsoDate(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatIsoDate(1797236221), "2026-12-14T08:17:01Z");
}

TEST(IsoDate, ParsesTheWrittenFormFractionsAndOffsets) {
  // An offset is subtracted to reach UTC: 09:17:01+01:00 and 07:17:01-01:00 both mean 08:17:01Z,
  // hence the same count.
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"2026-12-14T08:17:01Z", 1797236221},
      {"2026-12-14T08:17:01.250Z", 1797236221}, // fractions are dropped
      {"2026-12-14T09:17:01+01:00", 1797236221},
      {"2026-12-14T07:17:01-01:00", 1797236221},
      {"1970-01-01T00:00:00Z", 0},
      {"2016-12-31T23:59:60Z", 1483228800},  // a leap second reads as the next second
      {"2026-12-14T08:17:01", std::nullopt}, // no zone
      {"2026-12-14 08:17:01Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-02-31T00:00:00Z", std::nullopt}, // no such day
      {"2026-12-14T24:00:00Z", std::nullopt},
      {"2026-12-14T08:17:01.Z", std::nullopt},
      {"2026-12-14T08:17:01Zjunk", std::nullopt},
      {"2026-12-14T08:17:01+0100", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[text, seconds] : cases)
    EXPECT_EQ(parseIsoDate(text), seconds) << text;
  // Whatever the formatter writes, the parser must read back to the same second.
  EXPECT_EQ(parseIsoDate(formatIsoDate(1797236221)), 1797236221);
}
