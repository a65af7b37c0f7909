#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace baylark {

void UniqueFd::reset() {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

UniqueDir openFolder(const std::string &path) { return UniqueDir(::opendir(path.c_str())); }

int writeAll(int fd, std::string_view data) {
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    written += static_cast<size_t>(n);
  }
  return 0;
}

std::optional<std::vector<std::string>> listFolder(const std::string &folder) {
  const UniqueDir dir = openFolder(folder);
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

bool isExecutableFile(const std::string &path) {
  struct stat facts;
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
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

std::string_view withoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string pathExtension(const std::string &name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    return {};
  return name.substr(dot + 1);
}

} // namespace baylark
