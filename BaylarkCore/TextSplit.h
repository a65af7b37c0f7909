#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace baylark {

// The pieces between separators, empty pieces left out ("a..b." gives "a", "b").
std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator);

} // namespace baylark
