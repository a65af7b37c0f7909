#pragma once
#include <string>
#include <string_view>

namespace baylark {

// The bytes as UTF-8 with each maximal invalid sequence replaced by one U+FFFD.
std::string repairUTF8(std::string_view bytes);
bool isValidUTF8(std::string_view bytes);

} // namespace baylark
