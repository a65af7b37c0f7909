#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace baylark;

namespace {

// A home with enough in it for the walk and the analysis to take a moment: folders of files,
// projects with their build folders, caches, and Downloads with an installer and an archive
// beside what it unpacked to.
void makeHome(const std::string &home) {
  for (int folder = 0; folder < 40; ++folder)
    for (int file = 0; file < 50; ++file)
      bltest::writeFile(home + "/Documents/folder-" + std::to_string(folder) + "/file-" +
                            std::to_string(file) + ".txt",
                        "text");
  for (int project = 0; project < 10; ++project) {
    const std::string root = home + "/code/project-" + std::to_string(project);
    bltest::writeFile(root + "/package.json", "{}");
    for (int module = 0; module < 20; ++module)
      bltest::writeFile(root + "/node_modules/module-" + std::to_string(module) + "/index.js", "");
  }
  for (int entry = 0; entry < 200; ++entry)
    bltest::writeFile(home + "/.cache/pip/http/entry-" + std::to_string(entry), "cached");
  bltest::writeFile(home + "/Downloads/tool_1.0_amd64.deb", "installer");
  bltest::writeFile(home + "/Downloads/photos.zip", "archive");
  bltest::writeFile(home + "/Downloads/photos/one.jpg", "photo");
}

} // namespace

// The application quit while its scan walks, while the walk's analysis runs, just as the tree
// shows (the Downloads findings and the settings' write under way) and during a refresh: every
// quit ends the process as main() returns, with status 0, never on a thread that outlived it.
TEST(QuitDuringScan, EveryQuitDuringAScanOrItsAnalysisExitsCleanly) {
  bltest::TempDir root;
  const std::string home = root / "home";
  makeHome(home);
  bltest::makeDirs(root / "data");
  bltest::makeDirs(root / "config");
  const std::vector<std::string> environment =
      bltest::environmentWith({"HOME=" + home, "XDG_DATA_HOME=" + root / "data",
                               "XDG_CONFIG_HOME=" + root / "config", "QT_QPA_PLATFORM=offscreen"});
  constexpr int runsEach = 4;
  for (const char *moment : {"start", "walking", "analysing", "ready", "refresh"})
    for (int run = 0; run < runsEach; ++run) {
      SCOPED_TRACE(std::string(moment) + ", run " + std::to_string(run));
      const std::string output = root / (std::string(moment) + std::to_string(run) + ".out");
      // The program's output goes to a file the test reads after its end.
      const int saved = ::dup(STDOUT_FILENO);
      const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(file, STDOUT_FILENO);
      ::close(file);
      bltest::TestProcess process({BL_QUIT_DURING_SCAN, home, moment}, environment);
      ::dup2(saved, STDOUT_FILENO);
      ::close(saved);
      process.waitForEnd();
      EXPECT_EQ(process.endSignal(), std::nullopt);
      EXPECT_EQ(process.exitStatus(), 0) << bltest::readFile(output);
      EXPECT_EQ(bltest::readFile(output).rfind("quit at " + std::string(moment), 0), 0u)
          << bltest::readFile(output);
    }
}
