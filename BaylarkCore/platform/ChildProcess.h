#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LongJob.h"

namespace baylark {

// One child process run under a deadline: never a shell, a session of its own with no
// controlling terminal, stdin from /dev/null, only descriptors 0-2 inherited, output capped in
// memory. A keeper process (the run's child subreaper) starts it, so whatever it starts, even
// a daemon that calls setsid or double-forks, is ended with the run.
struct ProcessRequest {
  std::string executable;               // absolute path; argument zero is this same text
  std::vector<std::string> arguments;   // each one whole argument
  std::vector<std::string> environment; // "NAME=value" each
  // The folder the tool runs in: one held open by the caller (found again along its road), or
  // else a path taken as written just before the start. The tool enters it by descriptor.
  int workingFolder = -1;
  std::optional<std::string> workingDirectory;
  size_t byteCap = 65536;      // the collected output keeps its last byteCap bytes
  double timeoutSeconds = 300; // then SIGTERM to all it started, SIGKILL 3 s later
  // Once the tool has exited and its output is drained (or after the time-out), whatever it
  // started and is left gets SIGTERM, and SIGKILL 3 s later: nothing outlives the run.
  bool discardStandardError = false; // stderr to /dev/null instead of into the output
  // Asked just before the tool is started and while it runs: once it answers yes (the
  // application quits), nothing is started, or the run ends as a time-out ends it.
  CancelTest stop{};
};

struct ProcessRun {
  int32_t status = 0; // the tool's own exit code, or 128 + signal
  std::string output; // stdout and stderr in the order written, last byteCap bytes
  bool timedOut = false;
  bool stopped = false; // ended because `stop` was set
  bool started = true;  // false: `stop` said yes before the tool was started
};

// The run, or nothing with the pipe's errno or the spawn's result code in *launchError.
std::optional<ProcessRun> runProcess(const ProcessRequest &request, int *launchError);

} // namespace baylark
