#pragma once
#include <string>
#include <string_view>
#include <type_traits>

// Unicode-aware helpers for names of files and applications (UTF-8 text; bytes that are not
// UTF-8 are taken one by one as they are).
namespace baylark::text {

std::string lowercased(const std::string &text);
// The same, appended to `out`, so a loop over many names can reuse one buffer.
void appendLowercased(std::string &out, std::string_view text);
// Without white space and line breaks at both ends.
std::string trimmed(const std::string &text);
// User-perceived characters: a base character with the combining marks and joiners after it.
size_t characterCount(const std::string &text);
// True when every character is a letter or number in the Unicode sense or one of `extra`.
bool onlyLettersNumbersOr(const std::string &text, const std::string &extra);
// The order in which file managers list names: letter case ignored, digit runs by value.
// Negative, zero or positive like strcmp.
int localizedStandardCompare(const std::string &a, const std::string &b);
// The same order over names already lower-cased: sequences of code points, or the UTF-8 bytes of
// valid text (whose byte order is that of its code points), so a sort can lower-case each name
// once instead of at every comparison.
template <class Sequence> int compareLowercasedRuns(const Sequence &x, const Sequence &y);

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

template <class Sequence> int compareLowercasedRuns(const Sequence &x, const Sequence &y) {
  const auto unit = [](auto c) { return static_cast<std::make_unsigned_t<decltype(c)>>(c); };
  const auto digit = [](auto c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    if (digit(x[i]) && digit(y[j])) {
      size_t si = i, sj = j;
      while (si < x.size() && x[si] == '0')
        ++si;
      while (sj < y.size() && y[sj] == '0')
        ++sj;
      size_t ei = si, ej = sj;
      while (ei < x.size() && digit(x[ei]))
        ++ei;
      while (ej < y.size() && digit(y[ej]))
        ++ej;
      if (ei - si != ej - sj)
        return ei - si < ej - sj ? -1 : 1;
      for (size_t k = 0; k < ei - si; ++k)
        if (x[si + k] != y[sj + k])
          return x[si + k] < y[sj + k] ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (x[i] != y[j])
      return unit(x[i]) < unit(y[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < x.size())
    return 1;
  return j < y.size() ? -1 : 0;
}

} // namespace baylark::text
