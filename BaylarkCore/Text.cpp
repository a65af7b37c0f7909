/*
 * Lower-cases, trims, counts, checks and orders names by code point instead of by byte. Every
 * function reads its text through decode(), which moves the index on by at least one byte even on
 * broken input, so the loops end. Character classes beyond ASCII come from one shared locale that
 * may be missing; each user of it tests for that and falls back to a fixed answer.
 */
#include "Text.h"

#include <cwctype>
#include <locale.h>
#include <vector>
#include <wctype.h>

namespace baylark::text {

namespace {

// The C.UTF-8 character classes; plain ASCII rules when the locale is missing.
locale_t unicodeLocale() {
  // Opened on the first call and kept for the life of the process; a failed attempt is kept too,
  // as a null locale.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Bytes that are not UTF-8 map into the surrogates, which no valid text decodes to.
constexpr char32_t notUtf8 = 0xDC00;

// Decodes one code point at `i`; a byte that does not start valid UTF-8 stands for itself.
char32_t decode(const std::string &text, size_t &i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char first = byte(i);
  // The high bits of the first byte give the length; 0 marks a byte that cannot start a sequence,
  // such as a stray continuation byte.
  size_t length = first < 0x80         ? 1
                  : (first >> 5) == 6  ? 2
                  : (first >> 4) == 14 ? 3
                  : (first >> 3) == 30 ? 4
                                       : 0;
  if (length == 1) {
    ++i;
    return first;
  }
  if (length == 0 || i + length > text.size()) {
    ++i;
    // Only this byte is used up, so decoding resumes at the very next one. A lone 0xE9 becomes
    // 0xDCE9.
    return notUtf8 | first;
  }
  // Keeps the payload bits of the first byte: five, four or three for lengths 2, 3 and 4. For C3
  // A9 that is 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t point = first & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return notUtf8 | first;
    }
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  // Encoded surrogates are refused, otherwise they could be mistaken for the markers of
  // undecodable bytes.
  if (point >= 0xD800 && point <= 0xDFFF) {
    ++i;
    return notUtf8 | first;
  }
  i += length;
  return point;
}

void encode(char32_t point, std::string &out) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

std::vector<char32_t> codePoints(const std::string &text) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < text.size();)
    points.push_back(decode(text, i));
  return points;
}

char32_t lower(char32_t point) {
  if (point < 0x80)
    return point >= 'A' && point <= 'Z' ? point + 32 : point;
  if (const locale_t locale = unicodeLocale())
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(point), locale));
  return point;
}

bool isSpace(char32_t point) {
  if (point < 0x80)
    return point == ' ' || (point >= '\t' && point <= '\r');
  // Listed by hand so that they count as white space whatever the locale says, or when there is
  // none.
  if (point == 0x85 || point == 0xA0 || point == 0x2028 || point == 0x2029)
    return true;
  const locale_t locale = unicodeLocale();
  return locale && iswspace_l(static_cast<wint_t>(point), locale);
}

// Marks and joiners that belong to the character before them.
bool extendsCharacter(char32_t point) {
  return (point >= 0x300 && point <= 0x36F) || (point >= 0x1AB0 && point <= 0x1AFF) ||
         (point >= 0x1DC0 && point <= 0x1DFF) || (point >= 0x20D0 && point <= 0x20FF) ||
         (point >= 0xFE00 && point <= 0xFE0F) || (point >= 0xFE20 && point <= 0xFE2F) ||
         point == 0x200D || (point >= 0x1F3FB && point <= 0x1F3FF) ||
         (point >= 0xE0100 && point <= 0xE01EF);
}

bool isDigit(char32_t point) { return point >= '0' && point <= '9'; }

} // namespace

std::string lowercased(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t point = decode(text, i);
    if ((point & 0xFF00) == notUtf8) // keep the byte as it was
      out += text[start];
    else
      encode(lower(point), out);
  }
  return out;
}

std::string trimmed(const std::string &text) {
  size_t begin = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    if (!isSpace(decode(text, i))) {
      begin = start;
      break;
    }
    // Moves past each leading space, so a text of nothing but white space ends with `begin` at its
    // size and gives an empty result.
    begin = i;
  }
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    const char32_t point = decode(text, i);
    // `end` advances only past characters that are not white space, so inner spaces stay and
    // trailing ones fall off.
    if (!isSpace(point))
      end = i;
  }
  return text.substr(begin, end - begin);
}

size_t characterCount(const std::string &text) {
  size_t count = 0;
  bool joined = false;
  for (const char32_t point : codePoints(text)) {
    // A mark at the very start has no base character and is counted as one itself.
    if (extendsCharacter(point) && count > 0) {
      // A zero-width joiner also absorbs the next character: man, joiner, woman counts 1. Any
      // other mark clears the flag.
      joined = point == 0x200D;
      continue;
    }
    if (!joined)
      ++count;
    joined = false;
  }
  return count;
}

// Empty text passes. `extra` is consulted for ASCII only, so other characters in it have no
// effect, and without the locale every non-ASCII character is refused.
bool onlyLettersNumbersOr(const std::string &text, const std::string &extra) {
  const locale_t locale = unicodeLocale();
  for (const char32_t point : codePoints(text)) {
    if (point < 0x80) {
      const char c = static_cast<char>(point);
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(point) ||
            extra.find(c) != std::string::npos))
        return false;
    } else if (!locale || !iswalnum_l(static_cast<wint_t>(point), locale)) {
      return false;
    }
  }
  return true;
}

int localizedStandardCompare(const std::string &a, const std::string &b) {
  const auto x = codePoints(lowercased(a)), y = codePoints(lowercased(b));
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    // Digit runs are compared as text without their leading zeros, so a run of any length cannot
    // overflow.
    if (isDigit(x[i]) && isDigit(y[j])) {
      size_t si = i, sj = j;
      while (si < x.size() && x[si] == '0')
        ++si;
      while (sj < y.size() && y[sj] == '0')
        ++sj;
      size_t ei = si, ej = sj;
      while (ei < x.size() && isDigit(x[ei]))
        ++ei;
      while (ej < y.size() && isDigit(y[ej]))
        ++ej;
      // With the zeros gone the longer run is the larger number: "file10" follows "file9" because
      // 2 digits beat 1.
      if (ei - si != ej - sj)
        return ei - si < ej - sj ? -1 : 1;
      for (size_t k = 0; k < ei - si; ++k)
        if (x[si + k] != y[sj + k])
          return x[si + k] < y[sj + k] ? -1 : 1;
      // Runs of equal value count as equal whatever their zeros, so "a07" and "a7" give 0: a
      // result of 0 does not mean identical text.
      i = ei;
      j = ej;
      continue;
    }
    if (x[i] != y[j])
      return x[i] < y[j] ? -1 : 1;
    ++i;
    ++j;
  }
  // One text is used up without a difference; the one with characters left sorts after it.
  if (i < x.size())
    return 1;
  return j < y.size() ? -1 : 0;
}

} // namespace baylark::text
