#pragma once
#include <string>
#include <vector>

#include "platform/ChildProcess.h"

// One of the scripts of scripts/ (or a tool they start) run with a plain environment.
struct CheckRun {
  int status = -1;
  std::string output;
};

inline CheckRun runPlainly(const std::string &executable, std::vector<std::string> arguments) {
  baylark::ProcessRequest request;
  request.executable = executable;
  request.arguments = std::move(arguments);
  request.environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  // A build on a loaded machine takes what it takes; ctest ends a hang.
  request.timeoutSeconds = 3600;
  int launchError = 0;
  const auto run = baylark::runProcess(request, &launchError);
  if (!run)
    return {};
  return {run->status, run->output};
}

// A check of scripts/ on a tree of its own.
inline CheckRun runCheck(const char *script, const std::string &root) {
  return runPlainly("/bin/bash", {script, root});
}
