#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The one UTF-8 codec of the core. Policy: a byte sequence that is not well-formed UTF-8
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short) reads as one
// U+FFFD per maximal invalid subpart, as Unicode recommends; callers that must keep the original
// bytes (names compared or shown as they are) copy the `length` bytes of an invalid sequence.
namespace baylark {

inline constexpr char32_t replacementCharacter = U'\uFFFD';

struct Utf8Sequence {
  char32_t point = replacementCharacter; // U+FFFD when not valid
  size_t length = 1;                     // bytes taken, at least 1 inside the text
  bool valid = false;
};

// The sequence that starts at `at` (< text.size()).
Utf8Sequence utf8At(std::string_view text, size_t at);
// The sequence that ends right before `end` (> 0): a valid one, else the single last byte.
Utf8Sequence utf8Before(std::string_view text, size_t end);

// The longest start of `text` of at most `maxBytes` bytes that ends between two characters: a
// valid sequence is never cut, a byte of an invalid one counts as a character of its own (so a
// name of stray bytes is cut like any other, never to nothing).
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

// Every code point; invalid sequences become U+FFFD.
std::u32string decodeUtf8(std::string_view text);
// Appends one code point; a surrogate or a value beyond U+10FFFF is written as U+FFFD.
void appendUtf8(std::string &out, char32_t point);
bool isValidUtf8(std::string_view text);
// The text with each invalid sequence replaced by U+FFFD; valid text comes back unchanged.
std::string repairUtf8(std::string_view text);

} // namespace baylark
