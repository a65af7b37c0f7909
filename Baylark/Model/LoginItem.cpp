/*
 * Switches the autostart entry on and off and reads its state back from disk. Each way of changing
 * it ends in writeLoginItem, whose errno the bool forms reduce to success or failure. No state is
 * kept here, so openAtLogin also sees edits made by other programs.
 */
#include "LoginItem.h"

#include <QCoreApplication>
#include <cerrno>

#include "AppScanner.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {
namespace {

std::string ownExecutable() {
  // Qt knows the path only once an application object exists; before that the /proc link is
  // resolved. Empty when that fails, which turns a later switch-on into ENOENT.
  if (QCoreApplication::instance())
    return QCoreApplication::applicationFilePath().toStdString();
  return realPath("/proc/self/exe").value_or("");
}

} // namespace

std::string loginItemPath() {
  return paths::xdgConfigHome() + "/autostart/" + AppScanner::ownDesktopFileId + ".desktop";
}

namespace {

// 0, or the errno of the failed change.
int writeLoginItem(bool enabled, const std::string &executable) {
  const std::string path = loginItemPath();
  // Comes before the check of the executable, so switching off works even when no program is
  // known.
  if (!enabled)
    return removeStoredFile(path);
  if (executable.empty())
    return ENOENT;
  // A failure that left errno at 0 becomes EIO, since 0 would read as success.
  if (!paths::makeFolders(parentFolder(path)))
    return errno ? errno : EIO;
  // The path is quoted first and the whole value escaped after, because a reader undoes the two in
  // the opposite order. The option stays outside the quotes to remain an argument of its own.
  const std::string entry = "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Baylark\n"
                            "Exec=" +
                            escapeDesktopValue(quoteExecArgument(executable) + " --autostart") +
                            "\n"
                            "X-GNOME-Autostart-enabled=true\n";
  return writeFileAtomically(path, entry, 0644);
}

} // namespace

int changeOpenAtLogin(bool enabled, const std::string &executable) {
  return writeLoginItem(enabled, executable);
}

bool setOpenAtLogin(bool enabled, const std::string &executable) {
  return changeOpenAtLogin(enabled, executable) == 0;
}

bool setOpenAtLogin(bool enabled) { return setOpenAtLogin(enabled, ownExecutable()); }

int changeOpenAtLogin(bool enabled) { return changeOpenAtLogin(enabled, ownExecutable()); }

bool openAtLogin() {
  const auto keys = readDesktopEntry(loginItemPath());
  if (!keys)
    return false;
  // A missing key leaves the entry on; just the exact values "true" here and "false" below turn it
  // off.
  const auto hidden = keys->find("Hidden");
  if (hidden != keys->end() && hidden->second == "true")
    return false;
  const auto enabled = keys->find("X-GNOME-Autostart-enabled");
  return enabled == keys->end() || enabled->second != "false";
}

LoginItem LoginItem::system(std::string executable, std::function<void()> changed) {
  if (executable.empty())
    executable = ownExecutable();
  return {[executable, changed = std::move(changed)](bool enabled) {
            // The state is compared before and after, so neither a failed change nor switching on
            // what is already on calls `changed`, though the latter rewrites the file.
            const bool before = openAtLogin();
            const int error = changeOpenAtLogin(enabled, executable);
            if (changed && openAtLogin() != before)
              changed();
            return error;
          },
          [] { return openAtLogin(); }};
}

} // namespace baylark
