#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace baylark::paths {

// $HOME, else the password database's entry for the current user.
std::string homeFolder();
// $XDG_DATA_HOME when absolute, else ~/.local/share (likewise for the others).
std::string xdgDataHome();
std::string xdgConfigHome();
std::string xdgCacheHome();
std::string xdgStateHome();
// The absolute folders of $XDG_DATA_DIRS in order, else /usr/local/share and /usr/share.
std::vector<std::string> xdgDataDirs();
// The user's own folders (Desktop, Documents, Downloads, Music, Pictures, Public, Templates,
// Videos and any other) as user-dirs.dirs in `configHome` names them, "$HOME" read as `home`;
// one the file does not name has its usual place below home. A name set to home itself (the
// folder turned off) gives nothing.
std::vector<std::string> xdgUserFolders(const std::string &home, const std::string &configHome);
// $XDG_DATA_HOME/Baylark: the journal, the history and the rule-feed cache live here.
std::string appSupportFolder();
// The shipped resources (rules.json, rules-l10n/, symbols.json, the string tables):
// $BAYLARK_RESOURCES, else the data folder installed beside the running program's folder.
std::string resourcesFolder();

// "~" and "~/x" become the home folder and a path below it; anything else is unchanged.
std::string expandTilde(const std::string &path, const std::string &home);

// Lexical tests on absolute paths: no link is resolved and "." or ".." mean nothing special;
// a "/" at the end of `folder` is ignored, and an empty folder holds nothing.
// True when `path` lies below `folder`: a folder is NOT inside itself.
bool isInside(std::string_view path, std::string_view folder);
// True when `path` is `folder` itself or lies below it.
bool isSameOrInside(std::string_view path, std::string_view folder);

// The path without "/" at its end, but "/" itself stays.
std::string_view withoutTrailingSlashes(std::string_view path);

// Creates a folder and its parents (mode 0700 for new ones); false with errno set on failure.
bool makeFolders(const std::string &path);

} // namespace baylark::paths
