/*
 * Cuts text into pieces or rebuilds it by repeated find from a moving `start`, one past the last
 * match. The pieces and results are copies that do not depend on the text passed in.
 */
#include "TextSplit.h"

#include <algorithm>

namespace baylark {

std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    // Without a further separator, npos is clipped to the end of the text, so the last piece ends
    // there and the next `start` is past the end, which ends the loop. "a..b." has pieces at 0-1
    // and 3-4; the empty ones at 2 and 5 fail end > start.
    const size_t end = std::min(text.find(separator, start), text.size());
    if (end > start)
      pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::vector<std::string> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1)
    pieces.emplace_back(text.substr(start, end - start));
  // What follows the last separator is a piece too, even when empty, so n separators give n + 1
  // pieces.
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    result.append(text.substr(start, at - start)).append(to);
    // The search goes on after the match in the source, so text put in by `to` is not searched
    // again: "aaa" with "aa" replaced by "a" gives "aa".
    start = at + from.size();
  }
  return result.append(text.substr(start));
}

} // namespace baylark
