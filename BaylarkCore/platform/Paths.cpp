/*
 * Works out per-user and shared folders from the environment and answers questions about paths as
 * text. homeFolder is the base: the XDG lookups for single folders fall back to places below it,
 * and appSupportFolder builds on the data folder. Nothing is remembered between calls, so a
 * changed environment takes effect at the next one. xdgUserFolders reads the user's settings file
 * and passes its values through userDirValue. Only makeFolders changes the disk.
 */
#include "platform/Paths.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace baylark::paths {

std::string homeFolder() {
  if (const char *home = std::getenv("HOME"); home && *home)
    return home;
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir)
    return pw->pw_dir;
  return "/";
}

static std::string xdgFolder(const char *variable, const char *fallback) {
  // The base-directory rules ignore relative values.
  if (const char *value = std::getenv(variable); value && value[0] == '/')
    return value;
  return homeFolder() + fallback;
}

std::string xdgDataHome() { return xdgFolder("XDG_DATA_HOME", "/.local/share"); }
std::string xdgConfigHome() { return xdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::string xdgCacheHome() { return xdgFolder("XDG_CACHE_HOME", "/.cache"); }
std::string xdgStateHome() { return xdgFolder("XDG_STATE_HOME", "/.local/state"); }
std::vector<std::string> xdgDataDirs() {
  std::vector<std::string> folders;
  const char *value = std::getenv("XDG_DATA_DIRS");
  const std::string list = value && *value ? value : "/usr/local/share:/usr/share";
  // For "/a::b:/c" this keeps "/a" and "/c": the empty part has end == start and "b" is relative.
  // At the last part `end` is the list's size, so the next start lies past it and ends the loop.
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start && list[start] == '/') // relative entries are ignored, as for the others
      folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// One value of user-dirs.dirs: "$HOME/x" or "/x" in double quotes, "\\" escaping the next
// character. Nothing for anything else, which the user-dirs rules ignore.
static std::optional<std::string> userDirValue(std::string_view value, const std::string &home) {
  if (value.size() < 2 || value.front() != '"')
    return std::nullopt;
  std::string text;
  size_t i = 1;
  for (; i < value.size() && value[i] != '"'; ++i) {
    if (value[i] == '\\' && i + 1 < value.size())
      ++i;
    text += value[i];
  }
  if (i >= value.size())
    return std::nullopt;
  // With home "/home/u", "$HOME/Music" becomes "/home/u/Music"; "$HOMEX" does not match and fails
  // the slash test below.
  if (text == "$HOME" || text.starts_with("$HOME/"))
    text = home + text.substr(5);
  if (text.empty() || text.front() != '/')
    return std::nullopt;
  return std::string(withoutTrailingSlashes(text));
}

std::vector<std::string> xdgUserFolders(const std::string &home, const std::string &configHome) {
  static const std::vector<std::pair<std::string, std::string>> usual = {
      {"DESKTOP", "Desktop"},     {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},
      {"MUSIC", "Music"},         {"PICTURES", "Pictures"},   {"PUBLICSHARE", "Public"},
      {"TEMPLATES", "Templates"}, {"VIDEOS", "Videos"}};
  std::map<std::string, std::string> named;
  // A bounded read of a regular file only: a FIFO or a device there never holds up a lookup.
  constexpr size_t readLimit = size_t(1) << 20;
  const std::string text =
      readWholeFile(configHome + "/user-dirs.dirs", nullptr, readLimit, FinalLink::follow)
          .value_or(std::string());
  std::istringstream file(text);
  for (std::string line; std::getline(file, line);) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
      continue;
    const size_t equals = line.find('=', start);
    // Without "=" the key is empty and the next test drops the line, so equals + 1 below never
    // wraps.
    const std::string key = line.substr(start, equals == std::string::npos ? 0 : equals - start);
    // The two affixes take 8 characters, so "XDG_MUSIC_DIR" leaves "MUSIC". "XDG_DIR" passes both
    // affix tests by sharing an underscore; the size test keeps key.size() - 8 from wrapping.
    if (!key.starts_with("XDG_") || !key.ends_with("_DIR") || key.size() <= 8)
      continue;
    if (auto value = userDirValue(std::string_view(line).substr(equals + 1), home))
      named[key.substr(4, key.size() - 8)] = std::move(*value);
  }
  // emplace leaves names already read from the file alone, so this fills only the gaps, including
  // those left by rejected values.
  for (const auto &[key, name] : usual)
    named.emplace(key, home + "/" + name);
  std::vector<std::string> folders;
  const std::string_view ownHome = withoutTrailingSlashes(home);
  for (const auto &[key, folder] : named)
    if (folder != ownHome)
      folders.push_back(folder);
  return folders;
}

std::string appSupportFolder() { return xdgDataHome() + "/Baylark"; }

std::string resourcesFolder() {
  if (const char *value = std::getenv("BAYLARK_RESOURCES"); value && *value)
    return value;
#ifdef BL_SOURCE_RESOURCES
  return BL_SOURCE_RESOURCES;
#else
  return "resources";
#endif
}

std::string expandTilde(const std::string &path, const std::string &home) {
  if (path == "~")
    return home;
  if (path.rfind("~/", 0) == 0)
    return home + path.substr(1);
  return path;
}

// The result is a view into the argument, whose text must outlive it.
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  return path;
}

bool isInside(std::string_view path, std::string_view folder) {
  folder = withoutTrailingSlashes(folder);
  if (folder.empty() || path.size() <= folder.size() || !path.starts_with(folder))
    return false;
  // "/" is itself the separator, so a longer path that starts with it needs no further test.
  if (folder == "/")
    return true;
  // The slash keeps "/ab" out of "/a", and the length keeps out "/a/", which is the folder itself.
  return path[folder.size()] == '/' && path.size() > folder.size() + 1;
}

bool isSameOrInside(std::string_view path, std::string_view folder) {
  folder = withoutTrailingSlashes(folder);
  return !folder.empty() && (path == folder || isInside(path, folder));
}

bool makeFolders(const std::string &path) {
  if (path.empty())
    return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return true;
    errno = ENOTDIR;
    return false;
  }
  // Parents come first: for "/a/b/c" with only "/a" there, the calls go down to "/a", then make
  // "/a/b" and "/a/b/c".
  if (const auto slash = path.find_last_of('/'); slash != std::string::npos && slash > 0)
    if (!makeFolders(path.substr(0, slash)))
      return false;
  // EEXIST is success: another process may have made the folder since the stat, or a trailing
  // slash made the recursive call create it.
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace baylark::paths
