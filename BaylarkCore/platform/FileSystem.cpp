#include "platform/FileSystem.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace baylark {

void UniqueFd::reset() {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

std::optional<std::vector<std::string>> listFolder(const std::string &folder) {
  const auto closer = [](DIR *dir) { ::closedir(dir); };
  std::unique_ptr<DIR, decltype(closer)> dir(::opendir(folder.c_str()), closer);
  if (!dir)
    return std::nullopt;
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  return names;
}

std::optional<std::string> realPath(const std::string &path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer))
    return std::nullopt;
  return std::string(buffer);
}

bool pathExists(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string parentFolder(const std::string &path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastPathComponent(const std::string &path) {
  return path.substr(path.find_last_of('/') + 1);
}

std::string pathExtension(const std::string &name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    return {};
  return name.substr(dot + 1);
}

} // namespace baylark
