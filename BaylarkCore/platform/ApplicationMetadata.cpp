/*
 * Finds the desktop entry that launches the application at a given path and joins its name with
 * the latest use noted in recently-used.xbel. DesktopEntryMetadata::record first tries the entry a
 * Flatpak folder exports, then searches the application folders, and passes the entry found to
 * lastUse, which compares it with the registrations from recentApplicationUses. The object holds
 * only the folder list and the file path; entries and registrations are read anew for each record.
 */
#include "platform/ApplicationMetadata.h"

#include "IsoDate.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/XmlText.h"

namespace baylark {
namespace {

// What an entry says about the application it launches.
struct LaunchingEntry {
  std::string id; // file name without ".desktop"
  std::optional<std::string> name;
  // Kept as execProgram gives it, without a search for its folder, so a bare name cannot equal or
  // lie below an absolute path in launches.
  std::string program; // of Exec
  std::string tryExec;
};

// The slash test keeps neighbours apart: /opt/frob/run is below /opt/frob, but /opt/frobnicate is
// not, having "n" at index 9. `folder` must come without a trailing slash.
bool isBelow(const std::string &path, const std::string &folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// A command line split into words as a POSIX shell would: '...' literal, "..." with \ escapes
// of " \ $ `, and \ outside quotes taking the next character.
std::vector<std::string> shellWords(const std::string &command) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` being empty, so that a quoted empty argument ('') still counts as a
  // word.
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord)
        words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t close = command.find('\'', i + 1);
      // An unclosed quote takes the rest of the command.
      const size_t end = close == std::string::npos ? command.size() : close;
      word += command.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      // A backslash before any other character stays in the word: "a\nb" keeps both the backslash
      // and the n.
      for (++i; i < command.size() && command[i] != '"'; ++i) {
        if (command[i] == '\\' && i + 1 < command.size() &&
            std::string_view("\"\\$`").find(command[i + 1]) != std::string_view::npos)
          ++i;
        word += command[i];
      }
    } else if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
    } else {
      word += c;
    }
  }
  if (inWord)
    words.push_back(word);
  return words;
}

// `file` must end in ".desktop", as the id is cut by that length unchecked; both callers see to
// it.
std::optional<LaunchingEntry> readLaunchingEntry(const std::string &file) {
  const auto keys = readDesktopEntry(file);
  if (!keys)
    return std::nullopt;
  LaunchingEntry entry;
  entry.id = lastPathComponent(file);
  entry.id.resize(entry.id.size() - std::string_view(".desktop").size());
  entry.name = localizedName(*keys);
  if (const auto exec = keys->find("Exec"); exec != keys->end())
    entry.program = execProgram(exec->second).value_or("");
  if (const auto tryExec = keys->find("TryExec"); tryExec != keys->end())
    entry.tryExec = tryExec->second;
  return entry;
}

// `path` may be the program itself or a folder that holds it.
bool launches(const LaunchingEntry &entry, const std::string &path) {
  for (const std::string &program : {entry.program, entry.tryExec})
    if (!program.empty() && (program == path || isBelow(program, path)))
      return true;
  return false;
}

// The first match in folder order wins. Only files directly in each folder are looked at, not
// those in subfolders.
std::optional<LaunchingEntry> entryInFolders(const std::vector<std::string> &folders,
                                             const std::string &path) {
  for (const std::string &folder : folders)
    for (const std::string &name : listFolder(folder).value_or(std::vector<std::string>{})) {
      if (!name.ends_with(".desktop"))
        continue;
      auto entry = readLaunchingEntry(folder + "/" + name);
      if (entry && launches(*entry, path))
        return entry;
    }
  return std::nullopt;
}

// The latest "modified" stamp of an application registration that names this entry.
std::optional<int64_t> lastUse(const std::string &recentlyUsedFile, const LaunchingEntry &entry) {
  std::optional<int64_t> latest;
  for (const ApplicationUse &use : recentApplicationUses(recentlyUsedFile)) {
    // Programs are compared by last component, so a registration of /usr/bin/frob matches an entry
    // whose Exec says just frob.
    const bool matches = use.name == entry.id || (entry.name && use.name == *entry.name) ||
                         (!use.program.empty() && !entry.program.empty() &&
                          lastPathComponent(use.program) == lastPathComponent(entry.program));
    if (matches && (!latest || use.modified > *latest))
      latest = use.modified;
  }
  return latest;
}

} // namespace

// Scans the text for the opening tags instead of parsing the whole document. A tag without its
// closing bracket ends the scan, and the uses found before it are still returned.
std::vector<ApplicationUse> recentApplicationUses(const std::string &recentlyUsedFile) {
  std::vector<ApplicationUse> uses;
  const auto content =
      recentlyUsedFile.empty()
          ? std::nullopt
          : readWholeFile(recentlyUsedFile, nullptr, defaultReadLimit, FinalLink::follow);
  if (!content)
    return uses;
  const std::string_view text(*content);
  // The trailing space keeps the enclosing <bookmark:applications> element from matching.
  const std::string_view opening = "<bookmark:application ";
  for (size_t at = text.find(opening); at != std::string_view::npos;
       at = text.find(opening, at + 1)) {
    const size_t close = text.find('>', at);
    if (close == std::string_view::npos)
      break;
    const std::string_view tag = text.substr(at + opening.size(), close - at - opening.size());
    const auto modified = parseIsoDate(xmlAttribute(tag, "modified").value_or(""));
    if (!modified)
      continue;
    // GLib writes the whole command line as one quoted word: "'frob %u'".
    const auto words = shellWords(xmlAttribute(tag, "exec").value_or(""));
    // 'frob %u' in quotes comes out as the single word "frob %u", which execProgram must take
    // apart again; unquoted, it is already two words and goes to programOfArguments.
    const auto program = words.size() == 1 ? execProgram(words[0]) : programOfArguments(words);
    uses.push_back({xmlAttribute(tag, "name").value_or(""), program.value_or(""), *modified});
  }
  return uses;
}

std::string recentlyUsedFile() { return paths::xdgDataHome() + "/recently-used.xbel"; }

DesktopEntryMetadata::DesktopEntryMetadata()
    : DesktopEntryMetadata(applicationFolderPaths(), recentlyUsedFile()) {}

DesktopEntryMetadata::DesktopEntryMetadata(std::vector<std::string> applicationFolders,
                                           std::string recentlyUsedFile)
    : applicationFolders_(std::move(applicationFolders)),
      recentlyUsedFile_(std::move(recentlyUsedFile)) {}

std::optional<ApplicationRecord> DesktopEntryMetadata::record(const std::string &path) const {
  std::optional<LaunchingEntry> entry;
  // A Flatpak app folder ".../flatpak/app/ID" exports its entry as ".../flatpak/exports/...".
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && path.substr(0, slash).ends_with("/flatpak/app")) {
    // For /var/lib/flatpak/app/org.example.Frob the root becomes /var/lib/flatpak, and the file
    // /var/lib/flatpak/exports/share/applications/org.example.Frob.desktop.
    const std::string root = path.substr(0, slash - std::string_view("/app").size());
    const std::string file =
        root + "/exports/share/applications/" + path.substr(slash + 1) + ".desktop";
    // Taken without asking launches: an exported entry starts the flatpak command, not a program
    // inside the app folder.
    entry = readLaunchingEntry(file);
  }
  if (!entry)
    entry = entryInFolders(applicationFolders_, path);
  if (!entry)
    return std::nullopt;
  // An application with an entry but no matching registration still gets a record, with lastUsed
  // empty.
  return ApplicationRecord{entry->name, lastUse(recentlyUsedFile_, *entry)};
}

} // namespace baylark
