#include "Kit/PathDisplay.h"

#include "Text.h"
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

} // namespace baylark
