/*
 * Checks bytes one UTF-8 sequence at a time. sequenceLength() answers with a sign: positive for a
 * valid sequence, negative for the size of a broken part. It is never 0, so both loops always
 * advance; repairUTF8() replaces broken parts, while isValidUTF8() stops at the first.
 */
#include "TextEncoding.h"

namespace baylark {

namespace {

// Length of the valid UTF-8 sequence at `at`, or of its longest valid-looking prefix (negated)
// when it is broken, so that each maximal invalid part becomes one U+FFFD.
int sequenceLength(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80)
    return 1;
  int length;
  // Bounds for the second byte only. The four special leads narrow them to shut out overlong forms
  // (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else
    return -1;
  for (int i = 1; i < length; ++i) {
    if (at + i >= bytes.size())
      return -i;
    const unsigned char next = byte(at + i);
    // The offending byte is not part of the broken sequence: E2 82 41 gives -2, so one U+FFFD is
    // written and the "A" survives.
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
      return -i;
  }
  return length;
}

} // namespace

std::string repairUTF8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    const int length = sequenceLength(bytes, at);
    if (length > 0) {
      text.append(bytes.substr(at, static_cast<size_t>(length)));
      at += static_cast<size_t>(length);
    } else {
      text.append("\xEF\xBF\xBD");
      at += static_cast<size_t>(-length);
    }
  }
  return text;
}

bool isValidUTF8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const int length = sequenceLength(bytes, at);
    if (length < 0)
      return false;
    at += static_cast<size_t>(length);
  }
  return true;
}

} // namespace baylark
