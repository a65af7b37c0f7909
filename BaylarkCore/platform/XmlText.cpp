/*
 * Reads single attributes out of the text of an XML tag without a full parser. xmlAttribute
 * locates the quoted value and passes it through decodeXmlEntities, which can also be used alone
 * on other text.
 */
#include "platform/XmlText.h"

#include <cstdlib>

#include "Utf8.h"

namespace baylark {
std::string decodeXmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    // The longest valid forms without leading zeros, "&#x10FFFF;" and "&#1114111;", have the
    // semicolon 9 places after the ampersand, so a distant one means a bare "&".
    if (semicolon == std::string_view::npos || semicolon - i > 10) {
      out += text[i];
      continue;
    }
    const std::string name(text.substr(i + 1, semicolon - i - 1));
    std::string replacement;
    if (name == "amp")
      replacement = "&";
    else if (name == "lt")
      replacement = "<";
    else if (name == "gt")
      replacement = ">";
    else if (name == "quot")
      replacement = "\"";
    else if (name == "apos")
      replacement = "'";
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      char *end = nullptr;
      const std::string digits = name.substr(hex ? 2 : 1);
      const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      if (!digits.empty() && *end == '\0' && code > 0 && code <= 0x10FFFF)
        appendUtf8(replacement, static_cast<char32_t>(code));
    }
    // Unknown names and bad numbers such as "&#0;" stay as written: the "&" is copied and the rest
    // follows as plain text.
    if (replacement.empty()) {
      out += text[i];
      continue;
    }
    out += replacement;
    // Continues after the semicolon, so "&amp;lt;" becomes "&lt;" and is not decoded twice.
    i = semicolon;
  }
  return out;
}

std::optional<std::string> xmlAttribute(std::string_view tag, std::string_view name) {
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    // Keeps a search for "id" from matching the end of "uuid".
    const bool startsWord = at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\t' ||
                            tag[at - 1] == '\n' || tag[at - 1] == '\r';
    size_t i = at + name.size();
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t'))
      ++i;
    if (!startsWord || i >= tag.size() || tag[i] != '=') {
      at += name.size();
      continue;
    }
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t'))
      ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\''))
      return std::nullopt;
    // Only the same kind of quote closes the value, so 'a "b"' keeps its inner quotes.
    const size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos)
      return std::nullopt;
    return decodeXmlEntities(tag.substr(i + 1, close - i - 1));
  }
  return std::nullopt;
}

} // namespace baylark
