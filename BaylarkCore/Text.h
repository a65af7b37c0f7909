#pragma once
#include <string>
#include <string_view>

// Unicode-aware helpers for names of files and applications (UTF-8 text; bytes that are not
// UTF-8 are taken one by one as they are).
namespace baylark::text {

std::string lowercased(const std::string &text);
// Without white space and line breaks at both ends.
std::string trimmed(const std::string &text);
// User-perceived characters: a base character with the combining marks and joiners after it.
size_t characterCount(const std::string &text);
// True when every character is a letter or number in the Unicode sense or one of `extra`.
bool onlyLettersNumbersOr(const std::string &text, const std::string &extra);
// The order in which file managers list names: letter case ignored, digit runs by value.
// Negative, zero or positive like strcmp.
int localizedStandardCompare(const std::string &a, const std::string &b);

// One code point lower-cased, and the letter test, in the Unicode sense (plain ASCII rules
// where the C.UTF-8 locale is missing).
char32_t lowercasedCodePoint(char32_t point);
bool isLetter(char32_t point);
inline constexpr bool isAsciiDigit(char32_t point) { return point >= '0' && point <= '9'; }

// Only A-Z lower-cased: for names, extensions and keys compared in plain ASCII, byte by byte.
inline constexpr char asciiLowercased(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string asciiLowercased(std::string_view text) {
  std::string lower(text);
  for (char &c : lower)
    c = asciiLowercased(c);
  return lower;
}

// Without ASCII white space (space, tab, line breaks, vertical tab, form feed) at both ends: for
// machine-written text where other characters must stay.
inline std::string_view asciiTrimmed(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\v\f";
  const size_t begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos)
    return {};
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

inline bool startsWith(const std::string &text, const std::string &prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
inline bool endsWith(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace baylark::text
