/*
 * Writes a byte count as short text such as "1.5 MB" in the number style of a locale. format()
 * fetches the conventions from a process-wide cache, scales by 1000 until the value fits a unit,
 * then rounds to three significant digits and groups the integer part. Counts up to 999 skip the
 * rounding and take a word instead of a symbol.
 */
#include "Bytes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace baylark {
namespace {

constexpr std::array<std::string_view, 5> unitSymbols = {"kB", "MB", "GB", "TB", "PB"};

struct NumberConventions {
  std::string decimalSeparator = ".";
  std::string groupSeparator = ",";
  std::string grouping = "\3"; // glibc form: group sizes from the right, the last one repeats
  std::string language = "en";
};

// "de_DE.UTF-8" gives "de"; a name without any of these marks is returned whole.
std::string languageOf(const std::string &locale) {
  const size_t end = locale.find_first_of("_.@-");
  return locale.substr(0, end);
}

// The defaults (point, comma, English) stand for the C locales and for a name the system cannot
// open.
NumberConventions readConventions(const std::string &locale) {
  NumberConventions conventions;
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
    return conventions;
  locale_t handle = newlocale(LC_NUMERIC_MASK, locale.c_str(), static_cast<locale_t>(0));
  if (handle == static_cast<locale_t>(0))
    return conventions;
  // nl_langinfo_l() returns pointers into the locale's data, so the texts are copied before
  // freelocale().
  conventions.decimalSeparator = nl_langinfo_l(RADIXCHAR, handle);
  conventions.groupSeparator = nl_langinfo_l(THOUSEP, handle);
  conventions.grouping = nl_langinfo_l(GROUPING, handle);
  freelocale(handle);
  if (conventions.decimalSeparator.empty())
    conventions.decimalSeparator = ".";
  conventions.language = languageOf(locale);
  return conventions;
}

// Opening a locale is costly and the formatter runs on every redraw: one lookup per name.
const NumberConventions &conventionsFor(const std::string &locale) {
  static std::mutex lock;
  static std::map<std::string, NumberConventions> cache;
  {
    std::lock_guard guard(lock);
    if (auto found = cache.find(locale); found != cache.end())
      return found->second;
  }
  // Read without the lock, so a slow lookup holds up no other thread. Two threads may read the
  // same name; try_emplace() keeps the first result.
  NumberConventions conventions = readConventions(locale);
  std::lock_guard guard(lock);
  return cache.try_emplace(locale, std::move(conventions)).first->second;
}

std::string groupDigits(const std::string &digits, const NumberConventions &conventions) {
  if (conventions.groupSeparator.empty() || conventions.grouping.empty())
    return digits;
  size_t end = digits.size();
  size_t rule = 0;
  std::vector<std::string> parts;
  while (end > 0) {
    // Past the last group size, the last one repeats: "\3" splits 1234567 into 567, 234 and 1,
    // collected from the right.
    const char size = conventions.grouping[std::min(rule, conventions.grouping.size() - 1)];
    // A size of CHAR_MAX or below 1 ends the grouping, and the remaining digits stay together.
    if (size <= 0 || size == CHAR_MAX || static_cast<size_t>(size) >= end) {
      parts.push_back(digits.substr(0, end));
      break;
    }
    parts.push_back(digits.substr(end - size, size));
    end -= size;
    ++rule;
  }
  std::string result;
  for (size_t i = parts.size(); i-- > 0;) {
    result += parts[i];
    if (i > 0)
      result += conventions.groupSeparator;
  }
  return result;
}

// Rounds like a decimal number formatter: the shortest decimal form of the double, then half
// to even at the third significant digit, so 0.9995 reads 1 and 1.125 reads 1.12.
std::string threeSignificantDigits(double value, const NumberConventions &conventions) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc())
    return "0";
  const std::string_view text(buffer, end - buffer);
  const size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9')
      digits += c;
  // The exponent places the decimal point after the first digit: 12.5 arrives as digits "125" with
  // exponent 1.
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());

  if (digits.size() > 3) {
    const bool restAfterFive = digits.find_first_not_of('0', 4) != std::string::npos;
    const bool above = digits[3] > '5' || (digits[3] == '5' && restAfterFive);
    const bool tie = digits[3] == '5' && !restAfterFive;
    std::string kept = digits.substr(0, 3);
    // On an exact tie only an odd last digit goes up: 1.135 becomes 1.14.
    if (above || (tie && (kept[2] - '0') % 2 == 1)) {
      int i = 2;
      while (i >= 0 && kept[i] == '9')
        kept[i--] = '0';
      if (i >= 0) {
        ++kept[i];
      } else {
        // All three digits were 9 and the carry runs out at the left: 9.996 turns into "100" with
        // the exponent raised from 0 to 1, which reads 10.
        kept.insert(kept.begin(), '1');
        kept.pop_back();
        ++exponent;
      }
    }
    digits = kept;
  }
  // Drops zeros that would trail a fraction; those an integer needs are put back from the exponent
  // below.
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();

  std::string integer, fraction;
  if (exponent < 0) {
    integer = "0";
    // An exponent of -2 with digit 5 needs one zero after the point: 0.05.
    fraction = std::string(-exponent - 1, '0') + digits;
  } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
    integer = digits + std::string(exponent + 1 - digits.size(), '0');
  } else {
    integer = digits.substr(0, exponent + 1);
    fraction = digits.substr(exponent + 1);
  }
  std::string result = groupDigits(integer, conventions);
  if (!fraction.empty())
    result += conventions.decimalSeparator + fraction;
  return result;
}

std::string byteWord(uint64_t count, const std::string &language) {
  if (language == "de")
    return "Byte";
  if (language == "fr")
    return count <= 1 ? "octet" : "octets";
  return count == 1 ? "byte" : "bytes";
}

} // namespace

std::string Bytes::userLocale() {
  // The order of precedence that the C library uses for number formatting; a variable set to empty
  // counts as unset.
  for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char *value = std::getenv(name);
    if (value && *value)
      return value;
  }
  return "C";
}

std::string Bytes::format(uint64_t bytes, const std::string &locale) {
  const NumberConventions &conventions = conventionsFor(locale);
  if (bytes <= 999)
    return std::to_string(bytes) + " " + byteWord(bytes, conventions.language);
  double value = static_cast<double>(bytes) / 1000;
  size_t unit = 0;
  // From 999.5 on, three digits would round to 1000, so the next unit is taken: 999500 bytes read
  // "1 MB". PB has no successor, so larger values stay there and can reach five digits, as in
  // "18,400 PB".
  while (value >= 999.5 && unit + 1 < unitSymbols.size()) {
    value /= 1000;
    ++unit;
  }
  return threeSignificantDigits(value, conventions) + " " + std::string(unitSymbols[unit]);
}

} // namespace baylark
