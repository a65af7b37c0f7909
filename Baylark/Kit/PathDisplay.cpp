/*
 * Turns paths and names into short text for display. displayPath abbreviates the home folder, and
 * singleLine cleans and shortens by code points, so no character is cut within its bytes.
 */
#include "Kit/PathDisplay.h"

#include "Text.h"
#include "Utf8.h"
#include "platform/Paths.h"

namespace baylark {

std::string displayPath(const std::string &path, const std::string &home) {
  std::string root = home;
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  // A home of "/" would turn every path into "~..."; a relative one names no folder.
  if (root.empty() || root == "/" || root.front() != '/')
    return path;
  if (path == root)
    return "~";
  // The added slash keeps the match at a component boundary; substr then leaves that slash in
  // place, so "/home/bob/a" becomes "~/a".
  if (text::startsWith(path, root + "/"))
    return "~" + path.substr(root.size());
  return path;
}

std::string displayPath(const std::string &path) { return displayPath(path, paths::homeFolder()); }

std::string singleLine(const std::string &text, size_t maxCharacters) {
  std::u32string points = decodeUtf8(text);
  for (char32_t &point : points)
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029)
      point = '?';
  if (points.size() > maxCharacters && maxCharacters > 1) {
    // The ellipsis takes one place: 240 gives 119 before it and 120 after.
    const size_t head = (maxCharacters - 1) / 2;
    const size_t tail = maxCharacters - 1 - head;
    points = points.substr(0, head) + U'\u2026' + points.substr(points.size() - tail);
  }
  std::string shown;
  shown.reserve(text.size());
  for (char32_t point : points)
    appendUtf8(shown, point);
  return shown;
}

} // namespace baylark
