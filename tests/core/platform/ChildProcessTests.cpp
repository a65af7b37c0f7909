/*
 * Checks how runProcess launches, watches and cleans up after a program, mostly with a fixture
 * tool whose first argument picks its behaviour. Tests build a request with fixture(), adjust a
 * field or two and hand it to mustRun(), which reports a launch error as a test failure; those
 * that expect a launch error call runProcess themselves. The tool tells what it saw through its
 * output, and processes it leaves behind are found again through a pid file. Two tests fork by
 * hand, one to give the runner its own terminal and one to hold a pid with an unrelated process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/rules/FixtureSupport.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

using namespace baylark;
using namespace std::chrono;

namespace {

// The environment holds PATH alone, so results do not depend on the shell that started the suite.
// The 30 s only bound a hung tool; tests about deadlines set their own.
ProcessRequest fixture(std::vector<std::string> arguments) {
  ProcessRequest request;
  request.executable = bltest::fixtureToolPath();
  request.arguments = std::move(arguments);
  request.environment = {"PATH=/usr/bin:/bin"};
  request.timeoutSeconds = 30;
  return request;
}

// Gives an empty run after a launch error, so the caller's checks go on and fail on their own
// instead of reading an empty optional.
ProcessRun mustRun(const ProcessRequest &request) {
  int error = 0;
  const std::optional<ProcessRun> run = runProcess(request, &error);
  EXPECT_TRUE(run) << "launch error " << error;
  return run.value_or(ProcessRun{});
}

} // namespace

TEST(ChildProcess, ArgumentsArriveWholeAndArgumentZeroIsTheFullPath) {
  // A shell would split, expand or run these, and drop the empty one. One holds a line break, so
  // the output is split at NUL, which no argument can contain.
  const std::vector<std::string> tricky = {"a name with spaces",
                                           "quote\"s and 'single'",
                                           "a;b",
                                           "$(touch /tmp/x)",
                                           "*",
                                           "line\nbreak",
                                           "",
                                           "-rf"};
  std::vector<std::string> arguments = {"argv"};
  arguments.insert(arguments.end(), tricky.begin(), tricky.end());
  const ProcessRun run = mustRun(fixture(arguments));
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> expected = {bltest::fixtureToolPath()};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(bltest::splitNul(run.output), expected);
}

TEST(ChildProcess, ChildSeesOnlyDescriptorsZeroToTwo) {
  // A descriptor the parent leaks without close-on-exec must still not reach the tool.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Must lie above 0 to 2, or the tool's own three descriptors would hide it in the list.
  ASSERT_GE(leaked, 3);
  const ProcessRun run = mustRun(fixture({"fds"}));
  ::close(leaked);
  EXPECT_EQ(bltest::splitNul(run.output), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ChildProcess, EnvironmentIsExactlyTheGivenList) {
  ProcessRequest request = fixture({"env"});
  // The second value holds another "=", so an entry has to be passed on whole, not taken apart and
  // rebuilt.
  request.environment = {"PATH=/only/this", "VALUE=a=b:c"};
  EXPECT_EQ(bltest::splitNul(mustRun(request).output), request.environment);
}

TEST(ChildProcess, StandardInputIsAtEndOfFile) {
  EXPECT_EQ(mustRun(fixture({"stdin"})).output, "0");
}

TEST(ChildProcess, StandardErrorJoinsOutputOrIsDiscarded) {
  ProcessRequest request = fixture({"mixed"});
  // This order needs both streams to go into one pipe; with two, the place of "err" would depend
  // on which was read first.
  EXPECT_EQ(mustRun(request).output, "out1,err,out2");
  request.discardStandardError = true;
  EXPECT_EQ(mustRun(request).output, "out1,out2");
}

TEST(ChildProcess, WorkingDirectoryIsUsedAndAMissingOneFailsToLaunch) {
  bltest::TempDir dir;
  ProcessRequest request = fixture({"pwd"});
  request.workingDirectory = dir.path();
  EXPECT_EQ(mustRun(request).output, dir.path());

  request.workingDirectory = dir / "missing";
  int error = 0;
  EXPECT_FALSE(runProcess(request, &error));
  // The failed change of folder comes back as a launch error with its errno, not as an exit status
  // that could be mistaken for the tool's.
  EXPECT_EQ(error, ENOENT);
}

// A stop that says yes before the tool is started starts nothing, whether it said so before the
// run's keeper was made or once it was there: the run is stopped and was never started, and the
// tool left no trace.
TEST(ChildProcess, AStopThatSaysYesBeforeTheStartStartsNothing) {
  for (const int answersNoFirst : {0, 1}) {
    SCOPED_TRACE(answersNoFirst);
    bltest::TempDir dir;
    ProcessRequest request = fixture({});
    request.executable = "/bin/sh";
    request.arguments = {"-c", "touch '" + dir / "started" + "'"};
    int asked = 0;
    // With answersNoFirst 1, the first call compares 1 > 1 and says no, the second 2 > 1 and says
    // yes. With 0 the first call already says yes.
    request.stop = [&] { return ++asked > answersNoFirst; };
    const ProcessRun run = mustRun(request);
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.started);
    // One question more than the noes: after a yes, stop is not asked again.
    EXPECT_EQ(asked, answersNoFirst + 1);
    EXPECT_FALSE(std::ifstream(dir / "started").good()) << "the tool ran";
  }
}

TEST(ChildProcess, MissingExecutableFailsToLaunch) {
  ProcessRequest request = fixture({});
  request.executable = "/nonexistent/tool";
  int error = 0;
  EXPECT_FALSE(runProcess(request, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST(ChildProcess, StatusIsExitCodeOrSignalPlus128) {
  struct Case {
    std::vector<std::string> arguments;
    int32_t status;
  };
  // "selfkill" dies of SIGKILL, signal 9, hence 128 + 9 = 137. A tool that exits with 137 itself
  // gives the same status, so the number alone does not prove a signal.
  const std::vector<Case> cases = {
      {{"exit", "0"}, 0}, {{"exit", "3"}, 3}, {{"exit", "255"}, 255}, {{"selfkill"}, 137}};
  for (const Case &c : cases) {
    const ProcessRun run = mustRun(fixture(c.arguments));
    EXPECT_EQ(run.status, c.status) << c.arguments[0];
    EXPECT_FALSE(run.timedOut);
  }
}

TEST(ChildProcess, LargeOutputKeepsItsLastByteCapBytes) {
  const size_t total = 1'000'000;
  ProcessRequest request = fixture({"bytes", std::to_string(total)});
  request.byteCap = 65536;
  const ProcessRun run = mustRun(request);
  // Status 0 shows that the output was still read beyond the cap; a runner that stopped reading
  // would leave the tool blocked on a full pipe.
  EXPECT_EQ(run.status, 0);
  // The tail is kept, not the head: everything from offset 1,000,000 - 65,536 = 934,464 on.
  EXPECT_EQ(run.output, bltest::patternBytes(total).substr(total - 65536));
}

TEST(ChildProcess, StubbornToolIsKilledWithItsGroupAndReportedTimedOut) {
  bltest::TempDir dir;
  const std::string pidFile = dir / "grandchild.pid";
  ProcessRequest request = fixture({"stubborn", pidFile});
  request.timeoutSeconds = 1;
  const auto start = steady_clock::now();
  const ProcessRun run = mustRun(request);
  const double elapsed = duration<double>(steady_clock::now() - start).count();
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.status, 128 + SIGKILL);
  EXPECT_GE(elapsed, 3.5); // SIGTERM at 1 s is ignored; SIGKILL follows 3 s later
  EXPECT_LT(elapsed, 20.0);
  // Signalling the tool's pid alone would leave this grandchild running; it has to go with the
  // group.
  EXPECT_TRUE(bltest::fixtureChildEnded(pidFile));
}

TEST(ChildProcess, ToolThatExitsBeforeItsDeadlineIsNotTimedOutWhileAGrandchildHoldsThePipe) {
  bltest::TempDir dir;
  const std::string pidFile = dir / "grandchild.pid";
  ProcessRequest request = fixture({"background", pidFile});
  request.timeoutSeconds = 1; // the drain window outlasts the deadline
  const auto start = steady_clock::now();
  const ProcessRun run = mustRun(request);
  const double elapsed = duration<double>(steady_clock::now() - start).count();
  bltest::stopFixtureChild(pidFile);
  // The run returns after the 1 s deadline, since 1.5 s or more have passed, yet the tool had
  // exited before it. The verdict must go by the tool's exit, not by when the run ended.
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "started");
  EXPECT_GE(elapsed, 1.5); // it waited for the drain window, not for the grandchild
  EXPECT_LT(elapsed, 10.0);
}

namespace {

// Runs the fixture tool with a helper child that ignores SIGTERM (`end`: the tool's exit status,
// or "wait" for its deadline) and expects the helper gone once the run is over.
ProcessRun runWithHelperIgnoringTerm(const std::string &end, double timeoutSeconds) {
  bltest::TempDir dir;
  const std::string pidFile = dir / "grandchild.pid";
  ProcessRequest request = fixture({"helper", pidFile, end});
  request.timeoutSeconds = timeoutSeconds;
  const ProcessRun run = mustRun(request);
  // Checked here, while the folder with the pid file still exists.
  EXPECT_TRUE(bltest::fixtureChildEnded(pidFile));
  return run;
}

} // namespace

TEST(ChildProcess, HelperIgnoringTermDoesNotOutliveAToolThatExitedByItself) {
  // 60 s is far more than the tool needs, so the helper's end cannot be the deadline's doing.
  const ProcessRun run = runWithHelperIgnoringTerm("3", 60);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 3) << "the tool's own status, not the signal its helper got";
  EXPECT_EQ(run.output, "started");
}

TEST(ChildProcess, HelperIgnoringTermDoesNotOutliveAToolStoppedAtItsDeadline) {
  const ProcessRun run = runWithHelperIgnoringTerm("wait", 1);
  EXPECT_TRUE(run.timedOut);
  // The tool obeyed SIGTERM, giving 128 + 15 = 143. Its helper ignored that signal and must be
  // gone all the same.
  EXPECT_EQ(run.status, 128 + SIGTERM);
}

TEST(ChildProcess, NoZombieIsLeft) {
  mustRun(fixture({"exit", "0"}));
  mustRun(fixture({"selfkill"}));
  errno = 0;
  // ECHILD means no child at all, running or ended. A child left unreaped by an earlier test in
  // the same process would fail this too.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, NothingAToolStartedOutlivesARunThatReturnedZero) {
  for (const std::string mode : {"daemon", "doublefork"}) {
    SCOPED_TRACE(mode);
    bltest::TempDir dir;
    const std::string pidFile = dir / "daemon.pid";
    const ProcessRun run = mustRun(fixture({mode, pidFile}));
    const pid_t daemon = bltest::waitForPidFile(pidFile);
    // Without a pid a tool that never made its daemon would pass as one whose daemon had ended.
    ASSERT_GT(daemon, 0);
    // Taken once, before the clean-up below ends the process and hides the answer.
    const bool left = bltest::stillRuns(daemon, pidFile);
    if (left)
      bltest::stopFixtureChild(pidFile);
    EXPECT_FALSE(left) << "the daemon outlived the run";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "started");
    EXPECT_FALSE(run.timedOut);
  }
}

TEST(ChildProcess, AToolThatAsksTheTerminalFailsAtOnce) {
  // The runner in a session whose terminal is a pseudo-terminal, as when the application was
  // started from a shell.
  struct Answer {
    // Stays negative unless a run returned, so the parent checks it before trusting the other
    // fields.
    double seconds = -1;
    int32_t status = -1;
    bool timedOut = false;
    // A plain array, because the struct crosses the pipe as raw bytes; a std::string could carry a
    // pointer into the child's memory.
    char output[128] = {};
  };
  int results[2];
  ASSERT_EQ(::pipe(results), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(results[0]);
    Answer answer;
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    // setsid fails for a process group leader, which a freshly forked child is not. It also leaves
    // the old terminal behind, and only a session leader without one can take another with
    // TIOCSCTTY.
    if (::setsid() >= 0 && terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0) {
      const int own = ::open(::ptsname(terminal), O_RDWR);
      if (own >= 0 && ::ioctl(own, TIOCSCTTY, 0) == 0) {
        ProcessRequest request = fixture({"tty"});
        request.timeoutSeconds = 3;
        const auto start = steady_clock::now();
        int error = 0;
        if (const auto run = runProcess(request, &error)) {
          answer.seconds = duration<double>(steady_clock::now() - start).count();
          answer.status = run->status;
          answer.timedOut = run->timedOut;
          // Copies at most 127 bytes into the zeroed array, so the text stays terminated.
          run->output.copy(answer.output, sizeof answer.output - 1);
        }
      }
    }
    (void)!::write(results[1], &answer, sizeof answer);
    ::_exit(0);
  }
  ::close(results[1]);
  Answer answer;
  // The parent has closed its own write end, so a child that died without writing gives 0 bytes
  // here instead of a read that never returns.
  const bool read = ::read(results[0], &answer, sizeof answer) == sizeof answer;
  ::close(results[0]);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(read);
  ASSERT_GE(answer.seconds, 0) << "no terminal or no run in the child";
  // Far below the 3 s timeout: the tool must find no terminal, not wait for input until it is
  // killed.
  EXPECT_LT(answer.seconds, 1.0);
  EXPECT_FALSE(answer.timedOut);
  EXPECT_EQ(answer.status, 2);
  EXPECT_TRUE(std::string(answer.output).starts_with("no terminal")) << answer.output;
}

// The tests above run beside the whole suite, where an ended fixture's pid soon belongs to
// another process: the clean-up that kills a fixture left running never touches that process.
TEST(ChildProcess, AFixturePidNowHeldByAnotherProcessIsNeitherRunningNorStopped) {
  bltest::TempDir dir;
  const std::string pidFile = dir / "reused.pid";
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  // Until the child is "sleep" (or ended, when it could not be).
  const auto command = [&] {
    // The arguments stand there separated by NUL, so the first piece is argument zero: the test
    // program's until exec, then "sleep".
    std::ifstream file("/proc/" + std::to_string(other) + "/cmdline");
    std::string first;
    std::getline(file, first, '\0');
    return first;
  };
  int status = 0;
  // waitpid gives 0 while the child lives. If exec failed, the child is reaped here and the loop
  // ends, so the check below fails instead of spinning.
  while (command() != "sleep" && ::waitpid(other, &status, WNOHANG) == 0)
    std::this_thread::yield();
  ASSERT_EQ(command(), "sleep");
  { std::ofstream(pidFile) << other; }
  // The pid is alive, so these helpers must recognise the process behind it as not the fixture,
  // not just probe the number.
  EXPECT_FALSE(bltest::stillRuns(other, pidFile));
  EXPECT_TRUE(bltest::fixtureChildEnded(pidFile));
  bltest::stopFixtureChild(pidFile);
  EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the other process was signalled";
  ::kill(other, SIGKILL);
  ::waitpid(other, &status, 0);
}
