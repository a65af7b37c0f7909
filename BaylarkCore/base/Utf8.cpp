/*
 * Reads and writes UTF-8 one sequence at a time. utf8At judges the bytes, and the functions that
 * walk a text advance by the length it gives, which is at least 1 inside the text, so the loops
 * end on malformed input too. They differ in what they do with an invalid sequence: decode and
 * repair put U+FFFD, validation stops, and the prefix counts its bytes singly.
 */
#include "Utf8.h"

namespace baylark {

Utf8Sequence utf8At(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80)
    return {lead, 1, true};
  size_t need = 0;
  unsigned char low = 0x80, high = 0xBF; // the second byte's range excludes overlongs/surrogates
  char32_t point = 0;
  // Leads C0 and C1 could only begin overlong forms of ASCII, so they fall to the invalid case
  // with stray continuation bytes and leads above F4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    point = lead & 0x0F;
    // After E0 a second byte below A0 would be overlong, and after ED one above 9F would spell a
    // surrogate. F0 and F4 below are bounded likewise against overlongs and values beyond
    // U+10FFFF.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    point = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {};
  }
  size_t taken = 1;
  while (taken <= need && at + taken < text.size()) {
    const unsigned char next = byte(at + taken);
    if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF))
      break;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    point = (point << 6) | (next & 0x3F);
    ++taken;
  }
  // A sequence cut short takes only the bytes that fitted: E2 82 41 gives length 2, and the next
  // read starts at 41.
  if (taken != need + 1)
    return {replacementCharacter, taken, false};
  return {point, taken, true};
}

Utf8Sequence utf8Before(std::string_view text, size_t end) {
  size_t start = end - 1;
  // Steps back over at most three continuation bytes, since no sequence is longer than four.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  const Utf8Sequence sequence = utf8At(text, start);
  // The sequence must end exactly at `end`; for "a" followed by a stray 80 the read at "a" has
  // length 1, not 2, so the last byte is given alone as invalid.
  if (sequence.valid && start + sequence.length == end)
    return sequence;
  return {};
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes) {
  size_t end = 0;
  while (end < text.size()) {
    const Utf8Sequence sequence = utf8At(text, end);
    const size_t length = sequence.valid ? sequence.length : 1;
    if (end + length > maxBytes)
      break;
    end += length;
  }
  return text.substr(0, end);
}

std::u32string decodeUtf8(std::string_view text) {
  std::u32string points;
  // There are never more code points than bytes, so this one reservation is enough.
  points.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8At(text, i);
    points.push_back(sequence.point);
    i += sequence.length;
  }
  return points;
}

void appendUtf8(std::string &out, char32_t point) {
  if ((point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
    point = replacementCharacter;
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

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8At(text, i);
    if (!sequence.valid)
      return false;
    i += sequence.length;
  }
  return true;
}

std::string repairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8At(text, i);
    if (sequence.valid)
      out.append(text.substr(i, sequence.length));
    else
      appendUtf8(out, replacementCharacter);
    i += sequence.length;
  }
  return out;
}

} // namespace baylark
