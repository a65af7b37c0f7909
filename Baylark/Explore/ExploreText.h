#pragma once
#include <cstdint>
#include <string>

namespace baylark {

// A text of the "Localizable" table for the user's preferred languages (English as its own key).
std::string localized(const std::string &english);
// "%@" and "%lld" placeholders filled in order with `value`.
std::string filled(const std::string &format, const std::string &value);
// An integer with the grouping of the user's locale ("12,345" in English).
std::string groupedCount(uint64_t value);
// A date relative to `now`, both in seconds since 1970, in named words: "now", "yesterday",
// "3 days ago", "last month", "in 2 hours".
std::string relativeDate(int64_t date, int64_t now);

} // namespace baylark
