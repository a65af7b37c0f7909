#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace baylark {

// What the desktop knows about an installed application.
struct ApplicationRecord {
  std::optional<std::string> displayName;
  std::optional<int64_t> lastUsed; // seconds since 1970
};

// One registration of an application in recently-used.xbel.
struct ApplicationUse {
  std::string name;     // the "name" the application registered with
  std::string program;  // the program of its "exec" command line; empty when there is none
  int64_t modified = 0; // seconds since 1970
};

// The registrations with a valid "modified" date, in file order; none when the file cannot be
// read. The command line is unquoted as a shell would; when it is one word, as GLib writes it
// ('frob %u'), that word is the command line.
std::vector<ApplicationUse> recentApplicationUses(const std::string &recentlyUsedFile);
// The desktop's recently-used.xbel, in $XDG_DATA_HOME.
std::string recentlyUsedFile();

class ApplicationMetadata {
public:
  virtual ~ApplicationMetadata() = default;
  // Nothing when the desktop has no record of the application at `path`.
  virtual std::optional<ApplicationRecord> record(const std::string &path) const = 0;
};

// The desktop entry that launches the application: a Flatpak app folder's exported entry, else
// an entry of the XDG application folders whose Exec or TryExec program is the path or lies
// inside it. Name from the entry (for the user's language); last use from the latest
// registration of the application in recently-used.xbel.
class DesktopEntryMetadata : public ApplicationMetadata {
public:
  // The application folders searched: those of the desktop (applicationFolderPaths).
  DesktopEntryMetadata();
  DesktopEntryMetadata(std::vector<std::string> applicationFolders, std::string recentlyUsedFile);
  std::optional<ApplicationRecord> record(const std::string &path) const override;

private:
  std::vector<std::string> applicationFolders_;
  std::string recentlyUsedFile_;
};

} // namespace baylark
