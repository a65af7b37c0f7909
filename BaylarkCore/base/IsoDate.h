#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace baylark {

// Dates in the core's files: ISO 8601 in UTC with second precision, "2026-12-14T08:17:01Z".
std::string formatIsoDate(int64_t secondsSince1970);
// Accepts the form above and fractional seconds or a numeric offset; nothing on bad input.
std::optional<int64_t> parseIsoDate(const std::string &text);
// Only the exact written form, "2026-12-14T08:17:01Z": no fraction, no offset.
std::optional<int64_t> parseWrittenIsoDate(const std::string &text);

} // namespace baylark
