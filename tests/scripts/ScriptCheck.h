#pragma once
#include <string>

#include "platform/ChildProcess.h"

// One of the checks of scripts/ run on a tree of its own, with a plain environment.
struct CheckRun {
  int status = -1;
  std::string output;
};

inline CheckRun runCheck(const char *script, const std::string &root) {
  baylark::ProcessRequest request;
  request.executable = "/bin/bash";
  request.arguments = {script, root};
  request.environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  int launchError = 0;
  const auto run = baylark::runProcess(request, &launchError);
  if (!run)
    return {};
  return {run->status, run->output};
}
