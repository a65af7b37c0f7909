/*
 * Words texts, numbers and dates for a user. Sentences are looked up by their English key through
 * `text`, and `format` fills in values after translation; `relativeDate` builds its keys from
 * parts and goes through both. Numbers follow `locale`, which is independent of `languages`.
 */
#include "HomeText.h"

#include <QLocale>
#include <cmath>

#include "AppModel.h"
#include "Bytes.h"
#include "StringTable.h"

namespace baylark {

TextContext userTextContext(const AppModel *model) {
  TextContext context;
  // Only the languages depend on the model; without one they stay at the default "en", while the
  // locale is still the session's.
  if (model)
    context.languages = model->env().user->preferredLanguages();
  context.locale = Bytes::userLocale();
  return context;
}

std::string TextContext::text(const std::string &english) const {
  return localizedString("Localizable", english, languages);
}

std::string TextContext::format(const std::string &english,
                                const std::vector<std::string> &values) const {
  std::string pattern = text(english);
  std::string result;
  size_t next = 0;
  // One pass from left to right: inserted values are not scanned again, so a folder named "%@"
  // stays as it is. Placeholders beyond the last value are copied literally, and surplus values
  // are ignored.
  for (size_t at = 0; at < pattern.size();) {
    const bool integer = pattern.compare(at, 4, "%lld") == 0;
    const bool object = pattern.compare(at, 2, "%@") == 0;
    if ((integer || object) && next < values.size()) {
      result += values[next++];
      at += integer ? 4 : 2;
      continue;
    }
    result += pattern[at++];
  }
  return result;
}

std::string TextContext::bytes(uint64_t count) const { return Bytes::format(count, locale); }

std::string TextContext::percent(double share) const {
  // The encoding is cut off, as in "de_DE.UTF-8" to "de_DE"; an empty name, "C" and "POSIX" read
  // as American English.
  const QString name = QString::fromStdString(locale).section('.', 0, 0);
  const QLocale qlocale(name.isEmpty() || name == "C" || name == "POSIX" ? "en_US" : name);
  // A share that is not finite counts as 0; 0.154 becomes 15.
  const long long whole = std::llround(std::isfinite(share) ? share * 100 : 0);
  const QString number = qlocale.toString(whole);
  if (qlocale.language() == QLocale::English || qlocale.language() == QLocale::C)
    return (number + qlocale.percent()).toStdString();
  // Outside English a no-break space precedes the sign, so a line cannot break between the two.
  return (number + QChar(0x00A0) + qlocale.percent()).toStdString();
}

std::string TextContext::relativeDate(double date, double now) const {
  const double seconds = now - date;
  const bool past = seconds >= 0;
  const double span = std::fabs(seconds);
  struct Unit {
    double seconds;
    const char *one;
    const char *many;
  };
  // Largest first, because the loop takes the first unit that fits: 7,200 seconds pass over the
  // day and give 2 hours. Months count 30 days and years 365.
  static const Unit units[] = {{31'536'000, "year", "years"}, {2'592'000, "month", "months"},
                               {604'800, "week", "weeks"},    {86'400, "day", "days"},
                               {3'600, "hour", "hours"},      {60, "minute", "minutes"}};
  // Less than a minute either way is "now".
  if (span < 60)
    return text("now");
  for (const Unit &unit : units) {
    if (span < unit.seconds)
      continue;
    // The count is rounded down, so 10 days are 1 week and read "last week".
    const long long count = static_cast<long long>(span / unit.seconds);
    // This goes by elapsed time, not by the calendar: from 24 up to 48 hours is "yesterday".
    if (count == 1 && unit.seconds == 86'400)
      return text(past ? "yesterday" : "tomorrow");
    if (count == 1 && unit.seconds >= 604'800)
      return text(past ? std::string("last ") + unit.one : std::string("next ") + unit.one);
    // The number stays out of the key, so one translation of "%lld hours ago" serves each count.
    const std::string word = count == 1 ? unit.one : unit.many;
    return past ? format("%lld " + word + " ago", {std::to_string(count)})
                : format("in %lld " + word, {std::to_string(count)});
  }
  return text("now");
}

} // namespace baylark
