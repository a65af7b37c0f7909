#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace bltest {

// This process's environment with `replaced` ("NAME=value") in place of the variables of those
// names: what a child program of a test runs with.
std::vector<std::string> environmentWith(const std::vector<std::string> &replaced);

// A child process started for a test: killed (SIGKILL) and reaped when the object goes, so no
// test leaves one behind. The tests themselves never need more than the polite SIGTERM.
class TestProcess {
public:
  // Runs `arguments` (the program's path first) with exactly `environment` ("NAME=value"). With
  // `user`, the child drops to that user (its group, no supplementary groups) before the program
  // starts; that needs root.
  TestProcess(const std::vector<std::string> &arguments,
              const std::vector<std::string> &environment,
              std::optional<uid_t> user = std::nullopt);
  ~TestProcess();
  TestProcess(const TestProcess &) = delete;
  TestProcess &operator=(const TestProcess &) = delete;

  pid_t pid() const { return pid_; }
  // Still running (an ended child is reaped here).
  bool isAlive();
  // Waits (in real time, at most `seconds`) for the child to end; true when it did. For a check
  // that it keeps running; a child that must end is waited for with waitForEnd().
  bool waitForEnd(double seconds);
  // Waits for the child to end, however long it takes: for work whose length depends on the
  // machine, where the test's own time-out is the only limit.
  void waitForEnd();
  // Until the process has started its program (its /proc/PID/exe is `program`), however long it
  // takes; false when it ended first.
  bool waitForProgram(const std::string &program);
  // Until the process ignores `signal` (its /proc/PID/status "SigIgn"), however long it takes;
  // false when it ended first.
  bool waitUntilIgnoring(int signal);
  void kill();
  // The status the program exited with, once reaped; nothing while it runs or when a signal
  // ended it.
  std::optional<int> exitStatus() const;
  // The signal that ended it, once reaped; nothing when it exited.
  std::optional<int> endSignal() const;

private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0; // as waitpid gave it
};

// A shell command that ignores SIGTERM and runs until killed (wait with waitUntilIgnoring before
// sending it one).
inline const char *stubbornScript = "trap '' TERM; while :; do sleep 1; done";

// A desktop-file id for a test application, unique to this test process: tests that run side by
// side never take each other's processes for instances of their app.
inline std::string testAppId(const std::string &name) { return name + std::to_string(::getpid()); }

// The uid of the user "nobody", when this test runs as root (else nothing: the caller skips).
std::optional<uid_t> nobodyWhenRoot();

} // namespace bltest
