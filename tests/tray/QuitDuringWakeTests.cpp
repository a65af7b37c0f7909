#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "HibernationRecord.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace baylark;

namespace {

// What a run of the program printed, and how it ended.
struct ProgramRun {
  std::string told;
  std::optional<int> status; // none when a signal ended it
};

// Runs the program with `arguments`; `whileRunning` gets its process once started.
ProgramRun runProgram(const std::vector<std::string> &arguments, const std::string &data,
                      const std::string &output,
                      const std::function<void(bltest::TestProcess &)> &whileRunning = {}) {
  std::vector<std::string> command{BL_QUIT_DURING_WAKE};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // The program's output goes to a file the test reads after its end.
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  bltest::TestProcess process(
      command, bltest::environmentWith({"XDG_DATA_HOME=" + data, "QT_QPA_PLATFORM=offscreen"}));
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  if (whileRunning)
    whileRunning(process);
  process.waitForEnd();
  return {bltest::readFile(output), process.exitStatus()};
}

} // namespace

// A quit (a logout's SIGTERM) while a hibernated project wakes: the user is told which
// project's wake was stopped and what to run, the project's record stays and says the wake was
// cut short, and a later History restore of something else leaves that record alone, although
// the project's folder is partly back.
TEST(QuitDuringWake, AStoppedWakeIsToldAndItsRecordStaysThroughALaterRestore) {
  constexpr int fileCount = 30;
  bltest::TempDir root;
  const std::string folder = root / "work", project = folder + "/shop", data = root / "data";
  const std::string modules = project + "/node_modules";
  bltest::writeFile(project + "/package.json", "{}");
  bltest::writeFile(project + "/package-lock.json", "{}");
  bltest::makeDirs(data);
  ASSERT_EQ(HibernationRecord(1700000000, {{"node_modules", ArtefactKind::nodeModules, 4096000}})
                .save(project),
            0);
  // An npm that rebuilds the folder one file at a time, until it is stopped.
  const std::string tool = root / "npm";
  bltest::writeFile(tool, "#!/bin/sh\nmkdir -p node_modules\nfor i in $(seq 1 " +
                              std::to_string(fileCount) +
                              "); do : > node_modules/f$i; sleep 0.2; done\n");
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);

  const ProgramRun woken = runProgram(
      {"wake", folder, tool}, data, root / "wake.out", [&](bltest::TestProcess &process) {
        // Two files are back: the quit comes in the middle of the wake.
        while (listFolder(modules).value_or(std::vector<std::string>{}).size() < 2)
          ASSERT_FALSE(process.waitForEnd(0.01)) << "the program ended before the tool ran";
        ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
      });
  EXPECT_EQ(woken.status, 0) << woken.told;
  const size_t back = listFolder(modules).value_or(std::vector<std::string>{}).size();
  EXPECT_LT(back, size_t(fileCount)) << "the tool was stopped before it was done";
  EXPECT_NE(woken.told.find("shop"), std::string::npos) << woken.told;
  EXPECT_NE(woken.told.find("npm ci"), std::string::npos) << woken.told;

  const auto record = HibernationRecord::load(project);
  ASSERT_TRUE(record) << "the record stays until a wake has finished";
  ASSERT_TRUE(record->wake) << "and says the wake was cut short";
  EXPECT_EQ(record->wake->commands, std::vector<std::string>{"npm ci"});
  EXPECT_EQ(record->entries.size(), 1u);

  const std::string elsewhere = root / "notes.txt";
  bltest::writeFile(elsewhere, "unrelated");
  const ProgramRun restored =
      runProgram({"restore", folder, elsewhere}, data, root / "restore.out");
  EXPECT_EQ(restored.status, 0) << restored.told;
  EXPECT_NE(restored.told.find("Restored 1 item"), std::string::npos) << restored.told;
  EXPECT_EQ(bltest::readFile(elsewhere), "unrelated");
  EXPECT_EQ(HibernationRecord::load(project), record) << "a later restore leaves the record";
}
