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
  if (text::startsWith(path, root + "/"))
    return "~" + path.substr(root.size());
  return path;
}

std::string displayPath(const std::string &path) { return displayPath(path, paths::homeFolder()); }

std::string displayLine(const std::string &text) {
  std::string line;
  line.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Utf8Sequence sequence = utf8At(text, at);
    const char32_t c = sequence.point;
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    if (!sequence.valid || control)
      appendUtf8(line, replacementCharacter);
    else
      line.append(text, at, sequence.length);
    at += sequence.length;
  }
  return line;
}

} // namespace baylark
