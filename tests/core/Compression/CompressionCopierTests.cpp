/*
 * Runs small shell scripts through runCopier and checks what comes back: exit status, timeout flag
 * and the captured tail of the output. The fixture writes each script into its own temporary
 * folder and marks it executable. The cases cover argument passing, output trimming and decoding,
 * the child's environment, launch failure and the ways a timed-out child can end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CompressionCopier.h"
#include "support/TempDir.h"

using namespace baylark::TransparentCompression;

namespace {

class CopierRunner : public ::testing::Test {
protected:
  // A stand-in copier: a shell script run by the runner exactly as cp would be.
  std::string script(const std::string &body) {
    // The counter gives each script its own name, so one test can run several.
    const std::string path = dir_ / ("tool" + std::to_string(++count_));
    bltest::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  bltest::TempDir dir_;
  int count_ = 0;
};

} // namespace

TEST_F(CopierRunner, KeepsTheLastBytesOfTheOutput) {
  const CopierRun run = runCopier(
      {"a", "b c"}, 10,
      script(
          "printf 'x%.0s' $(seq 1 5900); printf 'y%.0s' $(seq 1 4096) >&2; echo \"$2\"; exit 3"));
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(run.timedOut);
  // The script writes 5900 + 4096 + 4 bytes. The last 4096 are "b c" with its newline and 4092 of
  // the y bytes from stderr, so both streams share one buffer and the argument with a space
  // arrives whole.
  ASSERT_EQ(run.output.size(), 4096u);
  EXPECT_EQ(run.output.substr(0, 4092), std::string(4092, 'y'));
  EXPECT_EQ(run.output.substr(4092), "b c\n");

  const CopierRun quiet = runCopier({}, 10, script("exit 0"));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
}

TEST_F(CopierRunner, InvalidUtf8IsReplaced) {
  const CopierRun run = runCopier({}, 10, script("printf 'ok \\377\\376 end'"));
  EXPECT_EQ(run.output, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

TEST_F(CopierRunner, EnvironmentHoldsPathAndLangOnly) {
  ::setenv("BAYLARK_SECRET", "x", 1);
  // The kernel separates entries with NUL bytes; they become lines and are sorted, so their order
  // does not matter.
  const CopierRun run = runCopier({}, 10, script("tr '\\0' '\\n' < /proc/$$/environ | sort"));
  ::unsetenv("BAYLARK_SECRET");
  EXPECT_EQ(run.output, "LANG=C\nPATH=/usr/bin:/bin\n");
}

TEST_F(CopierRunner, MissingExecutableThrows) {
  EXPECT_THROW(runCopier({}, 10, dir_ / "missing"), CopierLaunchError);
  try {
    // Launched again because EXPECT_THROW discards the exception, and its code and text are needed
    // here.
    runCopier({}, 10, dir_ / "missing");
  } catch (const CopierLaunchError &error) {
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_STREQ(error.what(), "No such file or directory");
  }
}

TEST_F(CopierRunner, ChildIgnoringTerminationIsKilledAfterTheGrace) {
  const CopierRun run = runCopier({}, 0.2, script("trap '' TERM; echo started; sleep 30"));
  EXPECT_TRUE(run.timedOut);
  // A child ended by a signal reports 128 plus the signal number; 9 is SIGKILL.
  EXPECT_EQ(run.status, 128 + 9);
  EXPECT_EQ(run.output, "started\n");
}

TEST_F(CopierRunner, ChildEndingWithinTheGraceStillTimedOut) {
  // The end of a run may send TERM more than once (to the group and to each process): the trap
  // answers the first.
  const CopierRun run =
      runCopier({}, 0.2, script("trap 'trap \"\" TERM; echo bye; exit 0' TERM; sleep 30 & wait"));
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "bye\n");

  const CopierRun atOnce = runCopier({}, 0, script("sleep 30"));
  EXPECT_TRUE(atOnce.timedOut);
}
