#include "platform/ApplicationMetadata.h"

#include <cstdlib>
#include <dirent.h>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/IsoDate.h"
#include "platform/Paths.h"
#include "platform/XmlText.h"

namespace baylark {
namespace {

struct DesktopEntry {
  std::string id; // file name without ".desktop"
  std::optional<std::string> name;
  std::string program; // first word of Exec
  std::string tryExec;
};

bool isBelow(const std::string &path, const std::string &folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// The first word of a command line, with double or single quotes removed.
std::string firstWord(std::string_view command) {
  size_t i = command.find_first_not_of(" \t");
  if (i == std::string_view::npos)
    return "";
  if (command[i] == '"' || command[i] == '\'') {
    const size_t close = command.find(command[i], i + 1);
    return std::string(command.substr(
        i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
  }
  const size_t end = command.find_first_of(" \t", i);
  return std::string(command.substr(i, end == std::string_view::npos ? end : end - i));
}

std::optional<DesktopEntry> readDesktopEntry(const std::string &file) {
  const auto content = readWholeFile(file, nullptr, defaultReadLimit, FinalLink::follow);
  if (!content)
    return std::nullopt;
  DesktopEntry entry;
  entry.id = baseName(file);
  entry.id.resize(entry.id.size() - std::string_view(".desktop").size());
  std::istringstream lines(*content);
  std::string line;
  bool inMainGroup = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '[') {
      inMainGroup = line.rfind("[Desktop Entry]", 0) == 0;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inMainGroup || equals == std::string::npos)
      continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ')
      key.pop_back();
    const size_t valueStart = line.find_first_not_of(' ', equals + 1);
    const std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
    if (key == "Name" && !entry.name)
      entry.name = value;
    else if (key == "Exec")
      entry.program = firstWord(value);
    else if (key == "TryExec")
      entry.tryExec = value;
  }
  return entry;
}

bool launches(const DesktopEntry &entry, const std::string &path) {
  for (const std::string &program : {entry.program, entry.tryExec})
    if (!program.empty() && (program == path || isBelow(program, path)))
      return true;
  return false;
}

std::optional<DesktopEntry> entryInFolders(const std::vector<std::string> &folders,
                                           const std::string &path) {
  for (const std::string &folder : folders) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
      continue;
    std::optional<DesktopEntry> found;
    while (const dirent *item = ::readdir(dir)) {
      if (!std::string_view(item->d_name).ends_with(".desktop"))
        continue;
      auto entry = readDesktopEntry(folder + "/" + item->d_name);
      if (entry && launches(*entry, path)) {
        found = std::move(entry);
        break;
      }
    }
    ::closedir(dir);
    if (found)
      return found;
  }
  return std::nullopt;
}

// The latest "modified" stamp of an application registration that names this entry.
std::optional<int64_t> lastUse(const std::string &recentlyUsedFile, const DesktopEntry &entry) {
  const auto content =
      readWholeFile(recentlyUsedFile, nullptr, defaultReadLimit, FinalLink::follow);
  if (!content)
    return std::nullopt;
  std::optional<int64_t> latest;
  const std::string_view text(*content);
  const std::string_view opening = "<bookmark:application ";
  for (size_t at = text.find(opening); at != std::string_view::npos;
       at = text.find(opening, at + 1)) {
    const size_t close = text.find('>', at);
    if (close == std::string_view::npos)
      break;
    const std::string_view tag = text.substr(at + opening.size(), close - at - opening.size());
    const std::string name = xmlAttribute(tag, "name").value_or("");
    const std::string program = firstWord(xmlAttribute(tag, "exec").value_or(""));
    const bool matches = name == entry.id || (entry.name && name == *entry.name) ||
                         (!program.empty() && !entry.program.empty() &&
                          baseName(program) == baseName(entry.program));
    if (!matches)
      continue;
    if (const auto modified = parseIsoDate(xmlAttribute(tag, "modified").value_or(""));
        modified && (!latest || *modified > *latest))
      latest = modified;
  }
  return latest;
}

std::vector<std::string> defaultApplicationFolders() {
  std::vector<std::string> folders = {paths::xdgDataHome() + "/applications"};
  const char *dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  std::string dir;
  while (std::getline(list, dir, ':'))
    if (!dir.empty() && dir[0] == '/')
      folders.push_back(dir + "/applications");
  return folders;
}

} // namespace

DesktopEntryMetadata::DesktopEntryMetadata()
    : DesktopEntryMetadata(defaultApplicationFolders(),
                           paths::xdgDataHome() + "/recently-used.xbel") {}

DesktopEntryMetadata::DesktopEntryMetadata(std::vector<std::string> applicationFolders,
                                           std::string recentlyUsedFile)
    : applicationFolders_(std::move(applicationFolders)),
      recentlyUsedFile_(std::move(recentlyUsedFile)) {}

std::optional<ApplicationRecord> DesktopEntryMetadata::record(const std::string &path) const {
  std::optional<DesktopEntry> entry;
  // A Flatpak app folder ".../flatpak/app/ID" exports its entry as ".../flatpak/exports/...".
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && path.substr(0, slash).ends_with("/flatpak/app")) {
    const std::string root = path.substr(0, slash - std::string_view("/app").size());
    const std::string file =
        root + "/exports/share/applications/" + path.substr(slash + 1) + ".desktop";
    entry = readDesktopEntry(file);
  }
  if (!entry)
    entry = entryInFolders(applicationFolders_, path);
  if (!entry)
    return std::nullopt;
  return ApplicationRecord{entry->name, lastUse(recentlyUsedFile_, *entry)};
}

} // namespace baylark
