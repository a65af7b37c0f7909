#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace baylark {

// The pieces between separators, empty pieces left out ("a..b." gives "a", "b").
std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator);

// The pieces between separators, empty ones kept ("a..b" gives "a", "", "b"; "" gives "").
std::vector<std::string> splitKeepingEmpty(std::string_view text, char separator);

// Every occurrence of `from` replaced by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace baylark
