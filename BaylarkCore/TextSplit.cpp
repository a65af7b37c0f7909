/*
 * Cuts a text at each separator and copies the non-empty pieces.
 */
#include "TextSplit.h"

#include <algorithm>

namespace baylark {

std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    // Without a further separator the end is the text's size, which also ends the loop.
    const size_t end = std::min(text.find(separator, start), text.size());
    if (end > start)
      pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

} // namespace baylark
