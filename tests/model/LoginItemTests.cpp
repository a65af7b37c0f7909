/*
 * Checks that opening at login rests on one desktop entry in the autostart folder: switching it on
 * writes the entry, switching it off removes it, and the status is read from the file each time.
 * The tests write through setOpenAtLogin and look at the outcome with the desktop entry reader, so
 * both sides must agree on quoting. Paths come from the fake home.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppScanner.h"
#include "LoginItem.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/FakeHome.h"
#include "support/TempDir.h"

using namespace baylark;

namespace {

// Each case in a home of its own: one writes a file where the autostart folder belongs.
class LoginItemTest : public ::testing::Test {
protected:
  bltest::ScopedFakeHome home;
};

} // namespace

TEST_F(LoginItemTest, CreatedReadBackAndRemoved) {
  const std::string path = loginItemPath();
  EXPECT_EQ(path,
            paths::xdgConfigHome() + "/autostart/" + AppScanner::ownDesktopFileId + ".desktop");
  EXPECT_FALSE(openAtLogin());
  ASSERT_TRUE(setOpenAtLogin(true, "/opt/Baylark/bin/baylark"));
  EXPECT_TRUE(openAtLogin());
  const auto keys = readDesktopEntry(path);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->at("Type"), "Application");
  EXPECT_EQ(execArguments(keys->at("Exec")),
            (std::vector<std::string>{"/opt/Baylark/bin/baylark", "--autostart"}));
  ASSERT_TRUE(setOpenAtLogin(false, "/opt/Baylark/bin/baylark"));
  EXPECT_FALSE(openAtLogin());
  EXPECT_FALSE(pathExists(path));
  // Switching off with no entry there counts as success, since the wanted state already holds.
  EXPECT_TRUE(setOpenAtLogin(false, "/opt/Baylark/bin/baylark")) << "already off";
}

TEST_F(LoginItemTest, ExecQuotesOddPaths) {
  // Each path holds something special in an Exec line: a space, a quote, a dollar sign and
  // backticks, a backslash, a percent sign.
  const std::vector<std::string> executables = {"/home/ada/My Apps/baylark", "/opt/a\"b/baylark",
                                                "/opt/$HOME/`x`/baylark",
                                                "/opt/back\\slash/baylark", "/opt/100%/baylark"};
  for (const std::string &executable : executables) {
    SCOPED_TRACE(executable);
    ASSERT_TRUE(setOpenAtLogin(true, executable));
    const auto keys = readDesktopEntry(loginItemPath());
    ASSERT_TRUE(keys);
    auto arguments = execArguments(keys->at("Exec"));
    ASSERT_EQ(arguments.size(), 2u);
    // Exec doubles a literal "%"; the launcher turns "%%" back into "%".
    std::string program = arguments[0];
    // For "/opt/100%/baylark" the entry holds "100%%": one sign is erased and the search goes on
    // behind the one kept, so that it is not paired again.
    for (size_t at = program.find("%%"); at != std::string::npos; at = program.find("%%", at + 1))
      program.erase(at, 1);
    EXPECT_EQ(program, executable);
    EXPECT_EQ(arguments[1], "--autostart");
  }
  // Quotes are added only where needed: a plain path stays as it is.
  EXPECT_EQ(quoteExecArgument("/usr/bin/baylark"), "/usr/bin/baylark");
  EXPECT_EQ(quoteExecArgument("/a b"), "\"/a b\"");
}

TEST_F(LoginItemTest, StatusComesFromTheFile) {
  // An entry counts as on unless Hidden is true or X-GNOME-Autostart-enabled is false; a missing
  // key does not switch it off, and text that is no desktop entry reads as off.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[Desktop Entry]\nType=Application\nExec=baylark --autostart\n", true},
      {"[Desktop Entry]\nExec=baylark\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=baylark\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=baylark\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=baylark\nX-GNOME-Autostart-enabled=true\n", true},
      {"not a desktop entry", false},
  };
  for (const auto &[content, expected] : cases) {
    bltest::writeFile(loginItemPath(), content);
    EXPECT_EQ(openAtLogin(), expected) << content;
  }
}

TEST_F(LoginItemTest, RefusedWriteGivesFalseAndTheRealStatus) {
  // A file where the autostart folder should be refuses the write, also for root.
  bltest::writeFile(paths::xdgConfigHome() + "/autostart", "in the way");
  EXPECT_FALSE(setOpenAtLogin(true, "/usr/bin/baylark"));
  EXPECT_FALSE(openAtLogin());
  // Clears the way, so that the next write can make a real folder there.
  std::remove((paths::xdgConfigHome() + "/autostart").c_str());

  ASSERT_TRUE(setOpenAtLogin(true, "/usr/bin/baylark"));
  const std::string folder = paths::xdgConfigHome() + "/autostart";
  // Root ignores permission bits, so the refused removal can only be shown for other users.
  if (geteuid() != 0) {
    // Removing a file needs write permission on its folder, which 0500 takes away.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    EXPECT_FALSE(setOpenAtLogin(false, "/usr/bin/baylark"));
    EXPECT_TRUE(openAtLogin()) << "the entry is still there";
    // Made writable again, so that the folder's contents can be removed later.
    chmod(folder.c_str(), 0700);
  }
  EXPECT_FALSE(setOpenAtLogin(true, "")) << "no program to start";
  // The refused change leaves the earlier entry in place, so the status is still on.
  EXPECT_TRUE(openAtLogin());
}
