/*
 * Splits a link's text into scheme and host from left to right, returning what it has so far as
 * soon as a part is missing or malformed.
 */
#include "DeepLink.h"

namespace baylark {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(char c) {
  return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

DeepLink DeepLink::parse(std::string_view text) {
  DeepLink link;
  const size_t colon = text.find(':');
  // The colon tests come first: they rule out empty text before front() reads it.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text.front()))
    return link;
  for (size_t i = 1; i < colon; ++i)
    if (!isSchemeChar(text[i]))
      return link;
  link.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//"))
    return link;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  // A port follows the last colon, outside an IPv6 literal's brackets.
  if (const size_t portColon = authority.rfind(':');
      portColon != std::string_view::npos &&
      authority.find(']', portColon) == std::string_view::npos)
    authority = authority.substr(0, portColon);
  link.host = std::string(authority);
  return link;
}

} // namespace baylark
