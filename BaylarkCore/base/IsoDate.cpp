/*
 * Turns seconds since 1970 into UTC text and back without touching the process time zone. Parsing
 * matches the fixed 19 characters first, then an optional fraction, then a required "Z" or offset,
 * and refuses leftover text. The strict parser checks the shape and then hands over to the lenient
 * one.
 */
#include "IsoDate.h"

#include <cstdio>
#include <ctime>

namespace baylark {

std::string formatIsoDate(int64_t secondsSince1970) {
  const time_t t = static_cast<time_t>(secondsSince1970);
  struct tm utc {};
  gmtime_r(&t, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

std::optional<int64_t> parseIsoDate(const std::string &text) {
  int year, month, day, hour, minute, second, consumed = 0;
  // %n is stored only once the whole pattern has matched; 19 is the length of
  // "2026-12-14T08:17:01", so "2026-1-4T..." is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &consumed) != 6 ||
      consumed != 19)
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  size_t i = 19;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    if (i == digits)
      return std::nullopt;
  }
  int64_t offset = 0;
  if (i < text.size() && text[i] == 'Z') {
    ++i;
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    int oh = 0, om = 0, used = 0;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d%n", &oh, &om, &used) != 2 || used != 5)
      return std::nullopt;
    // Local time is ahead of UTC for "+", so the offset is subtracted at the end: 10:00:00+02:00
    // gives 7200 and reads as 08:00:00Z.
    offset = (oh * 3600 + om * 60) * (text[i] == '+' ? 1 : -1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != text.size())
    return std::nullopt;
  struct tm utc {};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  // The minute is checked without its seconds, so a leap second ":60" still reads.
  const time_t minuteStart = timegm(&utc);
  struct tm back {};
  gmtime_r(&minuteStart, &back);
  if (back.tm_mday != day || back.tm_mon != month - 1) // "02-31" is no date, not "03-03"
    return std::nullopt;
  // A second of 60 simply adds a full minute, so 23:59:60 equals the next midnight.
  return static_cast<int64_t>(minuteStart) + second - offset;
}

std::optional<int64_t> parseWrittenIsoDate(const std::string &text) {
  static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != sizeof shape - 1)
    return std::nullopt;
  // sscanf would also take a blank or a sign in place of a leading zero, so each "d" must be a
  // digit first.
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i])
      return std::nullopt;
  }
  return parseIsoDate(text);
}

} // namespace baylark
