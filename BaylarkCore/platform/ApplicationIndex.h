#pragma once
#include <optional>
#include <string>
#include <vector>

namespace baylark {

// Folders of this name hold the programs and data of many (bin, lib, share, ...): wherever one
// lies, it is never the folder of one application.
bool isSharedProgramFolderName(const std::string &name);

// Which installed application a running program belongs to.
class ApplicationIndex {
public:
  virtual ~ApplicationIndex() = default;
  // The application (its desktop entry's path) whose program, or program folder, holds the
  // executable; nothing when none does.
  virtual std::optional<std::string> enclosingAppPath(const std::string &executable) const = 0;
  // The desktop-file id, or the Flatpak app id.
  virtual std::optional<std::string> appBundleIdentifier(const std::string &appPath) const = 0;
  // The name the desktop shows for the application ("Name" in the user's language).
  virtual std::optional<std::string> appName(const std::string &appPath) const = 0;
  // The application's own program, resolved.
  virtual std::optional<std::string> mainExecutablePath(const std::string &appPath) const = 0;
};

// Desktop entries of the XDG application folders. An entry's program folder stands for the
// application folder when it is the program's own (not a shared bin or lib folder), so helper
// programs beside the main one belong to the same application.
class DesktopEntryIndex : public ApplicationIndex {
public:
  struct Entry {
    std::string path;                // the .desktop file
    std::string id;                  // desktop-file id without ".desktop", or the Flatpak app id
    std::optional<std::string> name; // "Name" in the user's language
    std::string program;             // resolved program, empty when none
    std::string appFolder;           // the program's own folder, empty when it is a shared one
  };

  // Reads every entry now; earlier folders win for an id given twice.
  DesktopEntryIndex(const std::vector<std::string> &applicationFolders, std::string home);
  // The application folders of the desktop (applicationFolderPaths).
  static std::vector<std::string> defaultFolders();

  const std::vector<Entry> &entries() const { return entries_; }
  // The entry read from the desktop file at `appPath`, or none.
  const Entry *entryAt(const std::string &appPath) const;
  std::optional<std::string> enclosingAppPath(const std::string &executable) const override;
  std::optional<std::string> appBundleIdentifier(const std::string &appPath) const override;
  std::optional<std::string> appName(const std::string &appPath) const override;
  std::optional<std::string> mainExecutablePath(const std::string &appPath) const override;

private:
  std::vector<Entry> entries_;
  std::string home_;
};

} // namespace baylark
