/*
 * Turns desktop-entry text into a key map, and answers questions from that map: the name in the
 * user's language, the icon's file, the program started. Parsing undoes the string escapes once,
 * so the lookups and execArguments work on plain values. Icon search and entry search share one
 * list of data folders, whose order decides which match wins. The two writing functions at the end
 * cover separate layers, the quoting of one argument and the escaping of a whole value.
 */
#include "platform/DesktopEntry.h"

#include "Text.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace baylark {

namespace {

// A string value with the desktop-entry escapes undone.
std::string unescapeValue(const std::string &value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept as it stands.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    // An unknown escape loses its backslash and keeps its character, which also turns a doubled
    // backslash into one.
    out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  return out;
}

std::string environment(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

// The "Name[xx]" suffixes to try for the user's language, most specific first.
std::vector<std::string> localeSuffixes() {
  std::string locale;
  // An empty variable counts as unset, so an empty LC_ALL lets LC_MESSAGES or LANG decide.
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (locale = environment(name); !locale.empty())
      break;
  std::vector<std::string> suffixes;
  if (locale.empty() || locale == "C" || locale == "POSIX")
    return suffixes;
  std::string modifier;
  // The modifier is cut off before the codeset, because erasing from the dot removes everything
  // behind it. With "sr_RS.UTF-8@latin" the modifier is "@latin", the locale becomes "sr_RS", and
  // the suffixes are "sr_RS@latin", "sr_RS", "sr@latin" and "sr".
  if (const auto at = locale.find('@'); at != std::string::npos) {
    modifier = locale.substr(at);
    locale.erase(at);
  }
  if (const auto dot = locale.find('.'); dot != std::string::npos)
    locale.erase(dot);
  const auto underscore = locale.find('_');
  const std::string language = locale.substr(0, underscore);
  if (underscore != std::string::npos) {
    if (!modifier.empty())
      suffixes.push_back(locale + modifier);
    suffixes.push_back(locale);
  }
  if (!modifier.empty())
    suffixes.push_back(language + modifier);
  suffixes.push_back(language);
  return suffixes;
}

} // namespace

// A returned value has at least one character; iconFile relies on this when it looks at the first
// one.
std::optional<std::string> trimmedValue(const DesktopEntryKeys &keys, const std::string &key) {
  const auto found = keys.find(key);
  if (found == keys.end())
    return std::nullopt;
  std::string value = text::trimmed(found->second);
  if (value.empty())
    return std::nullopt;
  return value;
}

std::optional<DesktopEntryKeys> parseDesktopEntry(const std::string &text) {
  DesktopEntryKeys keys;
  bool inGroup = false, sawGroup = false;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    if (line[0] == '[') {
      // Another header, such as "[Desktop Action new]", closes the group, so an action's Name or
      // Exec cannot pass for the application's own.
      inGroup = line == "[Desktop Entry]";
      // Stays true once set: a group without keys gives an empty map, not the "nothing" of a text
      // that lacks the group.
      sawGroup = sawGroup || inGroup;
      continue;
    }
    const auto equals = line.find('=');
    if (!inGroup || equals == std::string::npos)
      continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ')
      key.pop_back();
    size_t start = equals + 1;
    while (start < line.size() && line[start] == ' ')
      ++start;
    keys.emplace(key, unescapeValue(line.substr(start))); // the first of a key counts
  }
  if (!sawGroup)
    return std::nullopt;
  return keys;
}

std::optional<DesktopEntryKeys> readDesktopEntry(const std::string &path) {
  const auto content = readWholeFile(path, nullptr, defaultReadLimit, FinalLink::follow);
  return content ? parseDesktopEntry(*content) : std::nullopt;
}

namespace {

// The data folders applications are installed into, with who installs there: $XDG_DATA_HOME,
// each $XDG_DATA_DIRS, then the Flatpak exports of the user and of the system. Their
// "applications" folders hold the desktop entries, their "icons" folders the icons.
std::vector<ApplicationFolder> applicationDataFolders() {
  const std::string dataHome = paths::xdgDataHome();
  std::vector<ApplicationFolder> folders = {{dataHome, AppFolderKind::desktop}};
  for (const std::string &folder : paths::xdgDataDirs())
    folders.push_back({folder, AppFolderKind::desktop});
  folders.push_back({dataHome + "/flatpak/exports/share", AppFolderKind::flatpak});
  folders.push_back({"/var/lib/flatpak/exports/share", AppFolderKind::flatpak});
  return folders;
}

constexpr off_t iconFileLimit = 4 << 20;

// stat follows links, so the target's type and size are what count. A file of exactly 4,194,304
// bytes still passes.
bool isIconFile(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= iconFileLimit;
}

} // namespace

std::optional<std::string> iconFile(const DesktopEntryKeys &keys) {
  const auto icon = trimmedValue(keys, "Icon");
  if (!icon)
    return std::nullopt;
  if ((*icon)[0] == '/')
    return isIconFile(*icon) ? icon : std::nullopt;
  // A name, never a relative path out of the icon folders.
  if (icon->find('/') != std::string::npos || *icon == "." || *icon == "..")
    return std::nullopt;
  const std::vector<ApplicationFolder> folders = applicationDataFolders();
  // Size is the outer loop, so it outweighs folder order: a 48x48 icon in the last folder beats a
  // 64x64 one in the first. Within one size and folder, PNG comes before SVG.
  for (const char *size : {"48x48", "64x64", "32x32", "96x96", "128x128", "256x256", "scalable"})
    for (const ApplicationFolder &folder : folders)
      for (const char *extension : {".png", ".svg"})
        if (const std::string path =
                folder.path + "/icons/hicolor/" + size + "/apps/" + *icon + extension;
            isIconFile(path))
          return path;
  // Pixmaps are the desktop's own; Flatpak exports none.
  for (const ApplicationFolder &folder : folders)
    if (folder.kind == AppFolderKind::desktop)
      for (const char *extension : {".png", ".svg", ".xpm"})
        if (const std::string path = folder.path + "/pixmaps/" + *icon + extension;
            isIconFile(path))
          return path;
  return std::nullopt;
}

std::optional<std::string> entryIconFile(const std::string &path) {
  const auto keys = readDesktopEntry(path);
  return keys ? iconFile(*keys) : std::nullopt;
}

std::vector<std::string> execArguments(const std::string &exec) {
  std::vector<std::string> arguments;
  std::string current;
  // "any" records that an argument has begun, even with no characters yet, so a pair of quotes
  // with nothing between them yields an empty argument while a run of spaces yields none.
  bool quoted = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      // A backslash escapes only inside quotes; outside them it is an ordinary character. Quotes
      // may also open mid-word: a"b c"d is the single argument "ab cd".
      if (c == '\\' && i + 1 < exec.size())
        current += exec[++i];
      else if (c == '"')
        quoted = false;
      else
        current += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ' || c == '\t') {
      if (any)
        arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any)
    arguments.push_back(current);
  return arguments;
}

std::optional<std::string> localizedName(const DesktopEntryKeys &keys) {
  for (const std::string &suffix : localeSuffixes())
    if (auto value = trimmedValue(keys, "Name[" + suffix + "]"))
      return value;
  return trimmedValue(keys, "Name");
}

std::optional<std::string> execProgram(const std::string &exec) {
  return programOfArguments(execArguments(exec));
}

std::vector<ApplicationFolder> applicationFolders() {
  std::vector<ApplicationFolder> folders = applicationDataFolders();
  // The snap folder is added after this loop because its path is already complete and must not get
  // the suffix.
  for (ApplicationFolder &folder : folders)
    folder.path += "/applications";
  folders.push_back({"/var/lib/snapd/desktop/applications", AppFolderKind::snap});
  return folders;
}

std::vector<std::string> applicationFolderPaths() {
  std::vector<std::string> paths;
  for (ApplicationFolder &folder : applicationFolders())
    paths.push_back(std::move(folder.path));
  return paths;
}

std::optional<std::string> programOfArguments(const std::vector<std::string> &arguments) {
  size_t i = 0;
  // Comparing the last path component makes "/usr/bin/env" count as "env". For "env LANG=C
  // /usr/bin/app %U" the setting is skipped and the result is "/usr/bin/app".
  if (i < arguments.size() && lastPathComponent(arguments[i]) == "env") {
    ++i;
    while (i < arguments.size() && arguments[i].find('=') != std::string::npos)
      ++i;
  }
  if (i >= arguments.size() || arguments[i].empty())
    return std::nullopt;
  if (lastPathComponent(arguments[i]) == "flatpak") {
    // The 10 is the length of "--command=". "flatpak run --command=viewer org.example.App" gives
    // "viewer"; an option with nothing after the sign is passed over.
    for (const std::string &argument : arguments)
      if (argument.rfind("--command=", 0) == 0 && argument.size() > 10)
        return argument.substr(10);
    return std::nullopt;
  }
  return arguments[i];
}

// The backslash must be escaped too, or a literal backslash followed by "n" would be read back as
// a line break by unescapeValue.
std::string escapeDesktopValue(const std::string &value) {
  std::string out;
  for (char c : value) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string quoteExecArgument(const std::string &argument) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string doubled; // a literal "%" is written "%%" everywhere in Exec
  for (char c : argument) {
    doubled += c;
    if (c == '%')
      doubled += '%';
  }
  // The percent sign is not reserved, so "100%" becomes "100%%" without quotes. An empty argument
  // does get quotes, since without them it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(reserved) == std::string::npos)
    return doubled;
  std::string quoted = "\"";
  for (char c : doubled) {
    // Only these four need a backslash between the quotes; for example, a$b becomes "a\$b". A line
    // break stays raw here and is left to escapeDesktopValue.
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

} // namespace baylark
