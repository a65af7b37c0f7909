/*
 * Builds the small localized texts of the explore view: table lookups, filled placeholders,
 * grouped counts and relative dates. The functions hold no state; relativeDate() builds on
 * localized().
 */
#include "ExploreText.h"

#include <cstdlib>

#include "Bytes.h"
#include "LocalizedText.h"
#include "StringTable.h"

namespace baylark {

std::string localized(const std::string &english) {
  return localizedString("Localizable", english, preferredLanguages());
}

// Fills one placeholder per call, so a text with two needs two nested calls. A missing placeholder
// is npos, the largest size_t, so the plain comparison picks the one that is present.
std::string filled(const std::string &format, const std::string &value) {
  // The earliest placeholder takes the value, so texts fill in reading order.
  const size_t object = format.find("%@");
  const size_t integer = format.find("%lld");
  if (object == std::string::npos && integer == std::string::npos)
    return format;
  std::string result = format;
  if (object < integer)
    return result.replace(object, 2, value);
  return result.replace(integer, 4, value);
}

std::string groupedCount(uint64_t value) {
  // The byte formatter's locale picks the separator; this keeps counts and sizes alike.
  const std::string sample = Bytes::format(2000000000000000000ULL);
  char separator = ',';
  // The first separator found wins; a comma stays if the sample has none.
  for (char c : sample)
    if (c == '.' || c == ',' || c == ' ' || c == '\'') {
      separator = c;
      break;
    }
  std::string digits = std::to_string(value);
  // Working from the right keeps the remaining positions valid: 1234567 becomes 1234,567 and then
  // 1,234,567.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), 1, separator);
  return digits;
}

std::string relativeDate(int64_t date, int64_t now) {
  const int64_t delta = date - now;
  const int64_t distance = std::llabs(delta);
  struct Unit {
    int64_t seconds;
    const char *one;
    const char *many;
    const char *previous;
    const char *next;
  };
  static const Unit units[] = {
      {31536000, "year", "years", "last year", "next year"},
      {2592000, "month", "months", "last month", "next month"},
      {604800, "week", "weeks", "last week", "next week"},
      {86400, "day", "days", "yesterday", "tomorrow"},
      {3600, "hour", "hours", nullptr, nullptr},
      {60, "minute", "minutes", nullptr, nullptr},
      {1, "second", "seconds", nullptr, nullptr},
  };
  if (distance == 0)
    return localized("now");
  // The largest unit that fits at least once wins, and the rest is cut off: 13 days ago holds one
  // whole week and reads "last week". Hours and smaller have no named form, so one hour reads "1
  // hour ago".
  for (const Unit &unit : units) {
    const int64_t count = distance / unit.seconds;
    if (count < 1)
      continue;
    if (count == 1 && unit.previous)
      return localized(delta < 0 ? unit.previous : unit.next);
    const std::string amount = std::to_string(count) + " " + (count == 1 ? unit.one : unit.many);
    return delta < 0 ? amount + " " + localized("ago") : localized("in") + " " + amount;
  }
  return localized("now");
}

} // namespace baylark
