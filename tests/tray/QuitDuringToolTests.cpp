#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "OperationJournal.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace baylark;

// A logout's SIGTERM while a tool's clean command runs (the real model, executor and tool runner,
// in a program of its own): the tool is stopped, History holds the stopped command with what it
// had freed, and the user is told of the tool, not of the Trash.
TEST(QuitDuringTool, ATerminationSignalStopsTheToolAndRecordsTheStoppedCommand) {
  constexpr int fileCount = 60;
  bltest::TempDir root;
  const std::string folder = root / "project", data = root / "data", old = folder + "/envs/old";
  for (int i = 0; i < fileCount; ++i)
    bltest::writeFile(old + "/f" + std::to_string(i), std::string(4096, 'x'));
  bltest::makeDirs(data);
  // A clean command that takes its time: one file at a time, until it is stopped.
  const std::string tool = root / "conda";
  bltest::writeFile(tool, "#!/bin/sh\nfor f in \"$4\"/*; do rm -f \"$f\"; sleep 0.2; done\n"
                          "rmdir \"$4\"\n");
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  const std::string output = root / "output";

  const std::vector<std::string> environment =
      bltest::environmentWith({"XDG_DATA_HOME=" + data, "QT_QPA_PLATFORM=offscreen"});
  pid_t pid = 0;
  {
    // The program's output goes to a file the test reads after its end.
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    bltest::TestProcess process({BL_QUIT_DURING_TOOL, folder, tool, "100"}, environment);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    pid = process.pid();
    // The tool has removed a few files: the quit comes in the middle of its run.
    while (listFolder(old).value_or(std::vector<std::string>(fileCount)).size() > fileCount - 3)
      ASSERT_FALSE(process.waitForEnd(0.01)) << "the program ended before the tool ran";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    process.waitForEnd();
    EXPECT_EQ(process.exitStatus(), 0) << "ended by signal " << process.endSignal().value_or(0);
  }
  const size_t left = listFolder(old).value_or(std::vector<std::string>{}).size();
  EXPECT_GT(left, 0u) << "the tool was stopped before it was done";

  const OperationJournal journal(data + "/Baylark/journal.json",
                                 std::make_shared<FreedesktopTrash>(data + "/Trash", ::getuid()));
  ASSERT_EQ(journal.batches().size(), 1u);
  const OperationJournal::Batch batch = journal.batches()[0];
  ASSERT_TRUE(batch.commands);
  ASSERT_EQ(batch.commands->size(), 1u);
  const OperationJournal::CommandItem &command = (*batch.commands)[0];
  EXPECT_EQ(command.path, old);
  EXPECT_TRUE(command.stopped);
  EXPECT_FALSE(command.succeeded);
  EXPECT_EQ(command.bytes, (fileCount - left) * 4096u) << "what it had freed by then";

  const std::string told = bltest::readFile(output);
  EXPECT_NE(told.find("conda"), std::string::npos) << told;
  EXPECT_NE(told.find(old), std::string::npos) << told;
  EXPECT_EQ(told.find("Trash"), std::string::npos) << told;
}
