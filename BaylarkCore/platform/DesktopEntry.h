#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

// Reading and writing desktop entries (.desktop files), as the freedesktop.org specification
// writes them.
namespace baylark {

using DesktopEntryKeys = std::map<std::string, std::string>;

enum class AppFolderKind { desktop, flatpak, snap };

// A folder of desktop entries and who installs the applications it declares.
struct ApplicationFolder {
  std::string path;
  AppFolderKind kind = AppFolderKind::desktop;
};

// $XDG_DATA_HOME/applications, each $XDG_DATA_DIRS/applications, the Flatpak exports of the
// user and the system, the Snap desktop folder, in this order (earlier folders win for an id
// given twice).
std::vector<ApplicationFolder> applicationFolders();
// The same folders' paths.
std::vector<std::string> applicationFolderPaths();

// The keys of the "[Desktop Entry]" group with their values unescaped (the first of a key
// counts); nothing when the text has no such group.
std::optional<DesktopEntryKeys> parseDesktopEntry(const std::string &text);
// The same for a file; nothing when it cannot be read either.
std::optional<DesktopEntryKeys> readDesktopEntry(const std::string &path);

// A key's value trimmed; nothing when the key is absent or nothing is left.
std::optional<std::string> trimmedValue(const DesktopEntryKeys &keys, const std::string &key);

// "Name[xx]" for the user's language (LC_ALL, LC_MESSAGES, then LANG; the most specific
// form first), else "Name"; trimmed, and nothing when no such name has any text.
std::optional<std::string> localizedName(const DesktopEntryKeys &keys);

// The image file of an entry's "Icon": an absolute path as it stands, else a plain name looked
// up as the freedesktop icon themes' fallback does: NAME.png or NAME.svg in the hicolor theme of
// each data folder (and of the Flatpak exports), sizes near 48 first and then scalable, then
// NAME.png, .svg or .xpm in each data folder's pixmaps. Only a regular file of at most 4 MiB
// counts, so a device, a pipe or a huge file is never handed to an image reader.
std::optional<std::string> iconFile(const DesktopEntryKeys &keys);
// The same for the entry at `path`; nothing when it cannot be read.
std::optional<std::string> entryIconFile(const std::string &path);

// The arguments of an "Exec" value: space separated, double quotes with \" \` \$ \\ inside.
std::vector<std::string> execArguments(const std::string &exec);
// The program an "Exec" value starts: a leading "env" and its settings skipped; Flatpak's
// runner gives way to its "--command=", and without one there is no program of the app's own.
std::optional<std::string> execProgram(const std::string &exec);
// The same for a command line already split into arguments.
std::optional<std::string> programOfArguments(const std::vector<std::string> &arguments);

// Writing them: a "string" value with \\ \n \t \r escaped, and an "Exec" argument quoted by
// the same rules execArguments undoes (quotes only when it needs them, "%" doubled).
std::string escapeDesktopValue(const std::string &value);
std::string quoteExecArgument(const std::string &argument);

} // namespace baylark
