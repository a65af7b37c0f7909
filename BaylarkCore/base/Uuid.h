#pragma once
#include <optional>
#include <string>

namespace baylark::uuid {

// A random (version 4) UUID as 36 upper-case hexadecimal characters with hyphens.
std::string make();
// The canonical upper-case form of a 36-character hyphenated UUID text; nothing otherwise.
std::optional<std::string> canonical(const std::string &text);

} // namespace baylark::uuid
