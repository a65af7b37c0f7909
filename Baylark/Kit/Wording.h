#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LocalizedText.h"

namespace baylark {

// The application's one text road. Every text a user reads is written in English in the code and
// is its own key in the "Localizable" string table (resources/Localizable/<language>.json); the
// model, the screens' figures and QML (qsTr, through the kit's translator) all look it up here,
// so a translation of the application has one place to go.

// The translation for the first preferred language that has one; nothing when English is
// preferred first or no table has the text.
std::optional<std::string>
translation(const std::string &english,
            const std::vector<std::string> &languages = preferredLanguages());
// The translation for the first preferred language that has one, else the English text.
std::string localized(const std::string &english,
                      const std::vector<std::string> &languages = preferredLanguages());
// The translation with its placeholders filled in order (see fillPlaceholders).
std::string localizedFormat(const std::string &english, const std::vector<std::string> &values,
                            const std::vector<std::string> &languages = preferredLanguages());
// `pattern` with its first placeholder ("%@" or "%lld", whichever comes first) filled by
// `value`; the value is never read as a placeholder.
std::string filled(const std::string &pattern, const std::string &value);
// The English key for a count: `one` for exactly 1, else `other` ("1 item", "0 items",
// "2 items"). Each form is its own key, so a translation words each as its language needs.
const char *countedKey(const char *one, const char *other, uint64_t count);
// An integer with the grouping of the user's locale ("12,345" in English).
std::string groupedCount(uint64_t value);

// How finely a relative date counts: a screen about the last minutes names seconds, one about
// days says "now" for the last minute.
enum class DatePrecision { seconds, minutes };
// `date` relative to `now` (both seconds since 1970) in named words: "now", "30 seconds ago",
// "3 hours ago", "yesterday", "last week", "2 years ago", "tomorrow", "in 2 hours". A single day,
// week, month or year is named ("yesterday", "last month", "next year").
std::string relativeDate(double date, double now, DatePrecision precision = DatePrecision::seconds,
                         const std::vector<std::string> &languages = preferredLanguages());

// What a screen needs to word a text for one user: their preferred languages and the locale of
// numbers and byte counts. Default: English in en_US, as tests and a missing user read.
struct TextContext {
  std::vector<std::string> languages{"en"};
  std::string locale = "en_US.UTF-8";

  // The English key's translation, or the key itself.
  std::string text(const std::string &english) const;
  // The translation with each "%lld" or "%@" replaced by the next value, in order.
  std::string format(const std::string &english, const std::vector<std::string> &values) const;
  std::string bytes(uint64_t count) const;
  // Names in one phrase: "a", "a and b", "a, b and c".
  std::string list(const std::vector<std::string> &names) const;
  // A whole percentage in the locale's form: "15%" in English.
  std::string percent(double share) const;
  // How long ago `date` was, to the minute: "now", "3 hours ago", "yesterday", "in 2 days".
  std::string relativeDate(double date, double now) const;
};

} // namespace baylark
