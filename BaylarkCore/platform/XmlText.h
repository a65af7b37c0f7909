#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace baylark {

// Replaces the five named entities and numeric character references; an unknown or broken
// reference is kept as written.
std::string decodeXmlEntities(std::string_view text);

// The decoded value of attribute `name` in the text of one start tag, e.g. `a name="x" b='y'`.
std::optional<std::string> xmlAttribute(std::string_view tag, std::string_view name);

} // namespace baylark
