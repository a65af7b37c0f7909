/*
 * Unicode-aware helpers for case, trimming, counting and comparing UTF-8 text. They walk it
 * sequence by sequence through utf8At() and take character classes from one shared locale, with
 * ASCII answered directly. Bytes that are not UTF-8 are kept rather than dropped: lowercasing
 * copies them, and codePoints() gives them values of their own.
 */
#include "Text.h"

#include <cwctype>
#include <locale.h>
#include <vector>
#include <wctype.h>

#include "Utf8.h"

namespace baylark::text {

namespace {

// The C.UTF-8 character classes; plain ASCII rules when the locale is missing.
locale_t unicodeLocale() {
  // Created once on first use and kept for the life of the process, so callers must not free it.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Bytes that are not UTF-8 each map into the surrogates, which no valid text decodes to, so
// names that differ only there still compare apart.
std::vector<char32_t> codePoints(const std::string &text) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8At(text, i);
    if (sequence.valid)
      points.push_back(sequence.point);
    else
      for (size_t k = 0; k < sequence.length; ++k)
        points.push_back(0xDC00 | static_cast<unsigned char>(text[i + k]));
    i += sequence.length;
  }
  return points;
}

bool isSpace(char32_t point) {
  if (point < 0x80)
    return point == ' ' || (point >= '\t' && point <= '\r');
  // Next line, no-break space and the line and paragraph separators count as space whatever the
  // locale says.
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

} // namespace

char32_t lowercasedCodePoint(char32_t point) {
  if (point < 0x80)
    return point >= 'A' && point <= 'Z' ? point + 32 : point;
  if (const locale_t locale = unicodeLocale())
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(point), locale));
  return point;
}

bool isLetter(char32_t point) {
  if (point < 0x80)
    return (point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z');
  const locale_t locale = unicodeLocale();
  return locale && iswalpha_l(static_cast<wint_t>(point), locale);
}

std::string lowercased(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  appendLowercased(out, text);
  return out;
}

// Lengths are not preserved, since a lower-case letter may take a different number of bytes;
// offsets into the input do not carry over.
void appendLowercased(std::string &out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8At(text, i);
    if (sequence.valid)
      appendUtf8(out, lowercasedCodePoint(sequence.point));
    else // keep the bytes as they were
      out.append(text.substr(i, sequence.length));
    i += sequence.length;
  }
}

std::string trimmed(const std::string &text) {
  size_t begin = 0;
  for (size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8At(text, i);
    if (!sequence.valid || !isSpace(sequence.point)) {
      begin = i;
      break;
    }
    i += sequence.length;
    begin = i;
  }
  // The end is found going forward, as sequences are decoded from their first byte: it moves past
  // each non-space, so inner spaces stay and trailing ones fall off. Text of spaces alone leaves
  // begin and end at its size, giving "".
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    const Utf8Sequence sequence = utf8At(text, i);
    i += sequence.length;
    if (!sequence.valid || !isSpace(sequence.point))
      end = i;
  }
  return text.substr(begin, end - begin);
}

size_t characterCount(const std::string &text) {
  size_t count = 0;
  bool joined = false;
  for (const char32_t point : codePoints(text)) {
    // "e" plus U+0301 counts as one. A joiner (U+200D) also absorbs the next character, so two
    // emoji joined by it count as one. A mark at the very start has nothing to extend and counts
    // itself.
    if (extendsCharacter(point) && count > 0) {
      joined = point == 0x200D;
      continue;
    }
    if (!joined)
      ++count;
    joined = false;
  }
  return count;
}

// Empty text passes. Only ASCII characters in extra have an effect, as points from 0x80 up are
// judged by the locale alone, and refused without one.
bool onlyLettersNumbersOr(const std::string &text, const std::string &extra) {
  const locale_t locale = unicodeLocale();
  for (const char32_t point : codePoints(text)) {
    if (point < 0x80) {
      const char c = static_cast<char>(point);
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(point) ||
            extra.find(c) != std::string::npos))
        return false;
    } else if (!locale || !iswalnum_l(static_cast<wint_t>(point), locale)) {
      return false;
    }
  }
  return true;
}

// Both sides are lowercased first, so names that differ only in case reach the comparison as equal
// sequences.
int localizedStandardCompare(const std::string &a, const std::string &b) {
  return compareLowercasedRuns(codePoints(lowercased(a)), codePoints(lowercased(b)));
}

} // namespace baylark::text
