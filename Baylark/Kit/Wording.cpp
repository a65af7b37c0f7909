/*
 * Looks up English texts in the string table, fills in their values, and words counts, lists,
 * percentages and relative dates on top of that. A text without a translation falls back to its
 * English key, so a caller gets something to show either way. The free functions take the
 * languages as an argument; TextContext hands them its own and uses its locale for byte counts and
 * percentages.
 */
#include "Kit/Wording.h"

#include <QLocale>
#include <QString>
#include <cmath>

#include "Bytes.h"
#include "StringTable.h"

namespace baylark {

namespace {

constexpr const char *table = "Localizable";

} // namespace

std::optional<std::string> translation(const std::string &english,
                                       const std::vector<std::string> &languages) {
  return lookupString(table, english, languages);
}

std::string localized(const std::string &english, const std::vector<std::string> &languages) {
  return translation(english, languages).value_or(english);
}

std::string localizedFormat(const std::string &english, const std::vector<std::string> &values,
                            const std::vector<std::string> &languages) {
  return fillPlaceholders(localized(english, languages), values);
}

const char *countedKey(const char *one, const char *other, uint64_t count) {
  return count == 1 ? one : other;
}

std::string filled(const std::string &pattern, const std::string &value) {
  return fillPlaceholders(pattern, {value});
}

std::string groupedCount(uint64_t value) {
  // The byte formatter's locale picks the separator; this keeps counts and sizes alike.
  const std::string sample = Bytes::format(2000000000000000000ULL);
  char separator = ',';
  for (char c : sample)
    if (c == '.' || c == ',' || c == ' ' || c == '\'') {
      separator = c;
      break;
    }
  std::string digits = std::to_string(value);
  // Inserting from the right keeps the positions still to come valid: 1234567 becomes 1234,567 at
  // 4 and then 1,234,567 at 1. Three digits or fewer never enter the loop.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), 1, separator);
  return digits;
}

// Takes the largest unit that fits into the distance and drops the remainder: 90,000 seconds ago
// is one whole day, so "yesterday", and 7,200 seconds ago is "2 hours ago". A date equal to `now`
// counts as past.
std::string relativeDate(double date, double now, DatePrecision precision,
                         const std::vector<std::string> &languages) {
  const double seconds = now - date;
  const bool past = seconds >= 0;
  const double span = std::fabs(seconds);
  struct Unit {
    double seconds;
    const char *one;
    const char *many;
  };
  static const Unit units[] = {{31'536'000, "year", "years"}, {2'592'000, "month", "months"},
                               {604'800, "week", "weeks"},    {86'400, "day", "days"},
                               {3'600, "hour", "hours"},      {60, "minute", "minutes"},
                               {1, "second", "seconds"}};
  const double smallest = precision == DatePrecision::seconds ? 1 : 60;
  if (span < smallest)
    return localized("now", languages);
  for (const Unit &unit : units) {
    if (span < unit.seconds)
      continue;
    const long long count = static_cast<long long>(span / unit.seconds);
    if (count == 1 && unit.seconds == 86'400)
      return localized(past ? "yesterday" : "tomorrow", languages);
    // Weeks, months and years have a named single form; one hour, minute or second goes on to the
    // counted form below.
    if (count == 1 && unit.seconds >= 604'800)
      return localized(past ? std::string("last ") + unit.one : std::string("next ") + unit.one,
                       languages);
    const std::string word = count == 1 ? unit.one : unit.many;
    // The unit is part of the key and the number is not, so the table needs "%lld hours ago" once,
    // whatever the count.
    return localizedFormat(past ? "%lld " + word + " ago" : "in %lld " + word,
                           {std::to_string(count)}, languages);
  }
  return localized("now", languages);
}

std::string TextContext::text(const std::string &english) const {
  return localized(english, languages);
}

std::string TextContext::format(const std::string &english,
                                const std::vector<std::string> &values) const {
  return localizedFormat(english, values, languages);
}

std::string TextContext::bytes(uint64_t count) const { return Bytes::format(count, locale); }

std::string TextContext::list(const std::vector<std::string> &names) const {
  if (names.size() < 2)
    return names.empty() ? std::string() : names.front();
  std::string joined;
  // Joins all names but the last with commas; the last goes through the translated "and" phrase.
  for (size_t i = 0; i + 1 < names.size(); ++i)
    joined += (i == 0 ? "" : ", ") + names[i];
  return format("%@ and %@", {joined, names.back()});
}

std::string TextContext::percent(double share) const {
  // QLocale gets the name without its encoding: "en_US.UTF-8" becomes "en_US".
  const QString name = QString::fromStdString(locale).section('.', 0, 0);
  const QLocale qlocale(name.isEmpty() || name == "C" || name == "POSIX" ? "en_US" : name);
  // Rounds to the nearest whole, so 0.146 gives 15; a share that is infinite or not a number shows
  // as 0.
  const long long whole = std::llround(std::isfinite(share) ? share * 100 : 0);
  const QString number = qlocale.toString(whole);
  if (qlocale.language() == QLocale::English || qlocale.language() == QLocale::C)
    return (number + qlocale.percent()).toStdString();
  // A no-break space keeps the number and its sign on one line.
  return (number + QChar(0x00A0) + qlocale.percent()).toStdString();
}

std::string TextContext::relativeDate(double date, double now) const {
  return baylark::relativeDate(date, now, DatePrecision::minutes, languages);
}

} // namespace baylark
