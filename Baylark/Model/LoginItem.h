#pragma once
#include <functional>
#include <string>

namespace baylark {

// The login item: an XDG autostart entry at $XDG_CONFIG_HOME/autostart/<our desktop-file id>
// .desktop that starts `executable` with "--autostart". On: the entry is written (atomically);
// off: it is removed. True when that succeeded; on failure nothing is reported and the caller
// shows openAtLogin() again. Synchronous. Announces nothing: LoginItem::system tells whoever
// follows the entry.
bool setOpenAtLogin(bool enabled, const std::string &executable);
// The same, with the reason of a failure: 0 or the errno (ENOENT without a program to start).
int changeOpenAtLogin(bool enabled, const std::string &executable);
int changeOpenAtLogin(bool enabled);
// The same for this process's own executable.
bool setOpenAtLogin(bool enabled);
// Read from the file, never remembered: it exists, is not Hidden=true and not
// X-GNOME-Autostart-enabled=false.
bool openAtLogin();
std::string loginItemPath();

// This user's autostart entry as the switches use it: a change gives 0 or the errno; the status
// is read from the entry.
struct LoginItem {
  std::function<int(bool enabled)> change;
  std::function<bool()> enabled;
  // The entry that starts `executable` (this process's own program when empty); `changed` runs
  // after a change that turned it on or off.
  static LoginItem system(std::string executable = {}, std::function<void()> changed = {});
};

} // namespace baylark
